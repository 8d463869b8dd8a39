#pragma once

#include <QObject>
#include <QUrl>

#include <optional>

namespace tessa {

// Which address is on the clipboard, which one to offer for shortening, and
// writing a short address back.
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

signals:
    // changeCount() moved.
    void changed();
};

}  // namespace tessa
