#include "Tessa_Line/mac_migration_repository.h"

#include "TessalineKit/model/o11y.h"
#include "platform/autostart/memory_login_item.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/hotkeys/hotkey_store.h"
#include "platform/legacy/legacy_data.h"

#include <QJsonObject>
#include <gtest/gtest.h>

using tessa::app::MacMigrationRepository;
using tessa::platform::HotkeyStore;
using tessa::platform::MemoryDefaultsSuite;
using tessa::platform::MemoryLegacyDataSource;
using tessa::platform::MemoryLoginItem;

namespace {

QJsonObject shortcut(int keyCode, int flags) { return {{"carbonKeyCode", keyCode}, {"carbonFlags", flags}}; }

class Diagnostics : public tessa::o11y::Adapter {
public:
    void setUserID(const QString &) override {}
    void logEvent(const QString &category, const QString &message, const std::optional<QVariantMap> &) override {
        events.append(category + ": " + message);
    }
    void logError(const std::exception_ptr &) override { ++errors; }
    QStringList events;
    int errors = 0;
};

class MacMigration : public testing::Test {
protected:
    MacMigration() : store(standard) {
        tessa::setSharedDefaults(&shared);
        tessa::o11y::registerAdapter(diagnostics);
    }
    ~MacMigration() override {
        tessa::o11y::resetForTesting();
        tessa::setSharedDefaults(nullptr);
    }

    MacMigrationRepository repository() { return MacMigrationRepository(legacy, store, loginItem); }

    MemoryDefaultsSuite shared;
    MemoryDefaultsSuite standard;
    HotkeyStore store;
    MemoryLegacyDataSource legacy;
    MemoryLoginItem loginItem;
    std::shared_ptr<Diagnostics> diagnostics = std::make_shared<Diagnostics>();
};

TEST_F(MacMigration, CarriesTheLegacyHotkeysOverOnce) {
    legacy.defaults = {
        {"quickShortShortcut", shortcut(0x09, 0x100 | 0x200)},        // Command-Shift-V
        {"toggleAutoShortShortcut", shortcut(0x28, 0x800 | 0x1000)},  // Option-Control-K
        // No pop-up shortcut: the one recorded here stays.
    };
    store.setShortcut(tessa::platform::openPopUpHotkey, QKeySequence("Ctrl+Alt+P"));

    repository().migrateHotkeys();

    EXPECT_EQ(store.shortcut(tessa::platform::quickShortHotkey), QKeySequence("Ctrl+Shift+V"));
    EXPECT_EQ(store.shortcut(tessa::platform::toggleAutoShortHotkey), QKeySequence("Meta+Alt+K"));
    EXPECT_EQ(store.shortcut(tessa::platform::openPopUpHotkey), QKeySequence("Ctrl+Alt+P"));
    EXPECT_TRUE(shared.boolValue("5.0-HotkeysMigrationState"));

    // A second run only logs, even with the legacy keys still there.
    legacy.defaults["quickShortShortcut"] = shortcut(0x00, 0x100);
    repository().migrateHotkeys();
    EXPECT_EQ(store.shortcut(tessa::platform::quickShortHotkey), QKeySequence("Ctrl+Shift+V"));
    EXPECT_EQ(diagnostics->events,
              (QStringList{"Mac-Migration: Hotkeys migrated", "Mac-Migration: Hotkeys already migrated"}));
}

TEST_F(MacMigration, SkipsShortcutsItCannotRead) {
    legacy.defaults = {
        {"quickShortShortcut", shortcut(0x34, 0x100)},  // a key code without a key here
        {"openPopupShortcut", QJsonObject{{"carbonKeyCode", "nine"}}},
        {"toggleAutoShortShortcut", shortcut(0x7A, 0)},  // F1 alone
    };
    repository().migrateHotkeys();
    EXPECT_FALSE(store.shortcut(tessa::platform::quickShortHotkey));
    EXPECT_FALSE(store.shortcut(tessa::platform::openPopUpHotkey));
    EXPECT_EQ(store.shortcut(tessa::platform::toggleAutoShortHotkey), QKeySequence("F1"));
    EXPECT_TRUE(shared.boolValue("5.0-HotkeysMigrationState"));
}

TEST_F(MacMigration, RegistersTheLoginItemOnceWhenTheLegacyAppStartedAtLogin) {
    const struct {
        const char *what;
        std::optional<bool> helper;
        bool alreadyEnabled;
        std::optional<QString> failure;
        int registrations;
        bool enabled;
        int errors;
    } cases[] = {
        {"started at login", true, false, std::nullopt, 1, true, 0},
        {"already registered: kept as it is", true, true, std::nullopt, 0, true, 0},
        {"did not start at login", false, false, std::nullopt, 0, false, 0},
        {"no choice stored", std::nullopt, false, std::nullopt, 0, false, 0},
        {"registering fails", true, false, QString("read-only folder"), 1, false, 1},
    };
    for (const auto &c : cases) {
        shared.remove("5.0-LaunchAtLoginMigrationState");
        legacy.defaults = {};
        if (c.helper) legacy.defaults["launchTessalineHelper"] = *c.helper;
        MemoryLoginItem item;
        item.setEnabled(c.alreadyEnabled);
        item.setFailure(c.failure);
        diagnostics->errors = 0;
        MacMigrationRepository migration(legacy, store, item);

        migration.migrateLaunchAtLogin();

        EXPECT_EQ(item.registerCount(), c.registrations) << c.what;
        EXPECT_EQ(item.unregisterCount(), 0) << c.what;
        EXPECT_EQ(item.isEnabled(), c.enabled) << c.what;
        EXPECT_EQ(diagnostics->errors, c.errors) << c.what;
        EXPECT_TRUE(shared.boolValue("5.0-LaunchAtLoginMigrationState")) << c.what;

        // Never retried, whatever happened.
        item.setFailure(std::nullopt);
        migration.migrateLaunchAtLogin();
        EXPECT_EQ(item.registerCount(), c.registrations) << c.what;
        EXPECT_EQ(diagnostics->events.last(), "Mac-Migration: Launch at login already migrated") << c.what;
    }
}

}  // namespace
