#include "TessalineKit/services/hotkey_words.h"

#include "TessalineKit/model/localization.h"
#include "platform/hotkeys/global_hotkeys.h"
#include "platform/hotkeys/hotkey_store.h"

#include <QStringList>

namespace tessa {

QString hotkeyRouteText(const platform::GlobalHotkeys &hotkeys) {
    using R = platform::HotkeyRoute;
    if (hotkeys.grantsNoKey()) return localized(QStringLiteral("hotkeys.route.none-granted"));
    const R route = hotkeys.route();
    return localized(route == R::kglobalaccel ? QStringLiteral("hotkeys.route.kglobalaccel")
                     : route == R::portal     ? QStringLiteral("hotkeys.route.portal")
                     : route == R::x11        ? QStringLiteral("hotkeys.route.x11")
                                              : QStringLiteral("hotkeys.route.none"));
}

QString grantedKeysText(const platform::GlobalHotkeys &hotkeys) {
    if (hotkeys.grantsNoKey()) return localized(QStringLiteral("hotkeys.route.none-granted"));
    QStringList keys;
    bool answered = false;
    for (const QString &name : platform::HotkeyStore::names()) {
        if (hotkeys.hotkey(name).isEmpty()) continue;
        const QString trigger = hotkeys.trigger(name);
        // Until the desktop answers, no hotkey has a key of its own.
        answered = answered || !trigger.isEmpty();
        keys << localizedFormat(QStringLiteral("hotkeys.granted.key"),
                                {localized(hotkeyTitleKey(name)),
                                 trigger.isEmpty() ? localized(QStringLiteral("hotkeys.granted.no-key")) : trigger});
    }
    return answered ? localizedFormat(QStringLiteral("hotkeys.granted"), {keys.join(QStringLiteral("; "))}) : QString();
}

QString hotkeyTitleKey(const QString &name) {
    if (name == platform::quickShortHotkey) return QStringLiteral("settings.hotkeys.quick-short");
    if (name == platform::openPopUpHotkey) return QStringLiteral("settings.hotkeys.open-pop-up");
    return QStringLiteral("settings.hotkeys.toggle-auto-short");
}

}  // namespace tessa
