#pragma once

#include "platform/clipboard/foreign_selection.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace tessa::platform {

// The selection notification of the XFIXES extension (its event 0), as it
// reaches a native event filter on Qt's own connection.
struct XFixesSelectionNotify {
    quint8 responseType;
    quint8 subtype;
    quint16 sequence;
    quint32 window;
    quint32 owner;
    quint32 selection;
    quint32 timestamp;
    quint32 selectionTimestamp;
};

// Reads the CLIPBOARD selection of an X display over a connection of its
// own, waiting for the owner no longer than a deadline. Qt reads the
// clipboard on the GUI thread and waits five seconds for an owner that never
// answers; this is meant for a worker thread. One reader is used by one
// thread at a time.
//
// A read asks for the types, then for the text and the asked types at once.
// Each request has a window of its own, which the owner's answer names, so a
// late answer to one request is never taken for another's. A read that ends
// unanswered keeps what it got and what it still waits for: the next read
// of the same copy goes on from there, and takes the answer to a request an
// earlier read made (a slow owner answers them in the order they came). A
// request unanswered for `requestBound` is given up and made again.
class X11SelectionReader : public ForeignSelection {
public:
    static constexpr std::chrono::milliseconds requestBound{5000};

    // Connects to `displayName` ($DISPLAY when empty); isValid() says
    // whether that worked.
    explicit X11SelectionReader(const QByteArray &displayName = {});
    ~X11SelectionReader() override;
    X11SelectionReader(const X11SelectionReader &) = delete;
    X11SelectionReader &operator=(const X11SelectionReader &) = delete;

    bool isValid() const;
    // The first event code of the XFIXES extension, for recognising its
    // selection notifications on another connection to the same display;
    // none without the extension.
    std::optional<quint8> xfixesFirstEvent() const;
    // The display's CLIPBOARD atom, the same on every connection.
    std::optional<quint32> clipboardAtom() const;

    using Contents = SelectionContents;
    Contents read(bool text, const QStringList &mimeTypes, std::chrono::steady_clock::time_point deadline,
                  const std::atomic_bool &stop) override;
    // Gives up what is asked and drops what is known of the copy read last.
    void forget() override;

private:
    struct Connection;
    std::unique_ptr<Connection> c_;
    QByteArray displayName_;
};

}  // namespace tessa::platform
