/*
 * Drives the desktop portal's global shortcuts over D-Bus without blocking. Grabs and releases are
 * gathered into one bind, which closes the old session, asks for a new one, binds the registered
 * hotkeys in it and then lists what was bound. Each of these requests is answered by a Response
 * signal that a one-shot receiver picks up. A generation counter exposes answers that belong to an
 * older bind. The triggers shown come from the portal's lists, and presses count only when they
 * name the current session.
 */
#include "platform/hotkeys/portal_global_hotkeys.h"

#include "platform/hotkeys/hotkey_key_codes.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

namespace tessa::platform {
namespace {

Q_LOGGING_CATEGORY(lcPortal, "tessaline.hotkeys.portal")

const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// One element of a shortcuts list, a(sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// qDBusRegisterMetaType derives the type's signature by running this on a default-constructed
// value, so the order and nesting here must match operator>> and the signature strings below.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

}  // namespace
}  // namespace tessa::platform

// The macro specializes a Qt template and has to stand at global scope, which is why both
// namespaces close and reopen around it.
Q_DECLARE_METATYPE(tessa::platform::PortalShortcut)

namespace tessa::platform {
namespace {

// What the portal sends, by D-Bus signature: a demarshaller of another
// type crashes, so anything else is not read.
const QString responseSignature = QStringLiteral("ua{sv}");
const QString activatedSignature = QStringLiteral("osta{sv}");
const QString shortcutsChangedSignature = QStringLiteral("oa(sa{sv})");
const QString shortcutsSignature = QStringLiteral("a(sa{sv})");

// A shortcuts list, none when `value` holds none; nothing when it holds
// something else.
std::optional<QList<PortalShortcut>> shortcutsOf(const QVariant &value) {
    // An invalid QVariant is what a results map gives for a key the portal left out; it counts as
    // an empty list, not as a malformed answer.
    if (!value.isValid()) return QList<PortalShortcut>();
    if (!value.canConvert<QDBusArgument>()) return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    // When the list sits in a results map, the message's signature shows only a variant, so the
    // list's own type is compared before qdbus_cast walks it.
    if (argument.currentSignature() != shortcutsSignature) return std::nullopt;
    return qdbus_cast<QList<PortalShortcut>>(argument);
}

// An object path the desktop may give as a string or as a path; none when
// it is something else.
QString pathOf(const QVariant &value) {
    if (value.userType() == qMetaTypeId<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
    if (value.userType() == QMetaType::QString) return value.toString();
    return {};
}

// Hands one request's Response to its handler, once, and goes. A Response
// that `shaped` refuses is not read, and the handler hears nothing.
class ResponseReceiver : public QObject {
    Q_OBJECT
public:
    ResponseReceiver(std::function<void(uint, const QVariantMap &)> handler,
                     std::function<bool(const QDBusMessage &)> shaped, QObject *parent)
        : QObject(parent), handler_(std::move(handler)), shaped_(std::move(shaped)) {}

    // The call failed or was not answered: the handler hears a refusal.
    void refuse() {
        if (!handler_) return;
        // The handler moves to a local and the member is cleared before the call, so a later
        // Response or a second refusal finds nothing to run. deleteLater lets the timer or slot
        // that called here return first.
        auto handler = std::move(handler_);
        handler_ = nullptr;
        deleteLater();
        handler(2, {});
    }

public slots:
    void respond(const QDBusMessage &message) {
        if (!handler_) return;
        // Taken before the shape check, so a misshapen Response also uses up the receiver, and the
        // timeout can no longer report a second failure.
        auto handler = std::move(handler_);
        handler_ = nullptr;
        deleteLater();
        if (!shaped_(message)) return;
        const QVariantList arguments = message.arguments();
        const uint response = arguments[0].toUInt();
        const QVariant value = arguments[1];
        const QVariantMap results =
            value.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(value.value<QDBusArgument>()) : value.toMap();
        handler(response, results);
    }

private:
    std::function<void(uint, const QVariantMap &)> handler_;
    std::function<bool(const QDBusMessage &)> shaped_;
};

// What the user reads: the desktop's own words, in the recorder's form when
// they are a trigger of the shortcuts format.
QString readableTrigger(const QString &described) {
    // "CTRL+ALT+k" parses and is shown in the platform's native form, while "Press CTRL+k" fails
    // at the unknown modifier "PRESS CTRL" and is returned unchanged.
    if (const auto combination = fromPortalTrigger(described))
        return QKeySequence(*combination).toString(QKeySequence::NativeText);
    return described;
}

}  // namespace

PortalGlobalHotkeys::PortalGlobalHotkeys(QDBusConnection bus, QHash<QString, QString> descriptions,
                                         PortalResponseBounds bounds, QObject *parent)
    : GlobalHotkeys(parent), bus_(std::move(bus)), descriptions_(std::move(descriptions)), bounds_(bounds) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    bus_.connect(serviceName, desktopPath, shortcutsInterface, QStringLiteral("Activated"), this,
                 SLOT(activated(QDBusMessage)));
    bus_.connect(serviceName, desktopPath, shortcutsInterface, QStringLiteral("ShortcutsChanged"), this,
                 SLOT(shortcutsChanged(QDBusMessage)));
}

PortalGlobalHotkeys::~PortalGlobalHotkeys() { closeSession(); }

// Asks for the version property of the shortcuts interface, so a proper answer shows that the
// portal has that interface, not merely that it runs.
QDBusMessage PortalGlobalHotkeys::probe() {
    QDBusMessage message = QDBusMessage::createMethodCall(
        serviceName, desktopPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({shortcutsInterface, QStringLiteral("version")});
    return message;
}

QString PortalGlobalHotkeys::trigger(const QString &name) const {
    // Between an unregistration and the queued bind, granted_ can still hold the old text; the
    // check on the registered sequence hides it.
    if (hotkey(name).isEmpty()) return {};
    return granted_.value(name);
}

void PortalGlobalHotkeys::grab(const QString &, QKeyCombination combination) {
    // The desktop's verdict comes after this returns, so a key without a symbol name is refused
    // here, while the caller can still catch it.
    if (portalTrigger(combination).isEmpty())
        throw HotkeyError(HotkeyError::Kind::UnsupportedKey,
                          QStringLiteral("%1 cannot be used as a global hotkey.")
                              .arg(QKeySequence(combination).toString(QKeySequence::NativeText)));
    scheduleBind();
}

void PortalGlobalHotkeys::release(const QString &, QKeyCombination) {
    // The desktop keeps its keys while a recorder listens: it has no way to
    // take one back for a while.
    if (isSuspended()) return;
    scheduleBind();
}

// Several changes in a row (all hotkeys at start) make one bind.
void PortalGlobalHotkeys::scheduleBind() {
    if (bindScheduled_) return;
    bindScheduled_ = true;
    // A zero timer fires once control is back in the event loop: three grabs in a row start one
    // timer, and bind then reads all three. The flag is cleared before bind, so a change made
    // while it runs schedules another.
    QTimer::singleShot(0, this, [this] {
        bindScheduled_ = false;
        bind();
    });
}

void PortalGlobalHotkeys::bind() {
    // Each callback keeps its own copy. If bind 1 still waits for a session when bind 2 raises
    // generation_ to 2, the late answer compares 1 with 2 and is dropped.
    const quint64 generation = ++generation_;
    closeSession();
    granted_.clear();
    bound_ = false;
    emit triggersChanged();
    if (registeredNames().isEmpty()) return;
    const QString sessionToken = QStringLiteral("tessaline_session_%1").arg(QRandomGenerator::global()->generate());
    request(QStringLiteral("CreateSession"), {QVariantMap{{QStringLiteral("session_handle_token"), sessionToken}}},
            bounds_.session, [this, generation](uint response, const QVariantMap &results) {
                const QVariant handle = results.value(QStringLiteral("session_handle"));
                const QString session = pathOf(handle);
                // A handle that is present but yields no path is treated as being of the wrong
                // type; a missing one falls through to the no-session branch below.
                if (response == 0 && handle.isValid() && session.isEmpty()) {
                    misspoke("a session", QString::fromLatin1(handle.typeName()), QStringLiteral("o"));
                    return;
                }
                if (generation != generation_) {
                    // A newer bind runs; this session is nobody's.
                    if (!session.isEmpty())
                        bus_.asyncCall(QDBusMessage::createMethodCall(serviceName, session, sessionInterface,
                                                                      QStringLiteral("Close")));
                    return;
                }
                if (response != 0 || session.isEmpty()) {
                    qCWarning(lcPortal) << "The desktop portal made no shortcuts session; answer" << response;
                    emit refusedByDesktop();
                    return;
                }
                session_ = session;
                bindShortcuts(generation);
            });
}

void PortalGlobalHotkeys::bindShortcuts(quint64 generation) {
    QList<PortalShortcut> shortcuts;
    for (const QString &name : registeredNames()) {
        const QKeySequence sequence = hotkey(name);
        QVariantMap properties{{QStringLiteral("description"), descriptions_.value(name, hotkeyActionName(name))}};
        // Just a wish: the desktop may bind another key, and the trigger shown later comes from
        // its answer, not from this text. Only the first chord of a sequence is sent.
        if (!sequence.isEmpty()) properties.insert(QStringLiteral("preferred_trigger"), portalTrigger(sequence[0]));
        shortcuts.append({hotkeyActionName(name), properties});
    }
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString(), QVariantMap()},
            bounds_.bind, [this, generation](uint response, const QVariantMap &results) {
                if (generation != generation_) return;
                if (response != 0) {
                    // Refused or cancelled: no key is ours.
                    qCWarning(lcPortal) << "The desktop bound no shortcuts; answer" << response;
                    emit refusedByDesktop();
                    return;
                }
                bound_ = true;
                applyShortcuts(results.value(QStringLiteral("shortcuts")));
                // Told even where nothing was granted, nor before.
                if (granted_.isEmpty()) emit triggersChanged();
                listShortcuts(generation);
            });
}

void PortalGlobalHotkeys::listShortcuts(quint64 generation) {
    request(QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(session_)), QVariantMap()},
            bounds_.session, [this, generation](uint response, const QVariantMap &results) {
                // A failed listing is ignored, which leaves in place the grants already taken from
                // the BindShortcuts answer.
                if (generation != generation_ || response != 0) return;
                applyShortcuts(results.value(QStringLiteral("shortcuts")));
            });
}

void PortalGlobalHotkeys::closeSession() {
    if (session_.isEmpty()) return;
    QDBusMessage close =
        QDBusMessage::createMethodCall(serviceName, session_, sessionInterface, QStringLiteral("Close"));
    close.setAutoStartService(false);  // a portal that went took its sessions along
    bus_.asyncCall(close);
    // Clearing the path at once makes activated and shortcutsChanged ignore signals of the old
    // session that are still under way.
    session_.clear();
}

// Sends one portal method and routes its Response to the handler. The last argument must be the
// options map: it is taken off, given the token and put back. The portal builds the request's path
// from the caller's bus name and that token, so the path can be computed ahead: ":1.42" becomes
// "1_42", and the token follows it. The running number keeps two requests of this object apart.
void PortalGlobalHotkeys::request(const QString &method, QVariantList arguments, std::chrono::milliseconds bound,
                                  Handler handler) {
    const QString token = QStringLiteral("tessaline%1_%2").arg(++tokens_).arg(QRandomGenerator::global()->generate());
    QVariantMap options = arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    QString sender = bus_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expected = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);

    // Subscribed before the call, so that no answer comes too early.
    auto *receiver = new ResponseReceiver(
        std::move(handler),
        [this, method](const QDBusMessage &response) {
            return isShaped(response, responseSignature, QStringLiteral("its answer to %1").arg(method));
        },
        this);
    bus_.connect(serviceName, expected, requestInterface, QStringLiteral("Response"), receiver,
                 SLOT(respond(QDBusMessage)));
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName, desktopPath, shortcutsInterface, method);
    message.setArguments(arguments);
    // A child of the receiver, so a Response handled before this reply arrives takes the watcher
    // along, and the lambda cannot run on a deleted receiver.
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, answerBound), receiver);
    connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
            [receiver, expected, method, bound, this](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *call;
                if (reply.isError()) {
                    qCWarning(lcPortal).noquote() << "The desktop portal refused a call:" << reply.error().message();
                    // As the desktop's refusal (the handler deletes the receiver).
                    receiver->refuse();
                    return;
                }
                // An older portal names its own handle.
                const QString handle = reply.value().path();
                if (handle != expected)
                    bus_.connect(serviceName, handle, requestInterface, QStringLiteral("Response"), receiver,
                                 SLOT(respond(QDBusMessage)));
                // A portal that never answers would leave the hotkeys nowhere.
                QTimer::singleShot(bound, receiver, [receiver, method, bound] {
                    // The bound runs from the method's reply, not from the call, and the timer
                    // goes with the receiver once a Response is handled. The log shows whole
                    // seconds: 1500 ms reads as 1.
                    qCWarning(lcPortal).noquote()
                        << "The desktop portal did not answer" << method << "within" << bound.count() / 1000 << "s";
                    receiver->refuse();
                });
            });
}

void PortalGlobalHotkeys::applyShortcuts(const QVariant &value) {
    const std::optional<QList<PortalShortcut>> shortcuts = shortcutsOf(value);
    if (!shortcuts) {
        const QString got = value.canConvert<QDBusArgument>() ? value.value<QDBusArgument>().currentSignature()
                                                              : QString::fromLatin1(value.typeName());
        return misspoke("its shortcuts", got, shortcutsSignature);
    }
    // The list replaces granted_ as a whole, so a hotkey missing from it, or listed with a blank
    // description, loses its trigger.
    QHash<QString, QString> granted;
    for (const PortalShortcut &shortcut : *shortcuts) {
        const QString name = nameOfShortcut(shortcut.id);
        const QString described = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        if (!name.isEmpty() && !described.trimmed().isEmpty()) granted.insert(name, readableTrigger(described));
    }
    if (granted == granted_) return;
    granted_ = granted;
    emit triggersChanged();
}

// Reverses hotkeyActionName by trying it on the registered names, so the id of a hotkey no longer
// registered gives an empty name and its press is dropped.
QString PortalGlobalHotkeys::nameOfShortcut(const QString &id) const {
    for (const QString &name : registeredNames())
        if (hotkeyActionName(name) == id) return name;
    return {};
}

// Passing guarantees the number and types of the top-level arguments, which is what lets callers
// index them directly; values inside variants are checked apart.
bool PortalGlobalHotkeys::isShaped(const QDBusMessage &message, const QString &signature, const QString &what) {
    if (message.signature() == signature) return true;
    misspoke(what, message.signature(), signature);
    return false;
}

// A portal that says what it should not has no say: it refuses, as one that
// does not answer, told once.
void PortalGlobalHotkeys::misspoke(const QString &what, const QString &got, const QString &expected) {
    // std::exchange returns the old flag while setting it: the first misshapen message warns and
    // emits, later ones return here.
    if (std::exchange(misspoke_, true)) return;
    qCWarning(lcPortal).noquote() << QStringLiteral(
                                         "The desktop portal sent %1 as \"%2\" instead of \"%3\"; it is not used.")
                                         .arg(what, got, expected);
    emit refusedByDesktop();
}

void PortalGlobalHotkeys::activated(const QDBusMessage &message) {
    if (!isShaped(message, activatedSignature, QStringLiteral("a press"))) return;
    const QVariantList arguments = message.arguments();
    // With no session open, an unreadable path would equal the empty session_, so emptiness is
    // tested as well.
    if (pathOf(arguments[0]) != session_ || session_.isEmpty()) return;
    const QString name = nameOfShortcut(arguments[1].toString());
    if (!name.isEmpty()) pressedName(name);
}

void PortalGlobalHotkeys::shortcutsChanged(const QDBusMessage &message) {
    if (!isShaped(message, shortcutsChangedSignature, QStringLiteral("a change of shortcuts"))) return;
    const QVariantList arguments = message.arguments();
    if (pathOf(arguments[0]) != session_ || session_.isEmpty()) return;
    applyShortcuts(arguments[1]);
}

}  // namespace tessa::platform

#include "portal_global_hotkeys.moc"
