#include "platform/instance/single_instance.h"

#include "platform/storage/journal.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <memory>
#include <optional>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tessa::platform {
namespace {

constexpr char receipt = 'k';

void appendNumber(QByteArray &out, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

quint32 numberAt(const QByteArray &data, qsizetype offset) {
    return qFromBigEndian<quint32>(data.constData() + offset);
}

// What a connection has delivered so far: nothing complete yet, every
// message, or something no honest peer sends.
struct Parsed {
    enum { Incomplete, Complete, Invalid } state = Incomplete;
    QStringList messages;
};

Parsed parse(const QByteArray &data) {
    Parsed result;
    if (data.size() < 4) return result;
    const quint32 count = numberAt(data, 0);
    if (count > quint32(SingleInstance::maxMessages)) {
        result.state = Parsed::Invalid;
        return result;
    }
    qsizetype offset = 4;
    for (quint32 i = 0; i < count; ++i) {
        if (data.size() < offset + 4) return result;
        const quint32 length = numberAt(data, offset);
        if (length > quint32(SingleInstance::maxMessageBytes)) {
            result.state = Parsed::Invalid;
            return result;
        }
        offset += 4;
        if (data.size() < offset + qsizetype(length)) return result;
        result.messages.append(QString::fromUtf8(data.constData() + offset, qsizetype(length)));
        offset += length;
    }
    // Nothing may follow the last message.
    result.state = data.size() == offset ? Parsed::Complete : Parsed::Invalid;
    return result;
}

QString lockPath(const QString &name) {
    if (QFileInfo(name).isAbsolute()) return name + QStringLiteral(".lock");
    return QDir::tempPath() + QLatin1Char('/') + name + QStringLiteral(".lock");
}

// Whether `folder` is the user's alone: a folder (not a link to one) the
// user owns, which nobody else may enter.
bool isPrivateFolder(const QString &folder) {
    struct stat st {};
    return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

// Makes `folder` the user's alone before the lock and the socket go in:
// created 0700 when missing (as are the missing folders above it: a cache
// folder made with the umask would stay open to the group), closed to
// others when it is the user's own.
// Anything else there (a link, a file, another user's folder) is refused,
// since whoever placed it could hold the lock or answer on the socket.
QString privateFolderError(const QString &folder) {
    const QByteArray path = QFile::encodeName(folder);
    Journal::makePrivateFolder(QFileInfo(folder).absolutePath());
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return SingleInstance::tr("Cannot create the folder %1: %2")
            .arg(folder, QString::fromLocal8Bit(strerror(errno)));
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return SingleInstance::tr("%1 is not a folder.").arg(folder);
    if (st.st_uid != ::getuid()) return SingleInstance::tr("%1 belongs to another user.").arg(folder);
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return SingleInstance::tr("Cannot close the folder %1 to other users: %2")
            .arg(folder, QString::fromLocal8Bit(strerror(errno)));
    return QString();
}

// A socket's path must fit the address of a Unix socket.
constexpr qsizetype maxSocketPathBytes = sizeof(sockaddr_un::sun_path) - 1;

// Without XDG_RUNTIME_DIR the socket lives in the shared temporary folder,
// where another user could have put one under our name: never talk to it.
bool peerIsThisUser(const QLocalSocket &socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == ::getuid();
}

std::chrono::milliseconds remaining(const QDeadlineTimer &deadline) {
    return std::chrono::milliseconds(qMax<qint64>(0, deadline.remainingTime()));
}

}  // namespace

SingleInstance::SingleInstance(QString name, QObject *parent) : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() = default;  // the server closes and removes its socket

QString SingleInstance::defaultName() {
    const QString socket = QStringLiteral("tessaline-%1.sock").arg(::getuid());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime)) return QDir(runtime).filePath(socket);
    // Not the shared temporary folder itself: another user could put a lock
    // or a socket there under our name first. A folder of our own in the
    // user's cache, or below the temporary folder where that path is too
    // long for a socket.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString inCache = QDir(cache).filePath(QStringLiteral("tessaline/") + socket);
    if (!cache.isEmpty() && QFile::encodeName(inCache).size() <= maxSocketPathBytes) return inCache;
    return QDir(QDir::tempPath()).filePath(QStringLiteral("tessaline-%1/").arg(::getuid()) + socket);
}

QString SingleInstance::folderError() const {
    if (!QFileInfo(name_).isAbsolute()) return QString();
    return privateFolderError(QFileInfo(name_).absolutePath());
}

bool SingleInstance::isOwner() const { return server_ && server_->isListening(); }

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds timeout) {
    if (isOwner()) return Claim::Claimed;
    const QDeadlineTimer deadline(timeout);
    if (QString error = folderError(); !error.isEmpty()) {
        error_ = error;
        return Claim::Failed;
    }

    // Two processes starting at once must not both find no owner, both remove
    // the socket and both listen: only the lock holder may check and take over.
    QLockFile lock(lockPath(name_));
    lock.setStaleLockTime(0);  // stale only when its process is gone
    if (!lock.tryLock(int(remaining(deadline).count()))) {
        if (lock.error() == QLockFile::LockFailedError) return Claim::AlreadyRunning;  // another start is under way
        error_ = tr("Cannot create the lock file %1.").arg(lockPath(name_));
        return Claim::Failed;
    }

    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(int(remaining(deadline).count()))) {
        const bool ours = peerIsThisUser(probe);
        probe.abort();
        if (ours) return Claim::AlreadyRunning;
        error_ = tr("%1 belongs to another user.").arg(name_);
        return Claim::Failed;
    }
    switch (probe.error()) {
    case QLocalSocket::ServerNotFoundError:
    case QLocalSocket::ConnectionRefusedError:
        break;  // nobody listens: no socket at all, or one left by a crashed instance
    case QLocalSocket::SocketTimeoutError: return Claim::AlreadyRunning;  // someone is there, only slow
    default: error_ = tr("Cannot reach %1: %2").arg(name_, probe.errorString()); return Claim::Failed;
    }

    QLocalServer::removeServer(name_);
    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name_)) {
        error_ = tr("Cannot listen on %1: %2").arg(name_, server->errorString());
        return Claim::Failed;
    }
    server_ = server.release();
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Claim::Claimed;
}

bool SingleInstance::send(const QStringList &messages, std::chrono::milliseconds timeout) {
    if (messages.size() > maxMessages) {
        error_ = tr("Too many messages (%1, at most %2).").arg(messages.size()).arg(maxMessages);
        return false;
    }
    QByteArray payload;
    appendNumber(payload, quint32(messages.size()));
    for (const QString &message : messages) {
        const QByteArray bytes = message.toUtf8();
        if (bytes.size() > maxMessageBytes) {
            error_ = tr("A message is too long (%1 bytes, at most %2).").arg(bytes.size()).arg(maxMessageBytes);
            return false;
        }
        appendNumber(payload, quint32(bytes.size()));
        payload.append(bytes);
    }

    if (QString error = folderError(); !error.isEmpty()) {
        error_ = error;
        return false;
    }
    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    auto fail = [&](const QString &what) {
        error_ = tr("%1 (%2)").arg(what, socket.errorString());
        socket.abort();
        return false;
    };
    socket.connectToServer(name_);
    if (!socket.waitForConnected(int(remaining(deadline).count())))
        return fail(tr("No running instance answers on %1").arg(name_));
    if (!peerIsThisUser(socket)) {
        error_ = tr("%1 belongs to another user.").arg(name_);
        socket.abort();
        return false;
    }
    socket.write(payload);
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(remaining(deadline).count())))
            return fail(tr("The running instance did not take the messages in time"));
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(remaining(deadline).count())))
            return fail(tr("The running instance did not confirm the messages in time"));
    }
    char answer = 0;
    socket.getChar(&answer);
    socket.abort();
    if (answer != receipt) {
        error_ = tr("The running instance gave an unexpected answer.");
        return false;
    }
    return true;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket *socket = server_->nextPendingConnection()) serve(socket);
}

void SingleInstance::serve(QLocalSocket *socket) {
    // A peer that connects and then stalls must not hold on for ever.
    QTimer::singleShot(peerTimeout_, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const Parsed parsed = parse(*buffer);
        if (parsed.state == Parsed::Incomplete) return;
        if (parsed.state == Parsed::Invalid) {
            qWarning("Dropped a malformed message from another Tessa Line process.");
            socket->abort();
            socket->deleteLater();
            return;
        }
        socket->write(&receipt, 1);
        socket->disconnectFromServer();  // after the receipt is written
        buffer->clear();
        QPointer<SingleInstance> self(this);
        for (const QString &message : parsed.messages) {
            if (!self) return;
            emit messageReceived(message);
        }
    });
}

}  // namespace tessa::platform
