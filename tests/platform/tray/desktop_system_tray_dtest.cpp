#include "platform/tray/desktop_system_tray.h"

#include "support/sync_wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

using tessa::platform::DesktopSystemTray;
using tessa::test::pauseFor;
using tessa::test::waitUntil;

namespace {

// A StatusNotifier watcher as a desktop's panel runs it, on a bus connection
// and a thread of its own (as another process would answer).
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
public:
    bool isHostRegistered() const { return host_; }
    Q_INVOKABLE void registerHost() {
        host_ = true;
        emit StatusNotifierHostRegistered();
    }
signals:
    void StatusNotifierHostRegistered();

private:
    bool host_ = false;
};

class RunningWatcher {
public:
    explicit RunningWatcher(bool host) {
        thread_.start();
        watcher_->moveToThread(&thread_);
        if (host) registerHost();
        QMetaObject::invokeMethod(
            watcher_,
            [this] {
                bus_.registerObject(QLatin1String(DesktopSystemTray::watcherPath), watcher_,
                                    QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSignals);
                registered_ = bus_.registerService(QLatin1String(DesktopSystemTray::watcherService));
            },
            Qt::BlockingQueuedConnection);
    }
    ~RunningWatcher() {
        QMetaObject::invokeMethod(
            watcher_,
            [this] {
                bus_.unregisterService(QLatin1String(DesktopSystemTray::watcherService));
                bus_.unregisterObject(QLatin1String(DesktopSystemTray::watcherPath));
                delete watcher_;
            },
            Qt::BlockingQueuedConnection);
        QDBusConnection::disconnectFromBus(bus_.name());
        thread_.quit();
        thread_.wait();
    }
    bool registered() const { return registered_; }
    void registerHost() { QMetaObject::invokeMethod(watcher_, "registerHost", Qt::BlockingQueuedConnection); }

private:
    QThread thread_;
    Watcher *watcher_ = new Watcher;  // ends in its thread
    QDBusConnection bus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("panel"));
    bool registered_ = false;
};

// A watcher that takes its time: it holds every question until answer(),
// on a connection and thread of its own.
class SlowWatcher : public QDBusVirtualObject {
public:
    SlowWatcher() {
        thread_.start();
        moveToThread(&thread_);
        QMetaObject::invokeMethod(
            this,
            [this] {
                bus_.registerVirtualObject(QLatin1String(DesktopSystemTray::watcherPath), this);
                registered_ = bus_.registerService(QLatin1String(DesktopSystemTray::watcherService));
            },
            Qt::BlockingQueuedConnection);
    }
    ~SlowWatcher() override {
        QMetaObject::invokeMethod(
            this,
            [this] {
                bus_.unregisterService(QLatin1String(DesktopSystemTray::watcherService));
                bus_.unregisterObject(QLatin1String(DesktopSystemTray::watcherPath));
                QDBusConnection::disconnectFromBus(bus_.name());
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    bool registered() const { return registered_; }
    int questions() {
        QMutexLocker lock(&mutex_);
        return int(held_.size());
    }
    // Answers what it holds: whether a host is registered.
    void answer(bool host) {
        QMetaObject::invokeMethod(
            this,
            [this, host] {
                QMutexLocker lock(&mutex_);
                for (const QDBusMessage &question : std::as_const(held_))
                    bus_.send(question.createReply(QVariant::fromValue(QDBusVariant(host))));
                held_.clear();
            },
            Qt::BlockingQueuedConnection);
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override {
        QMutexLocker lock(&mutex_);
        held_.append(message);
        return true;
    }

private:
    QThread thread_;
    QDBusConnection bus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("slow-panel"));
    bool registered_ = false;
    QMutex mutex_;
    QList<QDBusMessage> held_;
};

// An XEmbed tray manager as trayer is one: it owns the selection of screen 0
// and announces itself to the root window.
class XEmbedManager {
public:
    XEmbedManager() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~XEmbedManager() { xcb_disconnect(connection_); }
    bool isTaken() {
        xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, atom("_NET_SYSTEM_TRAY_S0")), nullptr);
        const bool taken = reply && reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        return taken;
    }
    void take() {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(connection_, window, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = screen->root;
        message.type = atom("MANAGER");
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = selection;
        message.data.data32[2] = window;
        xcb_send_event(connection_, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(connection_);
    }

private:
    xcb_atom_t atom(const char *name) {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, quint16(qstrlen(name)), name), nullptr);
        const xcb_atom_t result = reply->atom;
        std::free(reply);
        return result;
    }
    xcb_connection_t *connection_;
};

bool xembedTrayRuns() { return XEmbedManager().isTaken(); }


// Run on a desktop without a tray host (scripts/with-desktop --no-tray).
TEST(DesktopSystemTray, ATrayThatComesLaterIsToldAndCounts) {
    if (xembedTrayRuns()) GTEST_SKIP() << "a tray host runs on this desktop";
    const QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    DesktopSystemTray tray(bus);
    QSignalSpy told(&tray, &DesktopSystemTray::availabilityChanged);
    EXPECT_FALSE(tray.isAvailable());

    {
        // The watcher runs, its host is not registered yet: Qt's tray icon
        // would find no tray.
        RunningWatcher watcher(false);
        ASSERT_TRUE(watcher.registered());
        pauseFor(std::chrono::milliseconds(300));
        EXPECT_FALSE(tray.isAvailable());
        watcher.registerHost();
        EXPECT_TRUE(waitUntil([&] { return tray.isAvailable(); }));
        EXPECT_GE(told.count(), 1);
    }
    // The watcher goes with the panel.
    EXPECT_TRUE(waitUntil([&] { return !tray.isAvailable(); }));

    // A watcher whose host is there already, and one asked at the start.
    {
        RunningWatcher watcher(true);
        told.clear();
        EXPECT_TRUE(waitUntil([&] { return tray.isAvailable() && told.count() >= 1; }));
        DesktopSystemTray later(bus);
        EXPECT_TRUE(waitUntil([&] { return later.isAvailable(); }));
    }
    EXPECT_TRUE(waitUntil([&] { return !tray.isAvailable(); }));

    // An XEmbed tray.
    told.clear();
    XEmbedManager manager;
    manager.take();
    EXPECT_TRUE(waitUntil([&] { return told.count() >= 1; }));
    EXPECT_TRUE(tray.isAvailable());
}

// Nothing waits for a watcher: until it answers the tray is being decided;
// one that never answers is no tray once the bound has passed, and an
// answer that comes late still counts.
TEST(DesktopSystemTray, NothingWaitsForTheWatcherAndALateAnswerCounts) {
    if (xembedTrayRuns()) GTEST_SKIP() << "a tray host runs on this desktop";
    const QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    SlowWatcher watcher;
    ASSERT_TRUE(watcher.registered());

    DesktopSystemTray unanswered(bus);
    EXPECT_TRUE(unanswered.isDeciding());
    EXPECT_FALSE(unanswered.isAvailable());
    QSignalSpy decided(&unanswered, &DesktopSystemTray::availabilityChanged);
    EXPECT_TRUE(waitUntil([&] { return !unanswered.isDeciding(); }, std::chrono::seconds(10)));
    EXPECT_GE(decided.count(), 1) << "the end of the wait is told";
    EXPECT_FALSE(unanswered.isAvailable());

    DesktopSystemTray answered(bus);
    EXPECT_TRUE(answered.isDeciding());
    ASSERT_TRUE(waitUntil([&] { return watcher.questions() == 2; }));
    watcher.answer(true);
    EXPECT_TRUE(waitUntil([&] { return answered.isAvailable(); }));
    EXPECT_FALSE(answered.isDeciding());
}

}  // namespace

#include "desktop_system_tray_dtest.moc"
