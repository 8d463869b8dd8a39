// A stand-in for the desktop portal's global shortcuts on the session bus,
// as its documentation gives them: CreateSession, BindShortcuts and
// ListShortcuts answer through a Request object's Response signal; the
// Activated and ShortcutsChanged signals come from the portal object.
// The desktop's side is played through a control interface on
// /org/freedesktop/portal/desktop/control:
//   Activate(s id)                  the user pressed the shortcut `id`
//   ChangeTrigger(s id, s trigger)  the user gave `id` another trigger
//   Bound() -> a{ss}                the newest session's triggers by id
//   Calls() -> as                   the portal methods called so far
// Options: --refuse TRIGGER (never grants it; repeatable),
//          --assign ID=TRIGGER (grants that instead of the preferred one),
//          --answer-after MS (as a portal still starting: a call that comes
//            earlier than MS after the start is answered only then),
//          --refuse-session, --refuse-bind (CreateSession or BindShortcuts
//            answers 2, refused, as a portal without a working backend),
//          --no-response METHOD (returns the request's handle for
//            CreateSession or BindShortcuts but never answers on it),
//          --silent NAME (plays no portal: takes the bus name NAME and
//            never answers any call, as a hung service).
// Prints "ready" once its name is on the bus.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QTimer>

#include <cstdio>

namespace {

// Plays the desktop portal's GlobalShortcuts interface on the session bus, with a control object
// through which a test acts as the user and the desktop. main turns the options into a Behaviour,
// registers one Portal as a virtual object over the whole path tree and then takes the bus name.
// Calls arrive in handleMessage, which answers property reads, Close, control calls and the
// shortcut methods in that order. A shortcut method gets a request handle as its reply, and its
// result follows as a Response signal on that handle. Sessions live in one map by object path,
// which the portal methods fill and the control methods read and change.
const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString controlInterface = QStringLiteral("example.tessaline.StandInPortal");

// One entry of the portal's shortcut lists. As a client sends it, the properties hold description
// and preferred_trigger; as a session keeps it, they hold description and, if a trigger was
// granted, trigger_description.
struct Shortcut {
    QString id;
    QVariantMap properties;
};

}  // namespace

// The macro specialises a Qt template and has to stand at global scope, so the unnamed namespace
// is closed before it and reopened after.
Q_DECLARE_METATYPE(Shortcut)

namespace {

// Writes the D-Bus structure (sa{sv}). Field order is the wire format, so this and the reader
// below must change together.
QDBusArgument &operator<<(QDBusArgument &argument, const Shortcut &shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Shortcut &shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// The sender is the creating client's unique bus name, against which later calls are checked.
// bound is set by the first BindShortcuts, even a refused one.
struct Session {
    QString sender;
    QList<Shortcut> shortcuts;  // with trigger_description as granted
    bool bound = false;
};

struct Behaviour {
    QStringList refused;
    QHash<QString, QString> assigned;
    int answerAfter = 0;  // ms after the start
    bool refuseSession = false;
    bool refuseBind = false;
    bool silent = false;
    QStringList unanswered;  // methods whose request never gets its Response
};

class Portal : public QDBusVirtualObject {
public:
    // Members are initialised in declaration order, not in the order of this list. refused_ and
    // assigned_ are declared before behaviour_, so they are copied before the argument is moved
    // from; declaring behaviour_ ahead of them would break that.
    Portal(QDBusConnection bus, Behaviour behaviour)
        : bus_(std::move(bus)),
          refused_(behaviour.refused),
          assigned_(behaviour.assigned),
          behaviour_(std::move(behaviour)) {
        started_.start();
    }

    QString introspect(const QString &path) const override {
        if (path != portalPath) return {};
        return QStringLiteral(
            "<interface name=\"org.freedesktop.portal.GlobalShortcuts\">"
            "<property name=\"version\" type=\"u\" access=\"read\"/></interface>");
    }

    // Returning true claims the message, so QtDBus sends no error of its own and a caller left
    // unanswered waits until its own timeout. Returning false hands the message back to QtDBus.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (behaviour_.silent) return true;  // taken, never answered
        // With --answer-after 500, a call 120 ms after the start is held for 380 ms and then goes
        // through this method again; should the timer fire a little early, the rest is waited out
        // the same way. Control calls pass at once, so a test can look in meanwhile. A held call
        // is not in calls_ until it is handled.
        const qint64 early = behaviour_.answerAfter - started_.elapsed();
        if (early > 0 && message.path() != portalPath + QLatin1String("/control")) {
            QTimer::singleShot(early, [this, message, connection] { handleMessage(message, connection); });
            return true;
        }
        const QString member = message.member();
        const QVariantList args = message.arguments();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == "Get") {
            if (args.value(0).toString() == shortcutsInterface && args.value(1).toString() == "version") {
                // The unsigned literal matters: it makes the variant's D-Bus type u, as introspect
                // declares it.
                bus_.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
            } else {
                bus_.send(message.createErrorReply(QDBusError::UnknownProperty, "no such property"));
            }
            return true;
        }
        // Close comes on the session's own path and on another interface, so it must be handled
        // before the interface check below. Closing a path that is not in the map gets the same
        // empty reply.
        if (message.interface() == QLatin1String("org.freedesktop.portal.Session") && member == "Close") {
            sessions_.remove(message.path());
            calls_ << QStringLiteral("Close");
            bus_.send(message.createReply());
            return true;
        }
        if (message.path() == portalPath + QLatin1String("/control")) return control(message);
        if (message.interface() != shortcutsInterface) return false;
        // Recorded before any check, so Calls also lists calls that are then refused or answered
        // with an error.
        calls_ << member;
        if (member == "CreateSession") {
            const QVariantMap options = mapOf(args.value(0));
            const QString session =
                pathFor("session", message.service(), options.value("session_handle_token").toString());
            if (behaviour_.refuseSession) {
                respond(message, options, {}, 2);
                return true;
            }
            // The handle goes out as a string, not as an object path. A client that reuses a token
            // gets the same path, and the new session replaces the old one.
            sessions_.insert(session, Session{message.service(), {}, false});
            respond(message, options, {{"session_handle", session}});
            return true;
        }
        // From here on the first argument has to name a session of the caller. An unknown session
        // and another client's get the same error, and this check comes before the one for unknown
        // methods.
        const QString session = args.value(0).value<QDBusObjectPath>().path();
        auto it = sessions_.find(session);
        if (it == sessions_.end() || it->sender != message.service()) {
            bus_.send(message.createErrorReply(QDBusError::AccessDenied, "not your session"));
            return true;
        }
        if (member == "BindShortcuts") {
            const QVariantMap options = mapOf(args.value(3));
            if (it->bound) {
                bus_.send(message.createErrorReply(QDBusError::AccessDenied, "a session binds once"));
                return true;
            }
            // Set before the refusal, so a second attempt on a refused session gets the "binds
            // once" error and not another Response.
            it->bound = true;
            if (behaviour_.refuseBind) {
                respond(message, options, {}, 2);
                return true;
            }
            for (Shortcut shortcut : qdbus_cast<QList<Shortcut>>(args.value(1).value<QDBusArgument>())) {
                // An assigned trigger takes the place of the preferred one before the refusals are
                // checked. With --assign show=CTRL+k and --refuse CTRL+k, "show" ends up without a
                // trigger. It still stays in the list, only with no trigger_description.
                QString trigger =
                    assigned_.value(shortcut.id, shortcut.properties.value("preferred_trigger").toString());
                if (refused_.contains(trigger)) trigger.clear();
                QVariantMap granted{{"description", shortcut.properties.value("description")}};
                if (!trigger.isEmpty()) granted.insert("trigger_description", trigger);
                it->shortcuts.append({shortcut.id, granted});
            }
            respond(message, options, {{"shortcuts", QVariant::fromValue(it->shortcuts)}});
            return true;
        }
        if (member == "ListShortcuts") {
            respond(message, mapOf(args.value(1)), {{"shortcuts", QVariant::fromValue(it->shortcuts)}});
            return true;
        }
        bus_.send(message.createErrorReply(QDBusError::UnknownMethod, member));
        return true;
    }

private:
    // A map nested in a message arrives as a QDBusArgument still to be unpacked. A missing
    // argument is an invalid variant and gives an empty map.
    static QVariantMap mapOf(const QVariant &value) {
        return value.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(value.value<QDBusArgument>())
                                                 : value.toMap();
    }

    // Sender ":1.42" with token "t1" and kind "request" gives
    // /org/freedesktop/portal/desktop/request/1_42/t1. A client can work this out beforehand and
    // listen there before it calls.
    static QString pathFor(const char *kind, QString sender, const QString &token) {
        sender = sender.mid(1).replace('.', '_');
        return QStringLiteral("%1/%2/%3/%4").arg(portalPath, QLatin1String(kind), sender, token);
    }

    // Replies with the request's handle, then answers on it.
    void respond(const QDBusMessage &call, const QVariantMap &options, const QVariantMap &results, uint answer = 0) {
        const QString handle = pathFor("request", call.service(), options.value("handle_token").toString());
        bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        if (behaviour_.unanswered.contains(call.member())) return;
        // The delay lets the method's reply reach the client ahead of the signal. The lambda holds
        // its own copy of the connection and does not use the Portal.
        QTimer::singleShot(10, [bus = bus_, handle, results, answer] {
            QDBusMessage response = QDBusMessage::createSignal(handle, "org.freedesktop.portal.Request", "Response");
            response << answer << results;
            bus.send(response);
        });
    }

    // The newest session that has the shortcut `id`.
    QString sessionWith(const QString &id) const {
        // The search goes on past a match, so the last path in the map's key order wins: of two
        // sessions ending in s1 and s2, s2. Empty means that no session has the shortcut.
        QString found;
        for (auto it = sessions_.constBegin(); it != sessions_.constEnd(); ++it)
            for (const Shortcut &s : it->shortcuts)
                if (s.id == id) found = it.key();
        return found;
    }

    bool control(const QDBusMessage &message) {
        const QString member = message.member();
        const QVariantList args = message.arguments();
        if (member == "Activate") {
            const QString session = sessionWith(args.value(0).toString());
            if (session.isEmpty()) {
                bus_.send(message.createErrorReply(QDBusError::InvalidArgs, "no session has it"));
                return true;
            }
            QDBusMessage signal = QDBusMessage::createSignal(portalPath, shortcutsInterface, "Activated");
            signal << QVariant::fromValue(QDBusObjectPath(session)) << args.value(0).toString()
                   << quint64(QDateTime::currentMSecsSinceEpoch()) << QVariantMap();
            // The signal is sent before the reply, so it is already on its way when the test's
            // call returns.
            bus_.send(signal);
            bus_.send(message.createReply());
            return true;
        }
        if (member == "ChangeTrigger") {
            const QString id = args.value(0).toString();
            const QString session = sessionWith(id);
            if (session.isEmpty()) {
                bus_.send(message.createErrorReply(QDBusError::InvalidArgs, "no session has it"));
                return true;
            }
            // sessions_[session] cannot add an empty session here, because sessionWith found that
            // key. The insert also gives a trigger to a shortcut that was granted none, and
            // --refuse is not consulted. ListShortcuts and Bound show the change from then on.
            for (Shortcut &s : sessions_[session].shortcuts)
                if (s.id == id) s.properties.insert("trigger_description", args.value(1).toString());
            QDBusMessage signal = QDBusMessage::createSignal(portalPath, shortcutsInterface, "ShortcutsChanged");
            signal << QVariant::fromValue(QDBusObjectPath(session))
                   << QVariant::fromValue(sessions_[session].shortcuts);
            bus_.send(signal);
            bus_.send(message.createReply());
            return true;
        }
        if (member == "Bound") {
            // Sessions not yet bound are passed over. A shortcut without a trigger is listed with
            // an empty string, and with no bound session the reply is an empty map.
            QMap<QString, QString> bound;
            QString newest;
            for (auto it = sessions_.constBegin(); it != sessions_.constEnd(); ++it)
                if (it->bound) newest = it.key();
            if (!newest.isEmpty())
                for (const Shortcut &s : sessions_[newest].shortcuts)
                    bound.insert(s.id, s.properties.value("trigger_description").toString());
            bus_.send(message.createReply(QVariant::fromValue(bound)));
            return true;
        }
        if (member == "Calls") {
            bus_.send(message.createReply(calls_));
            return true;
        }
        bus_.send(message.createErrorReply(QDBusError::UnknownMethod, member));
        return true;
    }

    QDBusConnection bus_;
    QStringList refused_;
    QHash<QString, QString> assigned_;
    QMap<QString, Session> sessions_;  // by path; a later path is not always newer, but tests use one client
    QStringList calls_;
    Behaviour behaviour_;
    QElapsedTimer started_;
};

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // QtDBus can only marshal types registered with it: the shortcut lists in arguments, results
    // and signals, and the string map that Bound returns. This has to come before the first
    // message.
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
    Behaviour behaviour;
    QString name = portalName;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString option = arguments[i];
        const QString value = arguments.value(i + 1);
        if (option == "--refuse-session") {
            behaviour.refuseSession = true;
            continue;
        }
        if (option == "--refuse-bind") {
            behaviour.refuseBind = true;
            continue;
        }
        // Every option that gets this far takes a value, which is skipped here; an unknown option
        // swallows its next word too. A value missing at the end reads as an empty string.
        ++i;
        if (option == "--refuse") behaviour.refused << value;
        // Splits at the first "=" only, so "id=a=b" assigns "a=b" to "id".
        if (option == "--assign") behaviour.assigned.insert(value.section('=', 0, 0), value.section('=', 1));
        if (option == "--answer-after") behaviour.answerAfter = value.toInt();
        if (option == "--no-response") behaviour.unanswered << value;
        if (option == "--silent") {
            behaviour.silent = true;
            name = value;
        }
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    Portal portal(bus, behaviour);
    // Silent, it takes every object's calls.
    if (!bus.registerVirtualObject(behaviour.silent ? QStringLiteral("/") : portalPath, &portal,
                                   QDBusConnection::SubPath)) {
        std::fprintf(stderr, "stand-in portal: cannot register its objects\n");
        return 1;
    }
    // The name is taken after the objects are registered, so a client that waits for the name
    // finds them there.
    if (!bus.registerService(name)) {
        std::fprintf(stderr, "stand-in portal: the name is taken\n");
        return 1;
    }
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush a test waiting for "ready" would not see
    // it while the event loop runs.
    std::fflush(stdout);
    return app.exec();
}
