#pragma once

#include "platform/hotkeys/global_hotkeys.h"
#include "platform/hotkeys/portal_global_hotkeys.h"

#include <QDBusConnection>
#include <QHash>
#include <QProcessEnvironment>

#include <memory>

class QDBusMessage;
class QDBusServiceWatcher;

namespace tessa::platform {

// What a session offers for global hotkeys.
struct HotkeyRouteOffers {
    bool kglobalaccel = false;  // KDE's global-shortcut service runs
    bool portal = false;        // the desktop portal has global shortcuts
    bool waylandSession = false;
    bool x11Connection = false;  // the app talks to an X server
};
// The first route that works: KDE's service, the portal, X11 grabs outside
// a Wayland session (under Xwayland they fire only while an X11 window has
// the focus, so never there), else none.
HotkeyRoute chooseHotkeyRoute(const HotkeyRouteOffers &offers);
// A Wayland display, or a session that says it is one.
bool isWaylandSession(const QProcessEnvironment &environment);

// The app's global hotkeys as the desktop gives them. Nothing waits for the
// desktop's services: it starts on the route known at once (X11 grabs, or
// none) and asks KDE's service, then the desktop portal, in the background;
// the route moves to the first that answers, and again whenever one of them
// appears on, leaves or refuses the session bus (a refusing portal is asked
// again once its name has a new owner; a KDE service that does not answer in
// time, too). The registered hotkeys go over to the new route (one the new
// route refuses is dropped; routeChanged tells). Everything else is the
// route's.
class DesktopGlobalHotkeys : public GlobalHotkeys {
    Q_OBJECT
public:
    struct Identity {
        QString applicationId;                 // the KDE component
        QString applicationName;               // as the desktop's settings list it
        QHash<QString, QString> descriptions;  // of each hotkey, by name
    };
    DesktopGlobalHotkeys(QDBusConnection bus, Identity identity,
                         QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
                         QObject *parent = nullptr);
    ~DesktopGlobalHotkeys() override;

    // For the portal routes made from now on.
    void setPortalResponseBounds(PortalResponseBounds bounds) { portalBounds_ = bounds; }

    bool isAvailable() const override { return route_->isAvailable(); }
    HotkeyRoute route() const override { return route_->route(); }
    void registerHotkey(const QString &name, const QKeySequence &sequence) override;
    void unregisterHotkey(const QString &name) override;
    QKeySequence hotkey(const QString &name) const override { return route_->hotkey(name); }
    QStringList registeredNames() const override { return route_->registeredNames(); }
    QString trigger(const QString &name) const override { return route_->trigger(name); }
    std::optional<HotkeyRefusal> refusal(const QString &name) const override { return route_->refusal(name); }
    bool isRefusedByDesktop() const override { return refusedShown_; }
    bool grantsNoKey() const override { return route_->grantsNoKey(); }
    bool isDeciding() const override;
    void suspend() override { route_->suspend(); }
    QStringList resume() override { return route_->resume(); }
    bool isSuspended() const override { return route_->isSuspended(); }

protected:
    // The route grabs; these are never reached.
    void grab(const QString &, QKeyCombination) override {}
    void release(const QString &, QKeyCombination) override {}

private:
    // What is known of one desktop service.
    struct Service {
        bool known = false;    // it answered, or it has no owner
        bool offered = false;  // it answered, and has not refused since
        bool refused = false;  // it refused, or left a call unanswered
        QString owner;         // the bus name that answered
        quint64 asking = 0;    // the question on its way; older answers are dropped
    };
    void ownerChanged(const QString &service, const QString &owner);
    // An answer of another `signature` counts as a refusal.
    void ask(Service &service, const QDBusMessage &question, int bound, const QString &signature);
    void askKGlobalAccel();
    void askPortal();
    void askNext();
    // The route or the refusal changed with what is known now.
    void reconsider();
    // A route gave up; decided once its own call has returned.
    void routeFailed(Service &service);
    std::unique_ptr<GlobalHotkeys> makeRoute(HotkeyRoute route);

    QDBusConnection bus_;
    Identity identity_;
    QProcessEnvironment environment_;
    QDBusServiceWatcher *watcher_ = nullptr;
    std::unique_ptr<GlobalHotkeys> route_;
    QString routeOwner_;  // the bus name that served the route when it was made
    bool refusedShown_ = false;
    Service kglobalaccel_;
    Service portal_;
    quint64 questions_ = 0;
    PortalResponseBounds portalBounds_;
};

}  // namespace tessa::platform
