#include "platform/hotkeys/desktop_global_hotkeys.h"

#include "platform/hotkeys/kglobalaccel_hotkeys.h"
#include "platform/hotkeys/portal_global_hotkeys.h"
#include "platform/hotkeys/x11_global_hotkeys.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QLoggingCategory>

namespace tessa::platform {
namespace {

Q_LOGGING_CATEGORY(lcRoutes, "tessaline.hotkeys")

// Where the desktop binds its keys itself: nothing to register.
class NoGlobalHotkeys : public GlobalHotkeys {
public:
    using GlobalHotkeys::GlobalHotkeys;
    bool isAvailable() const override { return false; }
    HotkeyRoute route() const override { return HotkeyRoute::none; }

protected:
    void grab(const QString &, QKeyCombination) override {
        throw HotkeyError(HotkeyError::Kind::Unavailable,
                          QStringLiteral("This desktop assigns global keys in its own keyboard settings."));
    }
    void release(const QString &, QKeyCombination) override {}
};

bool hasX11Connection() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 && x11->connection();
}

}  // namespace

HotkeyRoute chooseHotkeyRoute(const HotkeyRouteOffers &offers) {
    if (offers.kglobalaccel) return HotkeyRoute::kglobalaccel;
    if (offers.portal) return HotkeyRoute::portal;
    if (offers.x11Connection && !offers.waylandSession) return HotkeyRoute::x11;
    return HotkeyRoute::none;
}

bool isWaylandSession(const QProcessEnvironment &environment) {
    return !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
           environment.value(QStringLiteral("XDG_SESSION_TYPE"))
                   .compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

DesktopGlobalHotkeys::DesktopGlobalHotkeys(QDBusConnection bus, Identity identity, QProcessEnvironment environment,
                                           QObject *parent)
    : GlobalHotkeys(parent),
      bus_(std::move(bus)),
      identity_(std::move(identity)),
      environment_(std::move(environment)) {
    setApplicationId(identity_.applicationId);
    if (bus_.isConnected()) {
        watcher_ = new QDBusServiceWatcher(this);
        watcher_->setConnection(bus_);
        watcher_->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
        watcher_->addWatchedService(KGlobalAccelHotkeys::serviceName);
        watcher_->addWatchedService(PortalGlobalHotkeys::serviceName);
        connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { reconsider(); });
    }
    reconsider();
}

DesktopGlobalHotkeys::~DesktopGlobalHotkeys() = default;

void DesktopGlobalHotkeys::registerHotkey(const QString &name, const QKeySequence &sequence) {
    route_->registerHotkey(name, sequence);
}

void DesktopGlobalHotkeys::unregisterHotkey(const QString &name) { route_->unregisterHotkey(name); }

QString DesktopGlobalHotkeys::ownerOf(const QString &service) const {
    const QDBusConnectionInterface *interface = bus_.isConnected() ? bus_.interface() : nullptr;
    if (!interface) return {};
    const QDBusReply<QString> owner = interface->serviceOwner(service);
    return owner.isValid() ? owner.value() : QString();
}

void DesktopGlobalHotkeys::reconsider() {
    HotkeyRouteOffers offers;
    offers.waylandSession = isWaylandSession(environment_);
    offers.x11Connection = hasX11Connection();
    if (bus_.isConnected()) {
        offers.kglobalaccel = KGlobalAccelHotkeys::isRunning(bus_);
        // Only asked where it could matter: asking starts the portal.
        offers.portal = !offers.kglobalaccel && PortalGlobalHotkeys::isOffered(bus_);
    }
    const HotkeyRoute next = chooseHotkeyRoute(offers);
    const QString owner = next == HotkeyRoute::kglobalaccel ? ownerOf(KGlobalAccelHotkeys::serviceName)
                          : next == HotkeyRoute::portal     ? ownerOf(PortalGlobalHotkeys::serviceName)
                                                            : QString();
    // The same service still serves: nothing to do.
    if (route_ && route_->route() == next && owner == routeOwner_) return;

    QHash<QString, QKeySequence> registered;
    bool suspended = false;
    if (route_) {
        for (const QString &name : route_->registeredNames()) registered.insert(name, route_->hotkey(name));
        suspended = route_->isSuspended();
        if (suspended) route_->resume();
        route_.reset();  // gives everything back first
    }
    route_ = makeRoute(next);
    routeOwner_ = owner;
    connect(route_.get(), &GlobalHotkeys::keyDown, this, &GlobalHotkeys::keyDown);
    connect(route_.get(), &GlobalHotkeys::triggersChanged, this, &GlobalHotkeys::triggersChanged);
    for (auto it = registered.constBegin(); it != registered.constEnd(); ++it) {
        try {
            route_->registerHotkey(it.key(), it.value());
        } catch (const HotkeyError &error) {
            qCWarning(lcRoutes).noquote() << "The hotkey" << it.key() << "did not come along:" << error.what();
        }
    }
    if (suspended) route_->suspend();
    emit routeChanged();
    emit triggersChanged();
}

std::unique_ptr<GlobalHotkeys> DesktopGlobalHotkeys::makeRoute(HotkeyRoute route) {
    switch (route) {
    case HotkeyRoute::kglobalaccel:
        return std::make_unique<KGlobalAccelHotkeys>(bus_, identity_.applicationId, identity_.applicationName,
                                                     identity_.descriptions);
    case HotkeyRoute::portal: return std::make_unique<PortalGlobalHotkeys>(bus_, identity_.descriptions);
    case HotkeyRoute::x11: return std::make_unique<X11GlobalHotkeys>();
    case HotkeyRoute::none: break;
    }
    return std::make_unique<NoGlobalHotkeys>();
}

}  // namespace tessa::platform
