#include "platform/hotkeys/desktop_global_hotkeys.h"

#include "platform/hotkeys/kglobalaccel_hotkeys.h"
#include "platform/hotkeys/portal_global_hotkeys.h"
#include "platform/hotkeys/x11_global_hotkeys.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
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
    reconsider();
    if (!bus_.isConnected()) return;
    watcher_ = new QDBusServiceWatcher(this);
    watcher_->setConnection(bus_);
    watcher_->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    watcher_->addWatchedService(KGlobalAccelHotkeys::serviceName);
    watcher_->addWatchedService(PortalGlobalHotkeys::serviceName);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &service, const QString &, const QString &owner) { ownerChanged(service, owner); });
    askKGlobalAccel();
}

DesktopGlobalHotkeys::~DesktopGlobalHotkeys() = default;

void DesktopGlobalHotkeys::registerHotkey(const QString &name, const QKeySequence &sequence) {
    route_->registerHotkey(name, sequence);
}

void DesktopGlobalHotkeys::unregisterHotkey(const QString &name) { route_->unregisterHotkey(name); }

void DesktopGlobalHotkeys::ownerChanged(const QString &service, const QString &owner) {
    const bool kde = service == KGlobalAccelHotkeys::serviceName;
    // Whatever was known (an answer, a refusal) was the old owner's.
    (kde ? kglobalaccel_ : portal_) = Service{};
    (kde ? kglobalaccel_ : portal_).known = owner.isEmpty();
    reconsider();
    if (kde && !owner.isEmpty())
        askKGlobalAccel();
    else
        askNext();
}

// The KDE service first; the portal only where it could matter, since asking
// starts it.
void DesktopGlobalHotkeys::askNext() {
    if (!kglobalaccel_.known || kglobalaccel_.offered || kglobalaccel_.asking) return;
    if (!portal_.known && !portal_.asking) askPortal();
}

void DesktopGlobalHotkeys::ask(Service &service, const QDBusMessage &question, int bound, const QString &signature) {
    const quint64 serial = ++questions_;
    service.asking = serial;
    auto *call = new QDBusPendingCallWatcher(bus_.asyncCall(question, bound), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, &service, serial, signature](QDBusPendingCallWatcher *done) {
                done->deleteLater();
                if (service.asking != serial) return;  // asked again since
                const bool wasDeciding = isDeciding();
                service.asking = 0;
                service.known = true;
                const QDBusMessage reply = done->reply();
                service.offered = reply.type() == QDBusMessage::ReplyMessage;
                if (service.offered && reply.signature() != signature) {
                    // Not the service it names: as one that does not answer.
                    qCWarning(lcRoutes).noquote()
                        << QStringLiteral("A desktop service answered \"%1\" instead of \"%2\"; it is not used.")
                               .arg(reply.signature(), signature);
                    service.offered = false;
                    service.refused = true;
                } else if (service.offered) {
                    service.owner = reply.service();
                } else {
                    const QDBusError::ErrorType error = QDBusError(reply).type();
                    // No answer in time: as good as a refusal, until another owner.
                    service.refused = error == QDBusError::NoReply || error == QDBusError::Timeout;
                    if (service.refused)
                        qCWarning(lcRoutes).noquote() << "A desktop service did not answer:" << reply.errorMessage();
                }
                // The next service is asked first: a route told meanwhile is
                // told as not yet decided.
                askNext();
                reconsider();
                if (wasDeciding && !isDeciding() && route_->route() == HotkeyRoute::none) emit decided();
            });
}

bool DesktopGlobalHotkeys::isDeciding() const {
    return route_->route() == HotkeyRoute::none && (kglobalaccel_.asking || portal_.asking);
}

void DesktopGlobalHotkeys::askKGlobalAccel() {
    ask(kglobalaccel_, KGlobalAccelHotkeys::probe(), KGlobalAccelHotkeys::answerBound,
        KGlobalAccelHotkeys::probeAnswerSignature);
}

void DesktopGlobalHotkeys::askPortal() {
    ask(portal_, PortalGlobalHotkeys::probe(), PortalGlobalHotkeys::answerBound,
        PortalGlobalHotkeys::probeAnswerSignature);
}

void DesktopGlobalHotkeys::routeFailed(Service &service) {
    service.offered = false;
    service.refused = true;
    reconsider();
    askNext();
}

void DesktopGlobalHotkeys::reconsider() {
    HotkeyRouteOffers offers;
    offers.waylandSession = isWaylandSession(environment_);
    offers.x11Connection = hasX11Connection();
    offers.kglobalaccel = kglobalaccel_.offered;
    offers.portal = portal_.offered;
    const HotkeyRoute next = chooseHotkeyRoute(offers);
    const QString owner = next == HotkeyRoute::kglobalaccel ? kglobalaccel_.owner
                          : next == HotkeyRoute::portal     ? portal_.owner
                                                            : QString();
    const bool refused = (kglobalaccel_.refused || portal_.refused) && next != HotkeyRoute::kglobalaccel &&
                         next != HotkeyRoute::portal;
    // The same service still serves: nothing to do.
    if (route_ && route_->route() == next && owner == routeOwner_) {
        if (std::exchange(refusedShown_, refused) != refused) emit routeChanged();
        return;
    }
    refusedShown_ = refused;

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
    connect(route_.get(), &GlobalHotkeys::refused, this, &GlobalHotkeys::refused);
    connect(route_.get(), &GlobalHotkeys::changedByDesktop, this, &GlobalHotkeys::changedByDesktop);
    // Queued: the route is replaced, which must not happen inside its own call.
    if (auto *kde = qobject_cast<KGlobalAccelHotkeys *>(route_.get()))
        connect(
            kde, &KGlobalAccelHotkeys::stoppedAnswering, this, [this] { routeFailed(kglobalaccel_); },
            Qt::QueuedConnection);
    if (auto *portal = qobject_cast<PortalGlobalHotkeys *>(route_.get()))
        connect(
            portal, &PortalGlobalHotkeys::refusedByDesktop, this, [this] { routeFailed(portal_); },
            Qt::QueuedConnection);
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
    case HotkeyRoute::portal: return std::make_unique<PortalGlobalHotkeys>(bus_, identity_.descriptions, portalBounds_);
    case HotkeyRoute::x11: return std::make_unique<X11GlobalHotkeys>();
    case HotkeyRoute::none: break;
    }
    return std::make_unique<NoGlobalHotkeys>();
}

}  // namespace tessa::platform
