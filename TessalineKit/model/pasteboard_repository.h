#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace tessa {

// The process's one way to the clipboard: which address is on it, which one
// to offer for shortening, writing a short address back, and plain reads and
// writes for screens that only copy or paste.
class PasteboardRepository : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The clipboard's text as an address, unvalidated.
    virtual std::optional<QUrl> currentURL() const = 0;
    // The clipboard's address if it may be shortened and is not the one this
    // repository copied last.
    virtual std::optional<QUrl> urlToShorten() const = 0;
    virtual void copy(const QUrl &url) = 0;
    // Moves whenever the clipboard's contents change, copy() included: what
    // currentURL() gave at one count holds until it moves. Costs no read.
    virtual quint64 changeCount() const = 0;
    // The address copy() wrote last, in this process; none before the first.
    virtual std::optional<QUrl> lastCopiedURL() const { return std::nullopt; }
    // Whether a password manager marked the contents secret
    // ("x-kde-passwordManagerHint: secret", as KeePassXC marks its copies):
    // such a copy is never sent anywhere nor kept on its own initiative.
    virtual bool holdsSecret() const { return false; }

    // The clipboard's plain text, or none when it holds no text.
    virtual std::optional<QString> getPasteboardContent() const = 0;
    // Each write leaves exactly one type on the clipboard and is not
    // remembered as copied.
    virtual void copyToPasteboard(const QString &text) = 0;
    // `type` is a MIME type, for example "image/png".
    virtual void copyToPasteboard(const QByteArray &data, const QString &type) = 0;

signals:
    // changeCount() moved.
    void changed();
};

}  // namespace tessa
