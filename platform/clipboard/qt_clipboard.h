#pragma once

#include "platform/clipboard/clipboard.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace tessa::platform {

class X11ClipboardChanges;

class ForeignSelection;

// The desktop clipboard through QGuiApplication::clipboard(). On X11 what we
// write lasts only while this process runs: the owner serves the data.
//
// Another program's contents are read through a ForeignSelection on a worker
// thread, and only when asked: a change is counted, never read on its own
// (the copy may be a password). Qt would wait five seconds on the GUI thread
// for an owner that never answers, and so would each of its text fields on
// every change (they ask whether there is text to paste), so those fields
// are no longer told of changes, and a paste into them goes through
// requestContents() (their own paste is not used). One read runs at a time;
// a change while it runs makes the newest change the next one read, the ones
// between are never read. requestContents() reports unanswered after
// `ownerDeadline`; what the route got of the copy by then it keeps for the
// next ask (a retry goes on from there), and lets go once no ask comes
// within `ownerDeadline`. Once it has reported the contents read, nothing
// of them is kept.
// The plain reads text() and data() never wait: they start a read and give
// what is read so far (none until then), and an owner that has not answered
// is not asked again by them until the clipboard changes or
// requestContents() asks.
//
// The seam for another route to other programs' copies: pass its
// ForeignSelection to the second constructor, and have whatever learns of
// their changes call foreignChanged(), from any thread.
class QtClipboard : public Clipboard {
    Q_OBJECT
public:
    // How long one read waits for the owner. Long enough for an owner that
    // takes most of a second over each of the two steps of a read (its
    // types, then the text and the secret mark); a slower one is read by
    // the asks after it, as the route keeps what each got.
    static constexpr std::chrono::milliseconds ownerDeadline{2500};

    // On X11 (xcb with XFIXES), reads other programs' copies over a
    // connection of its own and learns of changes from XFIXES; elsewhere
    // through Qt alone.
    explicit QtClipboard(QObject *parent = nullptr);
    // Reads other programs' copies through `foreign`. `unreachableWhenOwnerless`:
    // a clipboard nobody owns there may hold a copy this route cannot see
    // (Xwayland in a Wayland session), so it reads as unreachable, not empty.
    QtClipboard(std::unique_ptr<ForeignSelection> foreign, bool unreachableWhenOwnerless, QObject *parent = nullptr);
    ~QtClipboard() override;

    std::optional<QString> text() const override;
    void setText(const QString &text) override;
    void setData(const QString &mimeType, const QByteArray &data) override;
    std::optional<QByteArray> data(const QString &mimeType) const override;
    void requestContents(const QStringList &mimeTypes) override;

    // Another program took the clipboard. Safe from any thread: the change
    // is counted on this object's thread, several at once as one.
    void foreignChanged();

protected:
    // The copy Qt made for us holds the clipboard: it is read from Qt, and
    // another program's copy is yet to come.
    virtual bool qtCopyHolds() const;

private:
    class ForeignContents;
    void install(std::unique_ptr<ForeignSelection> foreign, bool unreachableWhenOwnerless);
    void foreignChange();
    bool foreignOwns() const;

    std::unique_ptr<ForeignContents> foreign_;
    std::unique_ptr<X11ClipboardChanges> x11Changes_;
    std::atomic_bool changePosted_ = false;
};

}  // namespace tessa::platform
