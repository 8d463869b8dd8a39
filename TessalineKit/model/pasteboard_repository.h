#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <optional>

namespace tessa {

// What one read of the clipboard found at one change.
struct PasteboardContents {
    enum class State {
        read,         // read to an end: `text` and `secret` are what it holds
        noAnswer,     // the program that owns it did not answer in time
        unreachable,  // no route to the copy (a Wayland program's, say)
    };
    State state = State::noAnswer;
    quint64 changeCount = 0;
    // The text, when read and there is one.
    std::optional<QString> text;
    // A password manager marked it secret ("x-kde-passwordManagerHint:
    // secret", as KeePassXC marks its copies): such a copy is never sent
    // anywhere nor kept on its own initiative. Known only when read.
    bool secret = false;
    // Not answered in time, though the owner did answer part of the read:
    // it is too slow, not silent.
    bool answeredLate = false;

    // No service takes an address near this long: a longer text is no
    // address, and is judged so by its length alone, before any parse.
    static constexpr qsizetype longestAddress = 64 * 1024;

    bool isRead() const { return state == State::read; }
    // The text as an address, unvalidated; none unless read.
    std::optional<QUrl> url() const;

    bool operator==(const PasteboardContents &) const = default;
};

// The process's one way to the clipboard: which address is on it, which one
// to offer for shortening, writing a short address back, and plain reads and
// writes for screens that only copy or paste.
class PasteboardRepository : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The clipboard's text and secret mark at its current change, as one
    // read, never waiting on the calling thread. An owner that does not
    // answer is asked again until it answers or its time is up; a change
    // meanwhile is read instead (the newest wins). Callers at the same time
    // share one read, and a change read to an end is not read again. The
    // text of a secret copy, and a text longer than any address, are not
    // given (nor kept): for an address, such a copy holds none.
    virtual QCoro::Task<PasteboardContents> read() = 0;
    // The address of `contents` if it may be shortened: read, not secret,
    // valid, and not the one this repository copied last.
    virtual std::optional<QUrl> urlToShorten(const PasteboardContents &contents) const = 0;
    virtual void copy(const QUrl &url) = 0;
    // Moves whenever the clipboard's contents change, copy() included: what
    // read() gave at one count holds until it moves. Costs no read.
    virtual quint64 changeCount() const = 0;
    // The address copy() wrote last, in this process; none before the first.
    virtual std::optional<QUrl> lastCopiedURL() const { return std::nullopt; }

    // The clipboard's plain text for a paste into one of our fields, as
    // read() reads it but whole, a secret copy's too (a password pasted
    // into a password field), and never kept: each call reads anew.
    virtual QCoro::Task<PasteboardContents> getPasteboardContent() = 0;
    // Each write leaves exactly one type on the clipboard and is not
    // remembered as copied.
    virtual void copyToPasteboard(const QString &text) = 0;
    // `type` is a MIME type, for example "image/png".
    virtual void copyToPasteboard(const QByteArray &data, const QString &type) = 0;

signals:
    // changeCount() moved.
    void changed();
    // Other programs' copies are no longer all reached: the clipboard's
    // route to them ended and did not come back.
    void routeLost();
};

}  // namespace tessa
