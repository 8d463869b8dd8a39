#pragma once

#include "TessalineKit/container/migration_state.h"

#include <QKeyCombination>
#include <QString>

#include <optional>

namespace tessa::platform {
class HotkeyStore;
class LegacyDataSource;
class LoginItem;
struct LegacyShortcut;
}  // namespace tessa::platform

namespace tessa::app {

// The previous generation's archived shortcut as a key combination of ours:
// Command becomes Ctrl and Control becomes Meta (as Qt maps them on a Mac),
// Option Alt, Shift Shift. None for a key code without a counterpart here.
std::optional<QKeyCombination> keyCombination(const platform::LegacyShortcut &shortcut);

// Carries two settings of the previous product generation over, each once:
// its three global hotkeys and its launch-at-login choice. Each step sets its
// flag in the shared suite when it has run, also after a failure, so it is
// never retried.
class MacMigrationRepository {
public:
    // Legacy keys of the archived shortcuts and the login-item choice.
    static constexpr char quickShortShortcutKey[] = "quickShortShortcut";
    static constexpr char openPopupShortcutKey[] = "openPopupShortcut";
    static constexpr char toggleAutoShortShortcutKey[] = "toggleAutoShortShortcut";
    static constexpr char launchHelperKey[] = "launchTessalineHelper";

    // Everything passed must outlive the repository.
    MacMigrationRepository(const platform::LegacyDataSource &legacyData, platform::HotkeyStore &hotkeyStore,
                           platform::LoginItem &loginItem);

    // Stores each legacy shortcut that can be read as the combination of its
    // hotkey; one that is missing or unreadable leaves that hotkey as it is.
    void migrateHotkeys();
    // Registers the login item when the previous generation started at
    // login; a failure goes to the diagnostics.
    void migrateLaunchAtLogin();

    UserDefaultStorage<bool> hotkeysMigrationState{migration_keys::hotkeys};
    UserDefaultStorage<bool> launchAtLoginMigrationState{migration_keys::launchAtLogin};

private:
    const platform::LegacyDataSource &legacyData_;
    platform::HotkeyStore &hotkeyStore_;
    platform::LoginItem &loginItem_;
};

}  // namespace tessa::app
