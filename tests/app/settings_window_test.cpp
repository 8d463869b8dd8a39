// The settings window as the app makes it: placed and sized, opened on the
// tab asked for, switched and brought forward by a second request, kept with
// its panes' state when closed; its switches reach the app at once (the
// shortener's settings, the autostart entry); the general, integrations and
// affiliate panes show the account section and the two lists over models
// made once. With TESSALINE_GALLERY_DIR set the whole window renders on each
// tab, light and dark.
#include "Tessa_Line/launch_at_login.h"
#include "Tessa_Line/windows/window_manager.h"
#include "TessalineKit/navigation/navigation.h"

#include "app/app_test_container.h"

#include "TessalineKit/container/repository_stubs.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"
#include "TessalineUIKit/account/account_credentials_view_model.h"
#include "TessalineUIKit/account/account_settings_view_model.h"
#include "TessalineUIKit/affiliate/affiliate_accounts_list_view_model.h"
#include "TessalineUIKit/integrations/integrations_list_view_model.h"
#include "TessalineUIKit/settings/about_settings_model.h"
#include "TessalineUIKit/settings/auto_short_settings_model.h"
#include "TessalineUIKit/settings/general_settings_model.h"
#include "TessalineUIKit/settings/hotkey_recorder_model.h"
#include "TessalineUIKit/settings/settings_window_model.h"
#include "platform/autostart/xdg_autostart_login_item.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/hotkeys/hotkey_store.h"
#include "platform/hotkeys/memory_global_hotkeys.h"
#include "support/message_trap.h"
#include "support/shows_whole.h"
#include "support/sync_wait.h"
#include "uikit/assistive_tools.h"
#include "uikit/integrations/integrations_fixture.h"
#include "uikit/screen_harness.h"

#include <QAccessible>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tessa::test {
namespace {

namespace LaunchAtLogin = app::LaunchAtLogin;
using app::WindowKind;
using app::WindowManager;

Account signedIn() {
    return Account("user-1", "ada@example.com", QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC), QString("Ada"),
                   QString("Lovelace"));
}

class SettingsWindow : public ::testing::Test {
protected:
    app::WindowLayerContext makeContext() {
        container.setAppStores(
            {&defaults, &hotkeys, &store, &LaunchAtLogin::Observable::shared(), [this] { ++reloads; }, &clock});
        return {container, {}};
    }
    Navigation &navigation() { return container.navigation(); }
    // The window's own model of type `Model`, made by the window or a pane.
    template <typename Model> Model *model() const {
        QWindow *window = windows.window(WindowKind::settings);
        if (!window) return nullptr;
        if (auto *own = window->findChild<Model *>()) return own;
        for (QQuickItem *item : all(nullptr))
            if (auto *made = item->findChild<Model *>(QString(), Qt::FindDirectChildrenOnly)) return made;
        return nullptr;
    }
    ~SettingsWindow() override {
        LaunchAtLogin::setLoginItem(nullptr);
        Analytics::resetForTesting();
    }
    // Active, and the keys placed in the pane its presentation gave them to.
    bool active(QWindow *window) const {
        return waitUntil([&] {
            QQuickItem *view = find("settingsWindowView");
            return window->isActive() && (!view || !view->property("placingFocus").toBool());
        });
    }
    // Every item named `name` (any, for null) in the settings window's
    // visual tree.
    QList<QQuickItem *> all(const char *name) const {
        QList<QQuickItem *> out;
        auto *window = qobject_cast<QQuickWindow *>(windows.window(WindowKind::settings));
        if (!window) return out;
        QList<QQuickItem *> pending{window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeFirst();
            if (!name || item->objectName() == QLatin1String(name)) out << item;
            pending << item->childItems();
        }
        return out;
    }
    QQuickItem *find(const char *name) const { return all(name).value(0); }
    QList<QQuickItem *> visibleAll(const char *name) const {
        QList<QQuickItem *> out;
        for (QQuickItem *item : all(name))
            if (item->isVisible()) out << item;
        return out;
    }
    // Return on the shown pane's add button (the last one shown: the list's
    // own), as a keyboard user opens its sheet.
    void pressAddByKeys(QQuickWindow *settings) const {
        const QList<QQuickItem *> shown = visibleAll("addButton");
        QQuickItem *add = shown.isEmpty() ? nullptr : shown.last();
        ASSERT_NE(add, nullptr);
        add->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(settings, Qt::Key_Return);
    }

    MessageTrap trap;
    TestContainer c;
    // The stores of the account section and the two list panes.
    IntegrationsFixture lists;
    std::shared_ptr<AuthRepositoryStub> auth = std::make_shared<AuthRepositoryStub>();
    DependencyContainer container{auth,         nullptr,     c.domains,          c.links,
                                  c.pasteboard, c.validator, lists.integrations, lists.affiliates,
                                  c.migration,  c.refresh};
    FakeClock clock;
    platform::MemoryDefaultsSuite defaults;
    platform::MemoryGlobalHotkeys hotkeys;
    platform::HotkeyStore store{defaults};
    int reloads = 0;
    WindowManager windows{makeContext()};
};

TEST_F(SettingsWindow, OpensSizedOnTheAskedTabAndASecondRequestSwitchesAndBringsItForward) {
    auto analytics = std::make_shared<RecordingAnalytics>();
    Analytics::registerAdapter(analytics);
    emit navigation().showSettings(PreferencesTab::AutoShort);
    QWindow *settings = windows.window(WindowKind::settings);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(active(settings));
    EXPECT_EQ(settings->size(), QSize(612, 650));
    EXPECT_EQ(settings->minimumSize(), QSize(612, 429));
    // No higher than its screen.
    ASSERT_TRUE(tessa::test::waitUntil([&] { return settings->isExposed(); }));
    const QSize room = settings->screen()->availableGeometry().size().shrunkBy(settings->frameMargins());
    EXPECT_EQ(settings->maximumSize(), QSize(612, 864).boundedTo(room));
    // The chosen tab names the window, and so its frame for screen readers.
    EXPECT_EQ(settings->title(), localized("settings-tab.auto-short"));
    ASSERT_NE(find("panes"), nullptr);
    ASSERT_NE(find("autoShortPane"), nullptr);
    EXPECT_EQ(find("panes")->property("currentIndex").toInt(), 3);
    EXPECT_TRUE(find("autoShortPane")->isVisible());

    // Another window comes to the front; the next request switches the tab
    // of the same window and brings it forward.
    emit navigation().showHistory(std::nullopt);
    EXPECT_TRUE(active(windows.window(WindowKind::history)));
    emit navigation().showAbout();
    EXPECT_EQ(windows.window(WindowKind::settings), settings);
    EXPECT_TRUE(active(settings));
    EXPECT_EQ(find("panes")->property("currentIndex").toInt(), 6);
    EXPECT_TRUE(find("aboutPane")->isVisible());
    EXPECT_FALSE(find("autoShortPane")->isVisible());
    emit navigation().showSettings(PreferencesTab::Hotkeys);
    EXPECT_EQ(find("panes")->property("currentIndex").toInt(), 4);
    EXPECT_EQ(settings->title(), localized("settings-tab.hotkeys"));
    EXPECT_EQ(analytics->events, (QStringList{"open_settings", "open_settings"}));

    // A tab button switches too.
    QQuickItem *tab = find("tab0");
    ASSERT_NE(tab, nullptr);
    QTest::mouseClick(settings, Qt::LeftButton, {}, tab->mapToScene({tab->width() / 2, tab->height() / 2}).toPoint());
    EXPECT_EQ(model<ui::SettingsWindowModel>()->selectedIndex(), 0);
    EXPECT_TRUE(find("generalPane")->isVisible());
}

TEST_F(SettingsWindow, PanesKeepTheirStateWhenTheWindowClosesAndOpensAgain) {
    defaults.setStringList("autoShortBlacklist", {"a.example", "b.example"});
    emit navigation().showSettings(PreferencesTab::AutoShort);
    QWindow *settings = windows.window(WindowKind::settings);
    QQuickItem *pane = find("autoShortPane");
    ui::ListEditingModel *list = model<ui::AutoShortSettingsModel>()->listModel();
    // A row cleared in the middle stays on screen (only the store drops it).
    list->setValue(0, QString());
    ASSERT_EQ(visibleAll("hostField").size(), 3);
    ui::HotkeyRecorderModel *recorder = model<ui::HotkeysSettingsModel>()->recorder(platform::quickShortHotkey);
    recorder->startRecording();

    settings->close();
    EXPECT_FALSE(recorder->isRecording()) << "closing stops a recorder, so the hotkeys are grabbed again";
    EXPECT_FALSE(hotkeys.isSuspended());
    emit navigation().showSettings(PreferencesTab::General);
    emit navigation().showSettings(PreferencesTab::AutoShort);
    EXPECT_EQ(windows.window(WindowKind::settings), settings);
    EXPECT_EQ(find("autoShortPane"), pane);
    EXPECT_EQ(model<ui::AutoShortSettingsModel>()->listModel(), list);
    const QList<QQuickItem *> rows = visibleAll("hostField");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->property("text").toString(), QString());
    EXPECT_EQ(rows[1]->property("text").toString(), "b.example");
}

TEST_F(SettingsWindow, TheSwitchesTakeEffectAtOnce) {
    emit navigation().showSettings(PreferencesTab::AutoShort);
    model<ui::AutoShortSettingsModel>()->setAutoShortEnabled(true);
    EXPECT_EQ(reloads, 1) << "the shortener reads its settings again";
    model<ui::GeneralSettingsModel>()->setRightClickToShorten(true);
    EXPECT_TRUE(defaults.boolValue("rightClickToShorten")) << "the tray reads it on its next click";
}

TEST_F(SettingsWindow, LaunchAtLoginWritesAndRemovesTheAutostartEntryThatMarksALoginStart) {
    platform::XdgAutostartLoginItem item(QString::fromLatin1(LaunchAtLogin::appID), "Tessa Line", "/usr/bin/tessaline",
                                         {QString::fromLatin1(LaunchAtLogin::launchedAtLoginArgument)});
    LaunchAtLogin::setLoginItem(&item);
    emit navigation().showSettings(PreferencesTab::General);
    ui::GeneralSettingsModel *general = model<ui::GeneralSettingsModel>();
    EXPECT_FALSE(general->launchAtLogin());

    general->setLaunchAtLogin(true);
    EXPECT_TRUE(general->launchAtLogin());
    QFile entry(item.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString contents = QString::fromUtf8(entry.readAll());
    entry.close();
    EXPECT_TRUE(contents.contains("\nExec=\"/usr/bin/tessaline\" \"--launched-at-login\"\n")) << contents.toStdString();
    EXPECT_TRUE(find("launchAtLoginSwitch")->property("checked").toBool());

    general->setLaunchAtLogin(false);
    EXPECT_FALSE(QFile::exists(item.entryPath()));
    EXPECT_FALSE(find("launchAtLoginSwitch")->property("checked").toBool());

    EXPECT_TRUE(LaunchAtLogin::wasLaunchedAtLogin({"--launched-at-login"}));
    EXPECT_FALSE(LaunchAtLogin::wasLaunchedAtLogin(QStringList()));
    EXPECT_FALSE(LaunchAtLogin::wasLaunchedAtLogin({"tessa-line://open"}));
}

TEST_F(SettingsWindow, EachPaneShowsItsScreenOverModelsMadeOnce) {
    lists.integrations->store({std::make_shared<FakeConfiguration>("tinycc-1", "tinycc", "someone")});
    lists.affiliates->store({AffiliateAccount(AffiliateMerchant::ebay, true, QString("Shop"), "camp", std::nullopt)});
    emit navigation().showSettings(PreferencesTab::General);
    QWindow *settings = windows.window(WindowKind::settings);
    ASSERT_NE(settings, nullptr);
    settleEvents();
    ASSERT_EQ(visibleAll("loggedOutView").size(), 1) << "the account section, signed out";
    auth->setAccount(signedIn());
    ASSERT_EQ(visibleAll("email").size(), 1);
    EXPECT_EQ(visibleAll("email").first()->property("text").toString(), "ada@example.com");

    emit navigation().showSettings(PreferencesTab::Integrations);
    settleEvents();
    EXPECT_EQ(visibleAll("configurationRow").size(), 1) << "the connected services";
    emit navigation().showSettings(PreferencesTab::Affiliate);
    settleEvents();
    EXPECT_EQ(visibleAll("accountRow").size(), 1) << "the affiliate accounts";
    EXPECT_EQ(visibleAll("configurationRow").size(), 0);

    // Closed and opened again: the same models, still following their stores.
    ui::AccountSettingsViewModel *account = model<ui::AccountSettingsViewModel>();
    ui::IntegrationsListViewModel *integrations = model<ui::IntegrationsListViewModel>();
    ui::AffiliateAccountsListViewModel *affiliates = model<ui::AffiliateAccountsListViewModel>();
    ASSERT_NE(account, nullptr);
    ASSERT_NE(integrations, nullptr);
    ASSERT_NE(affiliates, nullptr);
    settings->close();
    emit navigation().showSettings(PreferencesTab::Integrations);
    EXPECT_EQ(model<ui::AccountSettingsViewModel>(), account);
    EXPECT_EQ(model<ui::IntegrationsListViewModel>(), integrations);
    EXPECT_EQ(model<ui::AffiliateAccountsListViewModel>(), affiliates);
    lists.integrations->store({});
    settleEvents();
    EXPECT_EQ(visibleAll("configurationRow").size(), 0);
    // An empty list shows only its add button, no placeholder.
    EXPECT_EQ(visibleAll("emptyText").size(), 0);
    EXPECT_FALSE(visibleAll("addButton").isEmpty());
}

TEST_F(SettingsWindow, EscapeInTheSignInSheetClosesTheSheetNotTheWindow) {
    emit navigation().showSettings(PreferencesTab::General);
    QWindow *settings = windows.window(WindowKind::settings);
    ASSERT_TRUE(active(settings));
    QQuickItem *signIn = find("signInButton");
    ASSERT_NE(signIn, nullptr);
    QTest::mouseClick(settings, Qt::LeftButton, {},
                      signIn->mapToScene({signIn->width() / 2, signIn->height() / 2}).toPoint());
    ASSERT_TRUE(model<ui::AccountSettingsViewModel>()->isCredentialsPresented());
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *email = find("emailField");
        return email && email->property("input").value<QQuickItem *>()->hasActiveFocus();
    }));
    QTest::keyClick(settings, Qt::Key_Escape);
    EXPECT_FALSE(model<ui::AccountSettingsViewModel>()->isCredentialsPresented());
    EXPECT_TRUE(settings->isVisible());
    QTest::keyClick(settings, Qt::Key_Escape);
    EXPECT_FALSE(settings->isVisible()) << "without a sheet, Escape closes the window";
}

// The sign-in sheet opens with the keys in its first field, the e-mail
// address: the first letters typed are not lost.
TEST_F(SettingsWindow, TheSignInSheetTakesTheKeysInItsFirstField) {
    emit navigation().showSettings(PreferencesTab::General);
    QWindow *settings = windows.window(WindowKind::settings);
    ASSERT_TRUE(active(settings));
    QQuickItem *signIn = find("signInButton");
    ASSERT_NE(signIn, nullptr);
    signIn->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(settings, Qt::Key_Space);
    ASSERT_TRUE(model<ui::AccountSettingsViewModel>()->isCredentialsPresented());
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *email = find("emailField");
        return email && email->property("input").value<QQuickItem *>()->hasActiveFocus();
    }));
    for (const char typed : {'a', 'd', 'a'}) QTest::keyClick(settings, typed);
    EXPECT_EQ(model<ui::AccountSettingsViewModel>()->credentialsModel()->email(), "ada");
}

// Return presses a tab as Space does; Ctrl+W closes the window.
TEST_F(SettingsWindow, TheTabsTakeReturnAndCtrlWClosesTheWindow) {
    emit navigation().showSettings(PreferencesTab::General);
    auto *settings = qobject_cast<QQuickWindow *>(windows.window(WindowKind::settings));
    ASSERT_TRUE(active(settings));
    auto *tabs = model<ui::SettingsWindowModel>();
    ASSERT_NE(tabs, nullptr);
    QQuickItem *hotkeysTab = find("tab4");
    ASSERT_NE(hotkeysTab, nullptr);
    hotkeysTab->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(settings, Qt::Key_Return);
    EXPECT_EQ(tabs->selectedIndex(), 4);
    find("tab2")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(settings, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(tabs->selectedIndex(), 2);

    QTest::keyClick(settings, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(settings->isVisible());
}

// Without a tray the settings may be the only window: Ctrl+Q quits from it.
TEST_F(SettingsWindow, CtrlQQuits) {
    QSignalSpy quit(&navigation(), &Navigation::quit);
    emit navigation().showSettings(PreferencesTab::General);
    auto *settings = qobject_cast<QQuickWindow *>(windows.window(WindowKind::settings));
    ASSERT_TRUE(active(settings));
    find("tab2")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(settings, Qt::Key_Q, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(quit.size(), 1);
}

// Whether the window's keys rest on a control of the selected pane, which
// Tab would leave for the next one of the pane, not on the tab bar or on
// nothing.
bool paneHoldsTheKeys(QQuickWindow *window) {
    QQuickItem *focused = window->activeFocusItem();
    if (!focused || !focused->activeFocusOnTab() || !focused->isVisible()) return false;
    for (QQuickItem *i = focused; i; i = i->parentItem())
        if (i->objectName() == QLatin1String("panes")) return true;
    return false;
}

// Opened on a tab, from the introduction's rows or About as from anywhere,
// the window gives the keys to that pane's first control; so does a second
// request that switches the tab while the keys are on the tab bar.
TEST_F(SettingsWindow, OpensWithTheKeysOnThePanesFirstControl) {
    for (const PreferencesTab tab : {PreferencesTab::CustomDomains, PreferencesTab::General,
                                     PreferencesTab::Integrations, PreferencesTab::About}) {
        SCOPED_TRACE(int(tab));
        emit navigation().showSettings(tab);
        auto *settings = qobject_cast<QQuickWindow *>(windows.window(WindowKind::settings));
        ASSERT_TRUE(active(settings));
        EXPECT_TRUE(waitUntil([&] { return paneHoldsTheKeys(settings); }))
            << (settings->activeFocusItem() ? settings->activeFocusItem()->metaObject()->className() : "nothing");
        find("tab0")->forceActiveFocus(Qt::TabFocusReason);
    }
}

// Whatever held the keys when the window last showed (a control of another
// pane, now hidden, where Return would still press it), each presentation
// gives them to the shown pane's first control: closed and opened again on
// another tab, and switched while open.
TEST_F(SettingsWindow, EachPresentationGivesTheKeysToTheShownPanesFirstControl) {
    auth->setAccount(signedIn());
    struct Case {
        const char *name;
        PreferencesTab leftOnTab;
        const char *leftOn;  // prefix of the control's objectName
        PreferencesTab then;
        bool closed;
    };
    const Case cases[] = {
        {"the recorder, then Add your domain", PreferencesTab::Hotkeys, "recorder-", PreferencesTab::CustomDomains,
         true},
        {"Visit website, then the general tab", PreferencesTab::About, "websiteButton", PreferencesTab::General, true},
        {"Manage account, then About", PreferencesTab::General, "manageAccountButton", PreferencesTab::About, true},
        {"Start at login, then the hotkeys", PreferencesTab::General, "launchAtLoginSwitch", PreferencesTab::Hotkeys,
         true},
        {"the recorder, switched while open", PreferencesTab::Hotkeys, "recorder-", PreferencesTab::Integrations,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        emit navigation().showSettings(c.leftOnTab);
        auto *settings = qobject_cast<QQuickWindow *>(windows.window(WindowKind::settings));
        ASSERT_TRUE(active(settings));
        ASSERT_TRUE(waitUntil([&] { return paneHoldsTheKeys(settings); }));
        QQuickItem *control = nullptr;
        for (QQuickItem *item : visibleAll(nullptr))
            if (item->objectName().startsWith(QLatin1String(c.leftOn)) && item->activeFocusOnTab()) control = item;
        ASSERT_NE(control, nullptr);
        control->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasActiveFocus());
        if (c.closed) settings->close();
        emit navigation().showSettings(c.then);
        ASSERT_TRUE(active(settings));
        EXPECT_TRUE(waitUntil([&] { return paneHoldsTheKeys(settings) && !control->hasActiveFocus(); }))
            << (settings->activeFocusItem() ? settings->activeFocusItem()->objectName().toStdString() : "nothing");
        QQuickItem *focused = settings->activeFocusItem();
        EXPECT_TRUE(focused && focused->isVisible());
    }

    // Return acts on what shows (Add your domain), never on the hidden
    // recorder: no recording starts, the hotkeys stay grabbed.
    emit navigation().showSettings(PreferencesTab::Hotkeys);
    auto *settings = qobject_cast<QQuickWindow *>(windows.window(WindowKind::settings));
    ASSERT_TRUE(waitUntil([&] { return paneHoldsTheKeys(settings); }));
    QQuickItem *recorder = nullptr;
    for (QQuickItem *item : visibleAll(nullptr))
        if (item->objectName().startsWith(QLatin1String("recorder-"))) recorder = item;
    ASSERT_NE(recorder, nullptr);
    recorder->forceActiveFocus(Qt::TabFocusReason);
    settings->close();
    emit navigation().showSettings(PreferencesTab::CustomDomains);
    ASSERT_TRUE(waitUntil([&] { return paneHoldsTheKeys(settings); }));
    QTest::keyClick(settings, Qt::Key_Return);
    EXPECT_FALSE(model<ui::HotkeysSettingsModel>()->recorder(platform::quickShortHotkey)->isRecording());
    EXPECT_FALSE(hotkeys.isSuspended());
}

// A tab asked for from outside (the panel's About) while a sheet of the
// shown pane is open: the sheet ends, as with Escape, and the new pane has
// the keys; a sheet never lies over another tab's pane.
TEST_F(SettingsWindow, ATabAskedForFromOutsideEndsTheSheetOfThePaneThatGoes) {
    emit navigation().showSettings(PreferencesTab::Integrations);
    auto *settings = qobject_cast<QQuickWindow *>(windows.window(WindowKind::settings));
    ASSERT_TRUE(active(settings));
    ASSERT_NO_FATAL_FAILURE(pressAddByKeys(settings));
    auto *integrations = model<ui::IntegrationsListViewModel>();
    ASSERT_NE(integrations, nullptr);
    ASSERT_TRUE(integrations->isSetupFlowVisible());
    ASSERT_TRUE(waitUntil([&] { return !visibleAll("integrationChoice").isEmpty(); }));

    emit navigation().showSettings(PreferencesTab::About);
    EXPECT_FALSE(integrations->isSetupFlowVisible());
    EXPECT_TRUE(waitUntil([&] { return visibleAll("integrationChoice").isEmpty(); })) << "the picker stays";
    EXPECT_TRUE(waitUntil([&] { return paneHoldsTheKeys(settings); }))
        << (settings->activeFocusItem() ? settings->activeFocusItem()->objectName().toStdString() : "nothing");
    // The same tab asked for again leaves an open sheet be.
    emit navigation().showSettings(PreferencesTab::Integrations);
    ASSERT_TRUE(waitUntil([&] { return paneHoldsTheKeys(settings); }));
    ASSERT_NO_FATAL_FAILURE(pressAddByKeys(settings));
    ASSERT_TRUE(waitUntil([&] { return !visibleAll("integrationChoice").isEmpty(); }));
    emit navigation().showSettings(PreferencesTab::Integrations);
    QCoreApplication::processEvents();
    EXPECT_TRUE(integrations->isSetupFlowVisible());
    EXPECT_FALSE(visibleAll("integrationChoice").isEmpty());
}

// Run also on 1280x800 and 1366x768 at 150 % and 200 % (tests/CMakeLists.txt):
// the picker of the product's ten services opens with its title whole, and a
// POST service's form, taller than the window, keeps Cancel and Add whole
// under the part that scrolls, before any Tab.
TEST_F(SettingsWindow, TheIntegrationSheetsShowTheirTitleAndActionsWholeOnAScaledScreen) {
    QList<IntegrationPtr> offered{lists.bitly, lists.tinycc, lists.isgd};
    for (const char *id : {"rebrandly", "tinyurl", "vgd", "weibo", "tinycc-com", "tessaline"})
        offered << std::make_shared<FakeIntegration>(id, IntegrationConfigurationType::none());
    offered << lists.custom;
    lists.integrations->setSupportedIntegrations(offered);
    emit navigation().showSettings(PreferencesTab::Integrations);
    auto *settings = qobject_cast<QQuickWindow *>(windows.window(WindowKind::settings));
    ASSERT_TRUE(active(settings));
    ASSERT_NO_FATAL_FAILURE(pressAddByKeys(settings));
    ASSERT_TRUE(waitUntil([&] { return visibleAll("integrationChoice").size() == offered.size(); }));
    EXPECT_TRUE(waitUntil([&] { return showsWhole(visibleAll("pickerTitle").value(0)); }));
    EXPECT_TRUE(waitUntil([&] { return showsWhole(visibleAll("pickerCancelButton").value(0)); }));
    const auto grab = [&](const QString &name) {
        if (const QString dir = qEnvironmentVariable("TESSALINE_GALLERY_DIR"); !dir.isEmpty())
            settings->grabWindow().save(
                QStringLiteral("%1/%2-at-%3.png").arg(dir, name, QString::number(settings->devicePixelRatio())));
    };
    grab("integrations-picker");

    // The custom service, the last, by the keyboard.
    QQuickItem *custom = visibleAll("integrationChoice").last();
    custom->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(settings, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !visibleAll("methodPicker").isEmpty(); }));
    QQuickItem *post = nullptr;
    for (QQuickItem *segment : visibleAll("segment"))
        if (segment->property("text").toString() == "POST") post = segment;
    ASSERT_NE(post, nullptr);
    post->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(settings, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !visibleAll("contentTypePicker").isEmpty(); }));
    // Back at the top, as the form opened, with the keys in its first field.
    visibleAll("endpointField").value(0)->property("input").value<QQuickItem *>()->forceActiveFocus(Qt::TabFocusReason);
    for (const char *name : {"cancelButton", "addButton"}) {
        SCOPED_TRACE(name);
        QQuickItem *button = nullptr;
        for (QQuickItem *item : visibleAll(name))
            if (inPopup(item)) button = item;
        EXPECT_TRUE(waitUntil([&] { return showsWhole(button); }));
    }
    grab("custom-service-post");
}

// The tab bar is one Tab stop, the selected tab: Left and Right move along
// it (no further than its ends), and Tab goes on into the pane. Ctrl+Tab and
// Ctrl+Page Down show the next tab, Ctrl+Shift+Tab and Ctrl+Page Up the one
// before, round the ends, with the keys in the new pane.
TEST_F(SettingsWindow, TheTabBarIsOneStopAndTheArrowsAndCtrlTabMoveAlongIt) {
    emit navigation().showSettings(PreferencesTab::General);
    auto *settings = qobject_cast<QQuickWindow *>(windows.window(WindowKind::settings));
    ASSERT_TRUE(active(settings));
    auto *tabs = model<ui::SettingsWindowModel>();
    ASSERT_TRUE(waitUntil([&] { return paneHoldsTheKeys(settings); }));
    const auto onTab = [&](int index) {
        return settings->activeFocusItem() == find(qPrintable(QString("tab%1").arg(index)));
    };

    // Back from the pane's first control: the selected tab, then no other.
    QTest::keyClick(settings, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(onTab(0));
    QTest::keyClick(settings, Qt::Key_Tab);
    EXPECT_TRUE(paneHoldsTheKeys(settings)) << "Tab leaves the tab bar for the pane";
    QTest::keyClick(settings, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(onTab(0));

    QTest::keyClick(settings, Qt::Key_Left);
    EXPECT_EQ(tabs->selectedIndex(), 0) << "no further than the first";
    QTest::keyClick(settings, Qt::Key_Right);
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_TRUE(onTab(1));
    QTest::keyClick(settings, Qt::Key_Right);
    EXPECT_EQ(tabs->selectedIndex(), 2);
    QTest::keyClick(settings, Qt::Key_Left);
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_TRUE(onTab(1));
    QTest::keyClick(settings, Qt::Key_Tab);
    EXPECT_TRUE(paneHoldsTheKeys(settings));

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int then;
    } steps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 2},
        {Qt::Key_PageDown, Qt::ControlModifier, 3},
        {Qt::Key_PageUp, Qt::ControlModifier, 2},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {Qt::Key_PageUp, Qt::ControlModifier, 6},
        {Qt::Key_Tab, Qt::ControlModifier, 0},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.then);
        QTest::keyClick(settings, step.key, step.modifiers);
        EXPECT_EQ(tabs->selectedIndex(), step.then);
        EXPECT_TRUE(waitUntil([&] { return paneHoldsTheKeys(settings); }));
    }
    // From the tab bar the keys stay on the tabs.
    QTest::keyClick(settings, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(onTab(0));
    QTest::keyClick(settings, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_TRUE(waitUntil([&] { return onTab(1); }));

    // Keys taken back to the tab bar while the new pane is still being
    // given them stay there once it has shown.
    QTest::keyClick(settings, Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return paneHoldsTheKeys(settings); }));
    QQuickItem *view = find("settingsWindowView");
    ASSERT_NE(view, nullptr);
    QTest::keyClick(settings, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(settings, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(onTab(2));
    ASSERT_TRUE(waitUntil([&] { return !view->property("placingFocus").toBool(); }));
    EXPECT_TRUE(onTab(2));
}

// A tab shown by an assistive tool's Press (which moves no focus) or by a
// click, while the keys are on General's "Start at login": they leave the
// pane that hides for the shown one (or the tab clicked), as with Ctrl+Tab,
// so Space then changes no setting of a pane nobody sees.
TEST_F(SettingsWindow, ATabPressedOrClickedTakesTheKeysOffThePaneThatHides) {
    platform::XdgAutostartLoginItem entry(QString::fromLatin1(LaunchAtLogin::appID), "Tessa Line", "/usr/bin/tessaline",
                                          {QString::fromLatin1(LaunchAtLogin::launchedAtLoginArgument)});
    LaunchAtLogin::setLoginItem(&entry);
    AssistiveTools tools;
    for (const bool byPress : {true, false}) {
        SCOPED_TRACE(byPress ? "pressed by an assistive tool" : "clicked");
        emit navigation().showSettings(PreferencesTab::General);
        auto *settings = qobject_cast<QQuickWindow *>(windows.window(WindowKind::settings));
        ASSERT_TRUE(active(settings));
        ASSERT_TRUE(waitUntil([&] { return paneHoldsTheKeys(settings); }));
        ASSERT_FALSE(model<ui::GeneralSettingsModel>()->launchAtLogin());
        QQuickItem *launchAtLogin = find("launchAtLoginSwitch");
        ASSERT_NE(launchAtLogin, nullptr);
        launchAtLogin->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(launchAtLogin->hasActiveFocus());

        auto *tabs = model<ui::SettingsWindowModel>();
        const int hotkeys = tabs->indexOf(PreferencesTab::Hotkeys);
        QQuickItem *tab = find(qPrintable(QString("tab%1").arg(hotkeys)));
        ASSERT_NE(tab, nullptr);
        if (byPress) {
            ASSERT_TRUE(AssistiveTools::act(tab, QAccessibleActionInterface::pressAction()));
        } else {
            QTest::mouseClick(settings, Qt::LeftButton, {},
                              tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2)).toPoint());
        }
        ASSERT_EQ(tabs->selectedIndex(), hotkeys);
        ASSERT_TRUE(active(settings));
        EXPECT_TRUE(waitUntil([&] { return !launchAtLogin->hasActiveFocus(); }));
        QQuickItem *focused = settings->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(focused->isVisible()) << focused->objectName().toStdString();
        EXPECT_TRUE(byPress ? paneHoldsTheKeys(settings) : focused == tab) << focused->objectName().toStdString();

        QTest::keyClick(settings, Qt::Key_Space);
        EXPECT_FALSE(model<ui::GeneralSettingsModel>()->launchAtLogin());
        EXPECT_FALSE(QFile::exists(entry.entryPath())) << "the hidden switch wrote the autostart entry";
        QTest::keyClick(settings, Qt::Key_Escape);
        settings->close();
    }
}

// With the keys on the tab bar, a tab shown by an assistive tool's Press
// takes them along as Ctrl+Tab does: the shown tab has them, the tree says
// so, and Space then presses it, not the tab that hid.
TEST_F(SettingsWindow, ATabShownFromTheTabBarTakesTheKeysAlong) {
    AssistiveTools tools;
    const struct {
        const char *name;
        bool byPress;
    } routes[] = {{"Ctrl+Tab", false}, {"pressed by an assistive tool", true}};
    for (const auto &route : routes) {
        SCOPED_TRACE(route.name);
        emit navigation().showSettings(PreferencesTab::General);
        auto *settings = qobject_cast<QQuickWindow *>(windows.window(WindowKind::settings));
        ASSERT_TRUE(active(settings));
        ASSERT_TRUE(waitUntil([&] { return paneHoldsTheKeys(settings); }));
        auto *tabs = model<ui::SettingsWindowModel>();
        const auto tab = [&](int index) { return find(qPrintable(QString("tab%1").arg(index))); };
        QTest::keyClick(settings, Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(settings->activeFocusItem(), tab(0));

        const int shown = route.byPress ? tabs->indexOf(PreferencesTab::Hotkeys) : 1;
        if (route.byPress)
            ASSERT_TRUE(AssistiveTools::act(tab(shown), QAccessibleActionInterface::pressAction()));
        else
            QTest::keyClick(settings, Qt::Key_Tab, Qt::ControlModifier);
        ASSERT_EQ(tabs->selectedIndex(), shown);
        EXPECT_EQ(settings->activeFocusItem(), tab(shown));
        EXPECT_TRUE(AssistiveTools::read(tab(shown))->state().focused);
        EXPECT_FALSE(AssistiveTools::read(tab(0))->state().focused);
        QTest::keyClick(settings, Qt::Key_Space);
        EXPECT_EQ(tabs->selectedIndex(), shown) << "Space went back to the tab that hid";
        settings->close();
    }
}

// Sign out replaces its button by Sign in, and a completed sign-in Sign in
// by Sign out: the keys stay in the pane rather than falling back to the
// window, where the next Tab would start again at the tab bar.
TEST_F(SettingsWindow, TheKeysStayInThePaneWhenTheAccountButtonsChange) {
    auth->setAccount(signedIn());
    emit navigation().showSettings(PreferencesTab::General);
    auto *settings = qobject_cast<QQuickWindow *>(windows.window(WindowKind::settings));
    ASSERT_TRUE(active(settings));
    QQuickItem *logOut = find("logOutButton");
    ASSERT_NE(logOut, nullptr);
    ASSERT_TRUE(waitUntil([&] { return logOut->isVisible(); }));
    // Once the opening has given the pane the keys, so what follows is the
    // change alone.
    ASSERT_TRUE(waitUntil([&] { return paneHoldsTheKeys(settings); }));
    logOut->forceActiveFocus(Qt::TabFocusReason);
    auth->setAccount(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !logOut->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return paneHoldsTheKeys(settings); }));

    QQuickItem *signIn = find("signInButton");
    ASSERT_NE(signIn, nullptr);
    signIn->forceActiveFocus(Qt::TabFocusReason);
    auth->setAccount(signedIn());
    ASSERT_TRUE(waitUntil([&] { return !signIn->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return paneHoldsTheKeys(settings); }));
}

// What a screen reader is told: of an open sheet one dialog, named as the
// form in it is titled (not a second one inside it, which was told to have
// the keys as well); of a window Ctrl+W closed, no control with the keys.
TEST_F(SettingsWindow, AnOpenSheetIsOneDialogAndAClosedWindowTellsNoKeys) {
    AssistiveTools tools;
    const auto told = [&](bool (*wanted)(QAccessibleInterface *)) {
        QStringList out;
        for (QQuickItem *item : all(nullptr)) {
            QAccessibleInterface *read = AssistiveTools::read(item);
            if (read && read->isValid() && wanted(read)) out << read->text(QAccessible::Name);
        }
        return out;
    };
    // (The popup's own item is named only where assistive tools were on
    // when it came; the test platform has no bridge to turn them on.)
    const auto shownDialog = [](QAccessibleInterface *read) {
        return read->role() == QAccessible::Dialog && !read->state().invisible &&
               !read->text(QAccessible::Name).isEmpty();
    };
    const auto focused = [](QAccessibleInterface *read) { return bool(read->state().focused); };
    const struct {
        PreferencesTab tab;
        QList<Qt::Key> keys;
        QString dialog;
    } sheets[] = {
        {PreferencesTab::Affiliate, {}, localized("settings.affiliate.configuration.title")},
        {PreferencesTab::Integrations,
         {Qt::Key_End, Qt::Key_Return},
         localized("settings.integrations.configuration.credentials.title").arg(lists.custom->name())},
    };
    for (const auto &sheet : sheets) {
        SCOPED_TRACE(sheet.dialog.toStdString());
        emit navigation().showSettings(sheet.tab);
        auto *settings = qobject_cast<QQuickWindow *>(windows.window(WindowKind::settings));
        ASSERT_TRUE(active(settings));
        ASSERT_NO_FATAL_FAILURE(pressAddByKeys(settings));
        for (const Qt::Key key : sheet.keys) {
            settleEvents();
            QTest::keyClick(settings, key);
        }
        EXPECT_TRUE(waitUntil([&] { return told(shownDialog) == QStringList{sheet.dialog}; }))
            << told(shownDialog).join(", ").toStdString();
        QTest::keyClick(settings, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return told(shownDialog).isEmpty(); }));
        ASSERT_FALSE(told(focused).isEmpty()) << "the add button has the keys again";

        QTest::keyClick(settings, Qt::Key_W, Qt::ControlModifier);
        ASSERT_FALSE(settings->isVisible());
        EXPECT_EQ(told(focused), QStringList{});
    }
}

TEST(SettingsWindowGallery, TheWholeWindowOnEachTab) {
    MessageTrap trap;
    ScreenHarness harness;
    platform::MemoryDefaultsSuite defaults;
    defaults.setBool("autoShortIsActive", true);
    defaults.setStringList("autoShortBlacklist", {"example.com", "docs.example.org"});
    platform::MemoryGlobalHotkeys hotkeys;
    platform::HotkeyStore store(defaults);
    store.record(hotkeys, platform::quickShortHotkey, QKeySequence("Ctrl+Alt+Y"));
    FakeClock clock;
    TestContainer c;
    IntegrationsFixture lists;
    lists.integrations->store({std::make_shared<FakeConfiguration>("tinycc-1", "tinycc", "someone"),
                               std::make_shared<FakeConfiguration>("isgd-1", "isgd")});
    lists.affiliates->store(
        {AffiliateAccount(AffiliateMerchant::amazonDE, true, QString("Books"), "tag-21", QString("c"))});
    DependencyContainer container{std::make_shared<AuthRepositoryStub>(signedIn()),
                                  nullptr,
                                  c.domains,
                                  c.links,
                                  c.pasteboard,
                                  c.validator,
                                  lists.integrations,
                                  lists.affiliates,
                                  c.migration,
                                  c.refresh};
    container.setAppStores({&defaults, &hotkeys, &store, &LaunchAtLogin::Observable::shared(), {}, &clock});
    ContainerScope scope(container);
    // The panes make their models from the container, as in the app.
    QQuickItem *root = harness.load(QStringLiteral("import QtQuick\nimport Tessaline.UI\n"
                                                   "SettingsWindowView { tabsModel: SettingsTabs {} }\n"),
                                    {}, QSize(612, 650));
    settleEvents();
    ASSERT_NE(root, nullptr);
    ui::SettingsWindowModel &tabs = *qvariant_cast<ui::SettingsWindowModel *>(root->property("tabsModel"));
    const QStringList names{"general", "custom-domains", "integrations", "auto-short", "hotkeys", "affiliate", "about"};
    for (int i = 0; i < names.size(); ++i) {
        tabs.setSelectedIndex(i);
        harness.render("settings-window-" + names[i]);
    }
    // The sheets of the list panes, over the whole window.
    // The panes' models hang off items of the visual tree.
    const auto paneModel = [&]<typename Model>(Model *) -> Model * {
        QList<QQuickItem *> pending{root};
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeFirst();
            if (auto *made = item->findChild<Model *>(QString(), Qt::FindDirectChildrenOnly)) return made;
            pending << item->childItems();
        }
        return nullptr;
    };
    auto *integrations = paneModel(static_cast<ui::IntegrationsListViewModel *>(nullptr));
    auto *affiliates = paneModel(static_cast<ui::AffiliateAccountsListViewModel *>(nullptr));
    ASSERT_NE(integrations, nullptr);
    ASSERT_NE(affiliates, nullptr);
    tabs.setSelectedIndex(2);
    integrations->showSetupFlow(QStringLiteral("custom-service"));
    harness.render("settings-window-integrations-custom-service");
    integrations->dismissSetup();
    tabs.setSelectedIndex(5);
    affiliates->didPressAddButton();
    harness.render("settings-window-affiliate-add");
    affiliates->dismissConfiguration();
    harness.unload();
}

}  // namespace
}  // namespace tessa::test
