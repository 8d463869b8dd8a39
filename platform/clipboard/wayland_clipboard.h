#pragma once

#include "platform/clipboard/qt_clipboard.h"

#include <memory>

namespace tessa::platform {

class DataControlSelection;

// The clipboard of a Wayland session for an app whose windows are on
// Xwayland. Where the compositor offers data-control (KDE, sway), other
// programs' copies are learnt of, read and our own made through it, so that
// Wayland programs' copies reach us and ours reach them; Xwayland sees a
// Wayland program's copy only when the compositor hands it over (KWin and
// sway do while an X11 window has the focus). Where the protocol is not
// offered (mutter), until its route is up, and while it is made again after
// the compositor ended it, through Xwayland as QtClipboard does; a route
// that does not come back is told (routeLost()).
//
// Where data-control is not offered, a clipboard nobody holds on Xwayland
// reads as unreachable, except on mutter, which hands Xwayland every copy.
class WaylandClipboard : public QtClipboard {
    Q_OBJECT
public:
    // The session's clipboard ($WAYLAND_DISPLAY) for the app on xcb; none
    // without an X connection with XFIXES.
    static std::unique_ptr<WaylandClipboard> create(QObject *parent = nullptr);
    ~WaylandClipboard() override;

    void setText(const QString &text) override;
    void setData(const QString &mimeType, const QByteArray &data) override;

    // Reads and writes go through data-control now.
    bool throughDataControl() const;

protected:
    // Through data-control a copy Qt made on Xwayland (before the route was
    // up, or by a text field's Ctrl+C) is not the clipboard: the
    // compositor's is, and ours there is data-control's own.
    bool qtCopyHolds() const override;

private:
    class Routes;
    WaylandClipboard(std::unique_ptr<Routes> routes, DataControlSelection *dataControl, quint8 xfixesFirstEvent,
                     quint32 clipboardAtom, QObject *parent);
    void dropQtCopy();

    DataControlSelection *dataControl_;  // owned by the routes QtClipboard reads through
    std::unique_ptr<X11ClipboardChanges> x11Changes_;
};

}  // namespace tessa::platform
