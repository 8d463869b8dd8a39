#pragma once

#include "platform/hotkeys/global_hotkeys.h"

#include <QHash>
#include <QList>

#include <memory>

struct xcb_connection_t;

namespace tessa::platform {

// Global hotkeys as passive key grabs on the X11 root window, through the
// application's own X connection (Qt's xcb platform; under XWayland the keys
// arrive only while an X11 window has the focus).
// Each combination is grabbed four times, with and without NumLock and
// CapsLock, so that it works whatever their state. Without an X11 session
// (native Wayland, offscreen) nothing can be grabbed: isAvailable() is false,
// a warning says so once, and every registration throws Kind::Unavailable.
//
// Create it after the QGuiApplication and end it before, on the main thread.
class X11GlobalHotkeys : public GlobalHotkeys {
    Q_OBJECT
public:
    explicit X11GlobalHotkeys(QObject *parent = nullptr);
    ~X11GlobalHotkeys() override;

    bool isAvailable() const override;

protected:
    void grab(const QString &name, QKeyCombination combination) override;
    void release(const QString &name, QKeyCombination combination) override;
    void holdKeyboard() override;
    void releaseKeyboard() override;

private:
    class EventFilter;
    struct Grab {
        quint8 keycode;
        quint16 modifiers;
        QKeyCombination combination;
    };
    void keyPressed(quint8 keycode, quint16 state);
    void ungrab(const Grab &grab);

    xcb_connection_t *connection_ = nullptr;
    void *display_ = nullptr;  // Xlib Display, for keysym lookups
    quint32 root_ = 0;
    std::unique_ptr<EventFilter> filter_;
    QList<Grab> grabs_;
    QHash<quint8, quint32> releasedAt_;  // X time of each key's last release
    bool warnedUnavailable_ = false;
    bool holdsKeyboard_ = false;
};

}  // namespace tessa::platform
