#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

class QLocalServer;
class QLocalSocket;

namespace tessa::platform {

// One running instance per user. The first process owns a local socket; a
// later one finds it, hands over its messages (e.g. a tessa-line:// address
// from its command line) and exits. The owner receives them as signals.
//
// Wire format, per connection: a 32-bit big-endian message count, then each
// message as a 32-bit big-endian byte length and UTF-8 bytes; the owner
// answers one byte once it has taken them all.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        Claimed,         // this object now owns the channel
        AlreadyRunning,  // another instance owns it
        Failed,          // neither: the socket could not be set up (see errorString())
    };

    // Upper bounds a peer must keep to; anything larger drops the connection.
    static constexpr int maxMessages = 64;
    static constexpr int maxMessageBytes = 64 * 1024;

    // `name` is a socket name (placed by Qt in the temporary folder) or an
    // absolute socket path.
    explicit SingleInstance(QString name = defaultName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // The per-user channel: "tessaline-<uid>.sock" in XDG_RUNTIME_DIR when it
    // is the user's alone, else in a folder "tessaline" of the user's cache
    // folder (or "tessaline-<uid>" in the temporary folder where that path
    // is too long for a socket). claim() and send() make that folder the
    // user's alone first, or fail.
    static QString defaultName();

    QString name() const { return name_; }

    // Connects to a running instance; when none answers (none ever ran, or a
    // crashed one left its socket behind) takes the channel over. Blocks for
    // at most about `timeout`, also when the current owner hangs.
    Claim claim(std::chrono::milliseconds timeout = std::chrono::seconds(2));
    bool isOwner() const;

    // Hands `messages` to the running instance and waits for its receipt.
    // Blocking and usable without an event loop (a second process sends
    // before it would run one). False on failure, with errorString(). The
    // running instance may be busy drawing a window for seconds on a loaded
    // desktop, hence the generous wait.
    bool send(const QStringList &messages, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    QString errorString() const { return error_; }

    // How long a connected peer may take to deliver its messages before the
    // owner drops it.
    void setPeerTimeout(std::chrono::milliseconds timeout) { peerTimeout_ = timeout; }

signals:
    void messageReceived(QString message);

private:
    // Why the folder of an absolute name cannot be used; empty when it can.
    QString folderError() const;
    void acceptConnections();
    void serve(QLocalSocket *socket);

    QString name_;
    QString error_;
    QLocalServer *server_ = nullptr;
    std::chrono::milliseconds peerTimeout_ = std::chrono::seconds(5);
};

}  // namespace tessa::platform
