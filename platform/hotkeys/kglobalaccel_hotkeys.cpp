#include "platform/hotkeys/kglobalaccel_hotkeys.h"

#include "platform/hotkeys/hotkey_key_codes.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QLoggingCategory>

namespace tessa::platform {
namespace {

Q_LOGGING_CATEGORY(lcKGlobalAccel, "tessaline.hotkeys.kglobalaccel")

const QString objectPath = QStringLiteral("/kglobalaccel");
const QString interfaceName = QStringLiteral("org.kde.KGlobalAccel");
const QString componentInterface = QStringLiteral("org.kde.kglobalaccel.Component");

// setShortcut's flags: the action exists in the running program, and the
// keys given are its keys, not the ones the service remembers.
constexpr uint setPresent = 2;
constexpr uint noAutoloading = 4;

QDBusMessage methodCall(const QString &method, const QVariantList &arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(KGlobalAccelHotkeys::serviceName, objectPath, interfaceName, method);
    message.setArguments(arguments);
    // Never started by us: a service that is not running is no route.
    message.setAutoStartService(false);
    return message;
}

// What the service sends, by D-Bus signature: anything else is read as
// nothing, as a demarshaller of another type crashes.
const QString keysChangedSignature = QStringLiteral("asa(ai)");  // action id, key sequences
const QString keysSignature = QStringLiteral("ai");              // setShortcut's answer

// The first chord of the first of the key sequences the service sends,
// a(ai) (each sequence is its four chords); the message is of that
// signature.
std::optional<QKeyCombination> firstKey(const QVariant &value) {
    if (!value.canConvert<QDBusArgument>()) return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    std::optional<QKeyCombination> first;
    bool seen = false;
    argument.beginArray();
    while (!argument.atEnd()) {
        QList<int> chords;
        argument.beginStructure();
        argument >> chords;
        argument.endStructure();
        if (!std::exchange(seen, true)) first = fromKGlobalAccelKey(chords.value(0));
    }
    argument.endArray();
    return first;
}

}  // namespace

KGlobalAccelHotkeys::KGlobalAccelHotkeys(QDBusConnection bus, QString component, QString componentName,
                                         QHash<QString, QString> friendlyNames, QObject *parent)
    : GlobalHotkeys(parent),
      bus_(std::move(bus)),
      component_(std::move(component)),
      componentName_(std::move(componentName)),
      friendlyNames_(std::move(friendlyNames)) {
    qDBusRegisterMetaType<QList<int>>();
    // Any component path: the argument says whose action it is.
    bus_.connect(serviceName, QString(), componentInterface, QStringLiteral("globalShortcutPressed"), this,
                 SLOT(shortcutPressed(QString, QString, qlonglong)));
    bus_.connect(serviceName, objectPath, interfaceName, QStringLiteral("yourShortcutsChanged"), this,
                 SLOT(shortcutsChanged(QDBusMessage)));
}

KGlobalAccelHotkeys::~KGlobalAccelHotkeys() {
    // Told without waiting for an answer: the service remembers the keys,
    // and is told the actions are gone.
    if (blocked_) bus_.send(methodCall(QStringLiteral("blockGlobalShortcuts"), {false}));
    for (auto it = asked_.constBegin(); it != asked_.constEnd(); ++it)
        bus_.send(methodCall(QStringLiteral("setInactive"), {actionId(it.key())}));
}

QDBusMessage KGlobalAccelHotkeys::probe() { return methodCall(QStringLiteral("allMainComponents"), {}); }

QString KGlobalAccelHotkeys::trigger(const QString &name) const {
    const auto it = granted_.constFind(name);
    return it == granted_.constEnd() ? QString() : QKeySequence(*it).toString(QKeySequence::NativeText);
}

QStringList KGlobalAccelHotkeys::actionId(const QString &name) const {
    return {component_, hotkeyActionName(name), componentName_, friendlyNames_.value(name, hotkeyActionName(name))};
}

void KGlobalAccelHotkeys::call(const QString &method, const QVariantList &arguments,
                               std::function<void(const QDBusMessage &)> answered) {
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(methodCall(method, arguments), answerBound), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method, answered = std::move(answered)](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusMessage reply = finished->reply();
                if (reply.type() != QDBusMessage::ErrorMessage) {
                    if (answered) answered(reply);
                    return;
                }
                qCWarning(lcKGlobalAccel).noquote()
                    << "The global-shortcut service did not answer" << method << reply.errorMessage();
                const QDBusError::ErrorType error = QDBusError(reply).type();
                if (error == QDBusError::NoReply || error == QDBusError::Timeout) emit stoppedAnswering();
            });
}

// A service that says what it should not has no say: it fails as one that
// does not answer, told once.
bool KGlobalAccelHotkeys::isShaped(const QDBusMessage &message, const QString &signature, const char *what) {
    if (message.signature() == signature) return true;
    if (!std::exchange(misspoke_, true)) {
        qCWarning(lcKGlobalAccel).noquote()
            << QStringLiteral("The global-shortcut service sent %1 as \"%2\" instead of \"%3\"; it is not used.")
                   .arg(QLatin1String(what), message.signature(), signature);
        emit stoppedAnswering();
    }
    return false;
}

void KGlobalAccelHotkeys::setKeys(const QString &name, std::optional<QKeyCombination> combination) {
    const quint64 serial = ++asks_;
    askSerial_.insert(name, serial);
    const QList<int> keys = combination ? QList<int>{kglobalaccelKey(*combination)} : QList<int>{};
    call(QStringLiteral("setShortcut"), {actionId(name), QVariant::fromValue(keys), setPresent | noAutoloading},
         [this, name, serial, combination](const QDBusMessage &reply) {
             if (askSerial_.value(name) != serial) return;  // asked again since
             if (!combination) return;
             if (!isShaped(reply, keysSignature, "its answer to a key")) return;
             const QList<int> set = qdbus_cast<QList<int>>(reply.arguments().value(0));
             if (set.value(0) == kglobalaccelKey(*combination)) {
                 granted_.insert(name, *combination);
                 emit triggersChanged();
                 return;
             }
             // Another component holds it: the action goes back to the key
             // it had.
             const auto held = granted_.constFind(name);
             const std::optional<QKeyCombination> previous =
                 held == granted_.constEnd() ? std::nullopt : std::optional<QKeyCombination>(*held);
             if (previous) {
                 asked_.insert(name, *previous);
                 setKeys(name, previous);
             } else {
                 asked_.remove(name);
             }
             refuseLater(name, *combination, previous,
                         QStringLiteral("%1 is already used by another program.")
                             .arg(QKeySequence(*combination).toString(QKeySequence::NativeText)));
         });
}

void KGlobalAccelHotkeys::grab(const QString &name, QKeyCombination combination) {
    asked_.insert(name, combination);
    call(QStringLiteral("doRegister"), {actionId(name)});
    setKeys(name, combination);
}

void KGlobalAccelHotkeys::release(const QString &name, QKeyCombination combination) {
    // While a recorder listens the service's shortcuts are blocked; the keys
    // stay with it.
    if (isSuspended()) return;
    const auto it = asked_.constFind(name);
    if (it == asked_.constEnd() || *it != combination) return;  // replaced already
    asked_.erase(it);
    if (granted_.remove(name) > 0) emit triggersChanged();
    setKeys(name, std::nullopt);
}

// A recorder must see every key, one of another program's shortcuts too, as
// KDE's own recorders do.
void KGlobalAccelHotkeys::holdKeyboard() {
    blocked_ = true;
    call(QStringLiteral("blockGlobalShortcuts"), {true});
}

void KGlobalAccelHotkeys::releaseKeyboard() {
    blocked_ = false;
    call(QStringLiteral("blockGlobalShortcuts"), {false});
    // What was unregistered while the keys stayed with the service goes now.
    const QStringList registered = registeredNames();
    for (const QString &name : asked_.keys()) {
        if (registered.contains(name)) continue;
        asked_.remove(name);
        granted_.remove(name);
        setKeys(name, std::nullopt);
    }
}

void KGlobalAccelHotkeys::shortcutPressed(const QString &component, const QString &action, qlonglong) {
    if (component != component_) return;
    // The service sends presses only of keys it holds for our actions: one
    // of an action asked for counts before the answer that granted its key
    // is taken in, which may come after the press.
    for (auto it = asked_.constBegin(); it != asked_.constEnd(); ++it) {
        if (hotkeyActionName(it.key()) == action) {
            pressedName(it.key());
            return;
        }
    }
}

// The desktop's settings gave one of our actions other keys.
void KGlobalAccelHotkeys::shortcutsChanged(const QDBusMessage &message) {
    if (!isShaped(message, keysChangedSignature, "a change of keys")) return;
    const QVariantList arguments = message.arguments();
    const QStringList id = arguments.value(0).toStringList();
    if (id.value(0) != component_) return;
    QString name;
    for (const QString &hotkey : {quickShortHotkey, openPopUpHotkey, toggleAutoShortHotkey})
        if (hotkeyActionName(hotkey) == id.value(1)) name = hotkey;
    if (name.isEmpty()) return;
    const std::optional<QKeyCombination> combination = firstKey(arguments[1]);
    askSerial_.insert(name, ++asks_);  // an answer still on its way is older
    if (combination) {
        asked_.insert(name, *combination);
        granted_.insert(name, *combination);
    } else {
        asked_.remove(name);
        granted_.remove(name);
    }
    changeFromDesktop(name, combination);
}

}  // namespace tessa::platform
