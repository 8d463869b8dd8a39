#include "platform/tray/desktop_system_tray.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPointer>
#include <QtGui/qguiapplication_platform.h>

#include "platform/windowing/xcb_atom.h"
#include <X11/Xlib.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace tessa::platform {
namespace {

constexpr char propertiesInterface[] = "org.freedesktop.DBus.Properties";
constexpr char hostProperty[] = "IsStatusNotifierHostRegistered";
// A watcher that does not answer is no tray.
constexpr int watcherTimeout = 2000;

QDBusMessage hostPropertyQuery() {
    QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(DesktopSystemTray::watcherService),
                                                      QLatin1String(DesktopSystemTray::watcherPath),
                                                      QLatin1String(propertiesInterface), QStringLiteral("Get"));
    get << QLatin1String(DesktopSystemTray::watcherService) << QLatin1String(hostProperty);
    // Asking must not start a watcher that is not running.
    get.setAutoStartService(false);
    return get;
}

}  // namespace

// The XEmbed tray of the app's X screen: whether its selection has an owner,
// and the MANAGER message a new owner sends to the root window (which Qt's
// own connection receives).
class DesktopSystemTray::XEmbedTray : public QAbstractNativeEventFilter {
public:
    XEmbedTray(DesktopSystemTray *owner, xcb_connection_t *connection, int screen)
        : owner_(owner),
          connection_(connection),
          selection_(xcbAtom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen))),
          manager_(xcbAtom(connection, "MANAGER")) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~XEmbedTray() override {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool isOwned() const {
        if (selection_ == XCB_ATOM_NONE) return false;
        xcb_get_selection_owner_reply_t *reply =
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
        const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        return owned;
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto *client = static_cast<const xcb_client_message_event_t *>(message);
        if (client->type != manager_ || client->format != 32 || client->data.data32[1] != selection_) return false;
        // Told after Qt has seen the message too, so that its tray icon
        // finds the new tray.
        QMetaObject::invokeMethod(
            owner_,
            [owner = QPointer<DesktopSystemTray>(owner_)] {
                if (owner) emit owner->availabilityChanged();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    DesktopSystemTray *owner_;
    xcb_connection_t *connection_;
    xcb_atom_t selection_;
    xcb_atom_t manager_;
};

DesktopSystemTray::DesktopSystemTray(QDBusConnection bus, QObject *parent) : SystemTray(parent), bus_(std::move(bus)) {
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        x11 && x11->connection() && x11->display())
        xembed_ = std::make_unique<XEmbedTray>(this, x11->connection(), DefaultScreen(x11->display()));
    if (!bus_.isConnected()) return;
    const QString service = QLatin1String(watcherService);
    auto *watcher = new QDBusServiceWatcher(service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) {
                if (owner.isEmpty())
                    setStatusNotifierHost(false);
                else
                    askWatcher();
            });
    bus_.connect(service, QLatin1String(watcherPath), service, QStringLiteral("StatusNotifierHostRegistered"), this,
                 SLOT(hostRegistered()));
    // Asked at once: a start by the user decides on the answer. A watcher
    // that is not running is an error from the bus at once.
    askWatcher();
}

DesktopSystemTray::~DesktopSystemTray() = default;

bool DesktopSystemTray::isAvailable() const { return statusNotifierHost_ || (xembed_ && xembed_->isOwned()); }

void DesktopSystemTray::hostRegistered() { setStatusNotifierHost(true); }

void DesktopSystemTray::askWatcher() {
    ++asking_;
    auto *call = new QDBusPendingCallWatcher(bus_.asyncCall(hostPropertyQuery(), watcherTimeout), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        --asking_;
        // A host that registered meanwhile has said so itself.
        if (!reply.isError() && reply.value().variant().toBool() && !statusNotifierHost_)
            setStatusNotifierHost(true);
        else if (asking_ == 0)
            emit availabilityChanged();  // the answer is in, whatever it is
    });
}

void DesktopSystemTray::setStatusNotifierHost(bool registered) {
    if (statusNotifierHost_ == registered) return;
    statusNotifierHost_ = registered;
    emit availabilityChanged();
}

}  // namespace tessa::platform
