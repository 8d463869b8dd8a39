#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessa::platform {

// What one read found on the clipboard at one change.
struct ClipboardContents {
    enum class State {
        read,         // read to an end; an empty clipboard reads as nothing
        unanswered,   // the program that owns it did not answer in time
        unreachable,  // no route to the copy (another display's program)
    };
    State state = State::unanswered;
    quint64 changeCount = 0;
    // The text, when there is one; only when read.
    std::optional<QString> text;
    // Each asked MIME type the clipboard offers, with its bytes.
    QHash<QString, QByteArray> data;
    // Unanswered, though the owner did answer a request of this copy: only
    // too slowly.
    bool answeredLate = false;

    bool operator==(const ClipboardContents &) const = default;
};

// The desktop clipboard. Every write replaces all of its contents with exactly
// one type.
class Clipboard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Plain UTF-8 text, or nothing when the clipboard holds no text.
    virtual std::optional<QString> text() const = 0;
    virtual void setText(const QString &text) = 0;
    // Data of one MIME type (for example "image/png").
    virtual void setData(const QString &mimeType, const QByteArray &data) = 0;
    virtual std::optional<QByteArray> data(const QString &mimeType) const = 0;

    // Moves on every change of the contents, our own writes included, and
    // never otherwise: what was read at one count need not be read again
    // until it moves. Reading it costs no round trip to the display server.
    quint64 changeCount() const { return changeCount_; }

    // Reads the text and the data of `mimeTypes` at the current change as
    // one read, and reports it with contentsRead() on this object's thread:
    // before returning when the contents are at hand (our own, in memory),
    // later when another program owns them. Those are read off the GUI
    // thread, one read at a time: asking while one runs replaces what was
    // waiting, so only the newest change is read. Asking again after an
    // unanswered read asks the owner again.
    virtual void requestContents(const QStringList &mimeTypes);

signals:
    void changed();
    void contentsRead(const tessa::platform::ClipboardContents &contents);
    // The route to other programs' copies ended and did not come back: the
    // copies still reached are only those of a route with less reach.
    // Once an end.
    void routeLost();

protected:
    // The contents at hand, read to an end.
    ClipboardContents contentsNow(const QStringList &mimeTypes) const;
    // Counts a change of the contents and tells the listeners.
    void noteChange() {
        ++changeCount_;
        emit changed();
    }

private:
    quint64 changeCount_ = 0;
};

}  // namespace tessa::platform

Q_DECLARE_METATYPE(tessa::platform::ClipboardContents)
