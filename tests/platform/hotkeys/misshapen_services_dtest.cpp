// The desktop's shortcut services as another program may play them on the
// session bus: one that holds KDE's or the portal's name and answers, or
// signals, in a shape the real one never uses. The hotkeys take nothing
// from it, say so once, and go on without it, as from a service that does
// not answer.
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/hotkeys/desktop_global_hotkeys.h"
#include "platform/hotkeys/hotkey_store.h"
#include "support/message_trap.h"
#include "support/sync_wait.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

using tessa::platform::DesktopGlobalHotkeys;
using tessa::platform::HotkeyRoute;
using tessa::platform::HotkeyStore;
using tessa::test::MessageTrap;
using tessa::test::waitUntil;

namespace {

// A pair of strings, (ss): where the services send keys or shortcuts, a
// shape a reader of theirs takes apart as far as its first field.
struct Words {
    QString first;
    QString second;
};

}  // namespace

Q_DECLARE_METATYPE(Words)

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const Words &words) {
    argument.beginStructure();
    argument << words.first << words.second;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Words &words) {
    argument.beginStructure();
    argument >> words.first >> words.second;
    argument.endStructure();
    return argument;
}

const QString kdeName = QStringLiteral("org.kde.kglobalaccel");
const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// A service of the test's own on a connection of its own: well-shaped
// answers, as KDE's service or the portal gives them, except where `wrong`
// answers a call itself.
class StandIn : public QDBusVirtualObject {
public:
    // Answers `call` in its own way and returns true, or leaves it.
    using Wrong = std::function<bool(StandIn &, const QDBusMessage &call)>;

    StandIn(const QString &name, Wrong wrong)
        : name_(name),
          wrong_(std::move(wrong)),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)) {
        qDBusRegisterMetaType<QList<int>>();
        qDBusRegisterMetaType<QList<QStringList>>();
        started_ = bus_.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath) &&
                   bus_.registerService(name);
    }
    ~StandIn() override {
        bus_.unregisterService(name_);
        bus_.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(name_);
        waitUntil([this] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(name_).value(); });
    }
    bool started() const { return started_; }
    QDBusConnection &bus() { return bus_; }

    // The newest session the portal made.
    QString session() const {
        std::lock_guard lock(mutex_);
        return session_;
    }
    QStringList calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // Replies with a request's handle and answers on it with `arguments`.
    void respond(const QDBusMessage &call, const QVariantMap &options, const QVariantList &arguments) {
        const QString handle = pathFor("request", call.service(), options.value("handle_token").toString());
        bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        QDBusMessage response = QDBusMessage::createSignal(handle, "org.freedesktop.portal.Request", "Response");
        response.setArguments(arguments);
        bus_.send(response);
    }

    static QVariantMap mapOf(const QVariant &value) { return qdbus_cast<QVariantMap>(value.value<QDBusArgument>()); }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &call, const QDBusConnection &) override {
        if (call.type() != QDBusMessage::MethodCallMessage) return false;
        {
            std::lock_guard lock(mutex_);
            calls_ << call.member();
        }
        if (wrong_ && wrong_(*this, call)) return true;
        const QString member = call.member();
        const QVariantList args = call.arguments();
        if (member == "allMainComponents") {
            bus_.send(call.createReply(QVariant::fromValue(QList<QStringList>())));
        } else if (member == "setShortcut") {
            // Granted as asked.
            bus_.send(call.createReply(QVariant::fromValue(qdbus_cast<QList<int>>(args.value(1)))));
        } else if (member == "Get") {
            bus_.send(call.createReply(QVariant::fromValue(QDBusVariant(1u))));
        } else if (member == "CreateSession") {
            const QVariantMap options = mapOf(args.value(0));
            const QString session =
                pathFor("session", call.service(), options.value("session_handle_token").toString());
            {
                std::lock_guard lock(mutex_);
                session_ = session;
            }
            respond(call, options,
                    {0u, QVariantMap{{"session_handle", QVariant::fromValue(QDBusObjectPath(session))}}});
        } else if (member == "BindShortcuts") {
            respond(call, mapOf(args.value(3)), {0u, QVariantMap()});
        } else if (member == "ListShortcuts") {
            respond(call, mapOf(args.value(1)), {0u, QVariantMap()});
        } else {
            bus_.send(call.createReply());
        }
        return true;
    }

private:
    static QString pathFor(const char *kind, QString sender, const QString &token) {
        sender = sender.mid(1).replace('.', '_');
        return QStringLiteral("%1/%2/%3/%4").arg(portalPath, QLatin1String(kind), sender, token);
    }

    const QString name_;
    const Wrong wrong_;
    QDBusConnection bus_;
    bool started_ = false;
    mutable std::mutex mutex_;  // the bus may call in from its own thread
    QString session_;
    QStringList calls_;
};

QProcessEnvironment waylandSession() {
    QProcessEnvironment environment;
    environment.insert("WAYLAND_DISPLAY", "wayland-test");
    return environment;
}

// Answers `method` with `arguments` in place of the service's answer.
StandIn::Wrong answer(const char *method, QVariantList arguments) {
    return [method, arguments](StandIn &standIn, const QDBusMessage &call) {
        if (call.member() != QLatin1String(method)) return false;
        QDBusMessage reply = call.createReply();
        reply.setArguments(arguments);
        standIn.bus().send(reply);
        return true;
    };
}

// Answers the portal's `method` with a Response of `arguments`.
StandIn::Wrong response(const char *method, int optionsAt, QVariantList arguments) {
    return [method, optionsAt, arguments](StandIn &standIn, const QDBusMessage &call) {
        if (call.member() != QLatin1String(method)) return false;
        standIn.respond(call, StandIn::mapOf(call.arguments().value(optionsAt)), arguments);
        return true;
    };
}

void sendSignal(StandIn &standIn, const QString &path, const QString &interface, const QString &name,
                const QVariantList &arguments) {
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    standIn.bus().send(signal);
}

}  // namespace

TEST(MisshapenServices, AServiceThatAnswersInAnotherShapeIsToldOnceAndLeftAsOneThatDoesNotAnswer) {
    qDBusRegisterMetaType<Words>();
    qDBusRegisterMetaType<QList<Words>>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // a(ss) where keys (ai, a(ai)) or shortcuts (a(sa{sv})) belong.
    const QVariant notKeys = QVariant::fromValue(QList<Words>{{"Ctrl+Alt+K", "quick-short"}});
    // A string-to-string map where a variant map belongs.
    const QVariant stringMap = QVariant::fromValue(QMap<QString, QString>{{"session_handle", "/a/b"}});
    struct Case {
        const char *what;
        QString name;
        StandIn::Wrong wrong;
        // Sent twice once the service was asked `after` (told once all the
        // same).
        std::function<void(StandIn &)> provoke;
        const char *after = nullptr;
    };
    const Case cases[] = {
        {"KDE's answer to its probe", kdeName, answer("allMainComponents", {QString("kde")})},
        {"KDE's answer to a key", kdeName, answer("setShortcut", {notKeys})},
        {"KDE's change of keys",
         kdeName,
         {},
         [&](StandIn &kde) {
             sendSignal(kde, "/kglobalaccel", "org.kde.KGlobalAccel", "yourShortcutsChanged",
                        {QStringList{"example.tessaline.Misshapen", "quick-short"}, notKeys});
         },
         "setShortcut"},
        {"the portal's answer to its probe", portalName, answer("Get", {1u})},
        {"the portal's session as a string map", portalName, response("CreateSession", 0, {0u, stringMap})},
        {"the portal's session as a number", portalName,
         response("CreateSession", 0, {0u, QVariantMap{{"session_handle", 7}}})},
        {"the portal's answer without results", portalName, response("CreateSession", 0, {0u})},
        {"the portal's shortcuts as strings", portalName,
         response("BindShortcuts", 3, {0u, QVariantMap{{"shortcuts", notKeys}}})},
        {"the portal's change of shortcuts",
         portalName,
         {},
         [&](StandIn &portal) {
             sendSignal(portal, portalPath, shortcutsInterface, "ShortcutsChanged",
                        {QVariant::fromValue(QDBusObjectPath(portal.session())), notKeys});
         },
         "ListShortcuts"},
        {"the portal's press",
         portalName,
         {},
         [&](StandIn &portal) {
             sendSignal(portal, portalPath, shortcutsInterface, "Activated",
                        {portal.session(), QString("quick-short")});
         },
         "ListShortcuts"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MessageTrap trap;
        StandIn standIn(c.name, c.wrong);
        ASSERT_TRUE(standIn.started());
        tessa::platform::MemoryDefaultsSuite defaults;
        HotkeyStore store(defaults);
        store.setShortcut(tessa::platform::quickShortHotkey, QKeySequence("Ctrl+Alt+K"));
        store.setShortcut(tessa::platform::openPopUpHotkey, QKeySequence("Ctrl+Alt+O"));
        DesktopGlobalHotkeys hotkeys(QDBusConnection::sessionBus(), {"example.tessaline.Misshapen", "Misshapen", {}},
                                     waylandSession());
        QObject context;
        QObject::connect(&hotkeys, &tessa::platform::GlobalHotkeys::routeChanged, &context,
                         [&] { store.registerAll(hotkeys); });  // as the app does
        if (c.provoke) {
            ASSERT_TRUE(waitUntil([&] { return standIn.calls().contains(c.after); }));
            c.provoke(standIn);
            c.provoke(standIn);
        }
        EXPECT_TRUE(waitUntil([&] { return hotkeys.isRefusedByDesktop() && hotkeys.route() == HotkeyRoute::none; }))
            << "the route is " << int(hotkeys.route());
        EXPECT_TRUE(hotkeys.trigger(tessa::platform::quickShortHotkey).isEmpty());
        const QStringList told = trap.take().filter("instead of");
        EXPECT_EQ(told.size(), 1) << told.join('\n').toStdString();
    }
}
