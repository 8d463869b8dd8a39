#include "platform/hotkeys/kglobalaccel_hotkeys.h"

#include "platform/hotkeys/hotkey_key_codes.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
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

QDBusMessage call(const QDBusConnection &bus, const QString &method, const QVariantList &arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(KGlobalAccelHotkeys::serviceName, objectPath, interfaceName, method);
    message.setArguments(arguments);
    // Never started by us: a service that is not running is no route (where
    // it is installed but KWin is not, it would catch no key).
    message.setAutoStartService(false);
    return bus.call(message, QDBus::Block, 5000);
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
}

KGlobalAccelHotkeys::~KGlobalAccelHotkeys() {
    if (blocked_) releaseKeyboard();
    // The service remembers the keys; it is told the actions are gone.
    for (auto it = keys_.constBegin(); it != keys_.constEnd(); ++it)
        call(bus_, QStringLiteral("setInactive"), {actionId(it.key())});
}

bool KGlobalAccelHotkeys::isRunning(const QDBusConnection &bus) {
    const QDBusConnectionInterface *interface = bus.interface();
    return interface && interface->isServiceRegistered(serviceName).value();
}

QStringList KGlobalAccelHotkeys::actionId(const QString &name) const {
    return {component_, hotkeyActionName(name), componentName_, friendlyNames_.value(name, hotkeyActionName(name))};
}

QList<int> KGlobalAccelHotkeys::setKeys(const QString &name, const QList<int> &keys) {
    const QDBusMessage reply = call(bus_, QStringLiteral("setShortcut"),
                                    {actionId(name), QVariant::fromValue(keys), setPresent | noAutoloading});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCWarning(lcKGlobalAccel).noquote() << "The global-shortcut service did not answer:" << reply.errorMessage();
        throw HotkeyError(HotkeyError::Kind::Unavailable,
                          QStringLiteral("KDE's global-shortcut service did not answer."));
    }
    return qdbus_cast<QList<int>>(reply.arguments().constFirst());
}

void KGlobalAccelHotkeys::grab(const QString &name, QKeyCombination combination) {
    const int key = kglobalaccelKey(combination);
    const QString text = QKeySequence(combination).toString(QKeySequence::NativeText);
    const QDBusMessage registered = call(bus_, QStringLiteral("doRegister"), {actionId(name)});
    if (registered.type() != QDBusMessage::ReplyMessage)
        throw HotkeyError(HotkeyError::Kind::Unavailable,
                          QStringLiteral("KDE's global-shortcut service did not answer."));
    const QList<int> set = setKeys(name, {key});
    if (set.value(0) == key) {
        keys_.insert(name, combination);
        return;
    }
    // Refused: the action goes back to the key it had.
    const auto previous = keys_.constFind(name);
    setKeys(name, previous == keys_.constEnd() ? QList<int>{} : QList<int>{kglobalaccelKey(*previous)});
    throw HotkeyError(HotkeyError::Kind::Taken, QStringLiteral("%1 is already used by another program.").arg(text));
}

void KGlobalAccelHotkeys::release(const QString &name, QKeyCombination combination) {
    const auto it = keys_.constFind(name);
    if (it == keys_.constEnd() || *it != combination) return;  // replaced already
    keys_.erase(it);
    try {
        setKeys(name, {});
    } catch (const HotkeyError &) {
        // Gone with the service.
    }
}

// A recorder must see every key, one of another program's shortcuts too, as
// KDE's own recorders do.
void KGlobalAccelHotkeys::holdKeyboard() {
    blocked_ = true;
    call(bus_, QStringLiteral("blockGlobalShortcuts"), {true});
}

void KGlobalAccelHotkeys::releaseKeyboard() {
    blocked_ = false;
    call(bus_, QStringLiteral("blockGlobalShortcuts"), {false});
}

void KGlobalAccelHotkeys::shortcutPressed(const QString &component, const QString &action, qlonglong) {
    if (component != component_) return;
    for (auto it = keys_.constBegin(); it != keys_.constEnd(); ++it) {
        if (hotkeyActionName(it.key()) == action) {
            pressedName(it.key());
            return;
        }
    }
}

}  // namespace tessa::platform
