#include "Tessa_Line/app_delegate.h"

#include "Tessa_Line/launch_at_login.h"
#include "Tessa_Line/menu_bar_tooltip.h"
#include "Tessa_Line/windows/pop_up_window.h"
#include "Tessa_Line/windows/window_manager.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/services/journal_notice.h"
#include "TessalineUIKit/links/create_link_model.h"
#include "TessalineUIKit/onboarding/onboarding_model.h"
#include "app/app_test_container.h"
#include "platform/autostart/memory_login_item.h"
#include "platform/autostart/xdg_autostart_login_item.h"
#include "platform/cloud/file_cloud_store.h"
#include "platform/cloud/memory_cloud_store.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/hotkeys/hotkey_store.h"
#include "platform/hotkeys/memory_global_hotkeys.h"
#include "platform/legacy/legacy_data.h"
#include "platform/storage/change_journal.h"
#include "platform/tray/memory_system_tray.h"
#include "support/sync_wait.h"
#include "support/test_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QtMath>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>

using tessa::FakeClock;
using tessa::localized;
using tessa::app::AppDelegate;
using tessa::app::AppEnvironment;
using tessa::app::WindowKind;
using tessa::test::createdLink;
using tessa::test::TestContainer;
using namespace std::chrono_literals;

namespace {

// Leaves out the steps that reach process-wide services and records the order.
class RecordingDelegate : public AppDelegate {
public:
    using AppDelegate::AppDelegate;
    QStringList steps;

protected:
    void registerAdapters() override { steps << "adapters"; }
    void setUpUpdater() override { steps << "updater"; }
    void setUpStatusItem() override {
        steps << "status item";
        AppDelegate::setUpStatusItem();
    }
    void presentOnboardingIfNeeded() override {
        steps << "onboarding";
        AppDelegate::presentOnboardingIfNeeded();
    }
};

class AppStartUp : public testing::Test {
protected:
    AppStartUp() { tessa::setSharedDefaults(&shared); }
    ~AppStartUp() override {
        QCoreApplication::processEvents();
        tessa::setSharedDefaults(nullptr);
        tessa::Analytics::resetForTesting();
        tessa::o11y::resetForTesting();
    }

    AppEnvironment environment(bool previewHost = false) {
        return {&standard,
                &hotkeys,
                &clock,
                &legacy,
                cloudStore,
                &loginItem,
                [] { return true; },
                previewHost,
                [](const tessa::app::WindowLayerContext &context) {
                    return std::make_unique<tessa::app::WindowManager>(context);
                },
                &tray,
                atLogin};
    }
    std::unique_ptr<RecordingDelegate> started(bool previewHost = false) {
        auto delegate = std::make_unique<RecordingDelegate>(c.container, environment(previewHost));
        delegate->start();
        return delegate;
    }
    void onboarded() { standard.setBool("onboarding_5.0_default_complete", true); }
    static bool showing(const AppDelegate &delegate, const QString &text) {
        return delegate.menuBarTooltip()->isShown() && delegate.menuBarTooltip()->window()->text() == text;
    }
    // The notice the Links window shows above its content, where it shows.
    static QQuickItem *linksNotice(AppDelegate &delegate) {
        auto *links = qobject_cast<QQuickWindow *>(
            delegate.hasWindowLayer() ? delegate.windows().window(WindowKind::history) : nullptr);
        QQuickItem *bar = links && links->isVisible() ? links->findChild<QQuickItem *>("noticeBar") : nullptr;
        return bar && bar->isVisible() ? bar : nullptr;
    }
    static QString linksNoticeText(AppDelegate &delegate) {
        QQuickItem *bar = linksNotice(delegate);
        QQuickItem *text = bar ? bar->findChild<QQuickItem *>("noticeText") : nullptr;
        return text ? text->property("text").toString() : QString();
    }
    static QWindow *onboardingWindow(AppDelegate &delegate) {
        return delegate.hasWindowLayer() ? delegate.windows().window(WindowKind::onboarding) : nullptr;
    }

    TestContainer c;
    tessa::platform::MemoryDefaultsSuite standard;
    tessa::platform::MemoryDefaultsSuite shared;
    tessa::platform::MemoryGlobalHotkeys hotkeys;
    FakeClock clock;
    tessa::platform::MemoryLegacyDataSource legacy;
    tessa::platform::MemoryCloudStore cloud;
    tessa::platform::CloudStore *cloudStore = &cloud;
    tessa::platform::MemoryLoginItem loginItem;
    tessa::platform::MemorySystemTray tray;
    bool atLogin = false;
    const QString launchText = localized("app-launch-menubar-notification");
};

TEST_F(AppStartUp, RunsItsStepsLoadsTheHistoryAndShowsTheLaunchTooltip) {
    onboarded();
    auto delegate = started();

    EXPECT_EQ(delegate->steps, (QStringList{"adapters", "updater", "status item", "onboarding"}));
    EXPECT_EQ(c.links->reloads, 1);
    // Without any introduction to show: open migration steps get their
    // next try at every start.
    EXPECT_EQ(c.migration->runs, 1);
    ASSERT_NE(delegate->statusItem(), nullptr);
    EXPECT_EQ(onboardingWindow(*delegate), nullptr);
    // Nothing has opened a window: the window layer is not even loaded.
    EXPECT_FALSE(delegate->hasWindowLayer());
    EXPECT_TRUE(standard.contains("platform-first-launch-version") || standard.contains("firstLaunchDate"));

    clock.advance(400ms);
    EXPECT_FALSE(delegate->menuBarTooltip()->isShown());
    clock.advance(100ms);
    EXPECT_TRUE(showing(*delegate, launchText));
}

TEST_F(AppStartUp, WithoutATrayTheLinksWindowOpensAndTheLaunchMessageSaysWhatToDo) {
    tray.setAvailable(false);
    const QString noTray = localized("app-launch-no-tray-notification");
    const auto linksShown = [](AppDelegate &delegate) {
        QWindow *links = delegate.hasWindowLayer() ? delegate.windows().window(WindowKind::history) : nullptr;
        return links && links->isVisible();
    };
    {
        onboarded();
        auto delegate = started();
        // The icon waits for a tray to come.
        ASSERT_NE(delegate->statusItem(), nullptr);
        clock.advance(500ms);
        EXPECT_TRUE(linksShown(*delegate));
        EXPECT_EQ(linksNoticeText(*delegate), noTray);
        EXPECT_NE(noTray, launchText);
        // In the window's layout, over none of ours: no bubble, and the
        // window's content starts under the whole message.
        EXPECT_FALSE(delegate->menuBarTooltip()->isShown());
        auto *links = qobject_cast<QQuickWindow *>(delegate->windows().window(WindowKind::history));
        ASSERT_TRUE(tessa::test::waitUntil([&] { return links->isExposed(); }));
        QQuickItem *bar = linksNotice(*delegate);
        ASSERT_NE(bar, nullptr);
        auto *text = bar->findChild<QQuickItem *>("noticeText");
        auto *content = links->findChild<QQuickItem *>("historyWindowView");
        ASSERT_NE(content, nullptr);
        const QRectF barRect = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        const QRectF textRect = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
        EXPECT_TRUE(QRectF(0, 0, links->width(), links->height()).contains(barRect));
        EXPECT_TRUE(barRect.contains(textRect));
        EXPECT_GE(text->height(), text->property("implicitHeight").toReal()) << "the message is cut";
        EXPECT_GE(content->mapToScene({0, 0}).y(), barRect.bottom());
        EXPECT_EQ(content->mapToScene({0, content->height()}).y(), links->height());
        // Closed and opened again, it does not say it again.
        links->close();
        emit c.container.navigation().showHistory(std::nullopt);
        EXPECT_TRUE(linksShown(*delegate));
        EXPECT_EQ(linksNotice(*delegate), nullptr);
    }

    // A new user: the onboarding first, the Links window once it is done.
    standard.remove("onboarding_5.0_default_complete");
    auto delegate = started();
    ASSERT_NE(onboardingWindow(*delegate), nullptr);
    clock.advance(2s);
    EXPECT_FALSE(linksShown(*delegate));
    QMetaObject::invokeMethod(onboardingWindow(*delegate), "done");
    EXPECT_TRUE(linksShown(*delegate));
    EXPECT_EQ(linksNoticeText(*delegate), noTray);
}

// At login the desktop's panel may register its tray after the app has
// started: a start at login waits for it up to trayWaitAtLogin, and makes
// the icon only once there is a tray to make it for; a start by the user
// decides once the desktop has answered whether it has one.
TEST_F(AppStartUp, AtLoginTheTrayIsAwaitedBeforeTheLinksWindowStandsInForIt) {
    using ms = std::chrono::milliseconds;
    const QString noTray = localized("app-launch-no-tray-notification");
    const std::optional<ms> never;
    const struct {
        const char *name;
        bool atLogin;
        std::optional<ms> trayComes;        // after the start
        QStringList messages;               // what the bubble says over the first 32 s
        std::optional<ms> linksAt;          // the Links window opens
        ms iconAt;                          // the tray icon is made
        std::optional<ms> answeredAt = {};  // the desktop says whether it has a tray; at once without
    } cases[] = {
        {"the user's start without a tray", false, never, {noTray}, 500ms, 0ms},
        {"the user's start, a tray 3 s later", false, 3s, {noTray}, 500ms, 0ms},
        {"the user's start, a tray as the desktop answers 1 s later", false, 1s, {launchText}, never, 1s, 1s},
        {"the user's start, no tray as the desktop answers 2 s later", false, never, {noTray}, 2500ms, 2s, 2s},
        {"at login with a tray", true, 0ms, {launchText}, never, 0ms},
        {"at login, a tray 3 s later", true, 3s, {launchText}, never, 3s},
        {"at login, a tray at the wait's last moment", true, 29900ms, {launchText}, never, 29900ms},
        {"at login without a tray", true, never, {noTray}, 30500ms, 30s},
        {"at login, no tray as the desktop answers 2 s later", true, 3s, {launchText}, never, 3s, 2s},
    };
    ASSERT_EQ(AppDelegate::trayWaitAtLogin, 30s);
    onboarded();
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        tray.setAvailable(t.trayComes == 0ms);
        if (t.answeredAt) tray.setDeciding();
        atLogin = t.atLogin;
        auto delegate = started();
        QStringList messages;
        std::optional<ms> linksAt, iconAt;
        for (ms now{0}; now <= 32s; now += 100ms) {
            if (now > 0ms) clock.advance(100ms);
            if (t.answeredAt == now) tray.decide(t.trayComes && *t.trayComes <= now);
            if (t.trayComes == now) tray.setAvailable(true);
            QWindow *links = delegate->hasWindowLayer() ? delegate->windows().window(WindowKind::history) : nullptr;
            if (!linksAt && links && links->isVisible()) linksAt = now;
            if (!iconAt && delegate->statusItem()) iconAt = now;
            // Said by the bubble, or by the Links window above its content.
            QString text = delegate->menuBarTooltip()->isShown() ? delegate->menuBarTooltip()->window()->text()
                                                                 : QString();
            if (text.isEmpty()) text = linksNoticeText(*delegate);
            if (!text.isEmpty() && (messages.isEmpty() || messages.last() != text)) messages << text;
        }
        EXPECT_EQ(messages.join(u'|').toStdString(), t.messages.join(u'|').toStdString());
        EXPECT_EQ(linksAt, t.linksAt);
        EXPECT_EQ(iconAt, t.iconAt);
    }
}

// The mark of a start at login is on the autostart entry's command line; an
// entry an older version wrote without it gets it, one the user switched off
// stays off, and none is made.
TEST_F(AppStartUp, TheAutostartEntryIsBroughtUpToDate) {
    auto *entry = dynamic_cast<tessa::platform::XdgAutostartLoginItem *>(&tessa::app::LaunchAtLogin::loginItem());
    ASSERT_NE(entry, nullptr);
    const QByteArray older = "[Desktop Entry]\nType=Application\nName=Tessa Line\nExec=/usr/bin/tessaline\n";
    const struct {
        const char *name;
        std::optional<QByteArray> before;
        std::optional<QByteArray> after;
    } cases[] = {
        {"an older entry", older, entry->entryContents()},
        {"switched off", older + "Hidden=true\n", older + "Hidden=true\n"},
        {"none", std::nullopt, std::nullopt},
    };
    onboarded();
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        QFile::remove(entry->entryPath());
        if (t.before) {
            QDir().mkpath(QFileInfo(entry->entryPath()).absolutePath());
            QFile file(entry->entryPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*t.before);
        }
        AppEnvironment env = environment();
        env.loginItem = entry;
        RecordingDelegate delegate(c.container, env);
        delegate.start();
        QFile file(entry->entryPath());
        EXPECT_EQ(file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "(none)",
                  t.after ? t.after->toStdString() : "(none)");
    }
    EXPECT_TRUE(entry->entryContents().contains("\"--launched-at-login\"\n"));
    QFile::remove(entry->entryPath());
}

TEST_F(AppStartUp, APreviewHostHasNoTrayIconAndNoOnboarding) {
    auto delegate = started(true);  // a new user
    EXPECT_EQ(delegate->steps, (QStringList{"adapters", "updater"}));
    EXPECT_EQ(delegate->statusItem(), nullptr);
    EXPECT_EQ(onboardingWindow(*delegate), nullptr);
    EXPECT_EQ(c.links->reloads, 1);
    EXPECT_EQ(c.migration->runs, 0);
}

TEST_F(AppStartUp, ANewUserSeesTheOnboardingAndTheTooltipWhenItIsDone) {
    auto delegate = started();
    ASSERT_NE(onboardingWindow(*delegate), nullptr);
    EXPECT_TRUE(onboardingWindow(*delegate)->isVisible());
    clock.advance(2s);
    EXPECT_FALSE(delegate->menuBarTooltip()->isShown());

    QMetaObject::invokeMethod(onboardingWindow(*delegate), "done");

    EXPECT_TRUE(standard.boolValue("onboarding_5.0_default_complete"));
    EXPECT_EQ(onboardingWindow(*delegate), nullptr);
    EXPECT_TRUE(showing(*delegate, launchText));
    clock.advance(3s + tessa::app::MenuBarTooltipWindowController::fadeDuration);
    EXPECT_FALSE(delegate->menuBarTooltip()->isShown());
}

TEST_F(AppStartUp, TheOnboardingEndsThroughItsFlowAndClosingItIsNoEnd) {
    {
        auto delegate = started();
        QWindow *window = onboardingWindow(*delegate);
        ASSERT_NE(window, nullptr);
        // Closed by its title-bar button: not completed, no launch message.
        window->close();
        QCoreApplication::processEvents();
        clock.advance(2s);
        EXPECT_FALSE(standard.contains("onboarding_5.0_default_complete"));
        EXPECT_FALSE(delegate->menuBarTooltip()->isShown());
    }

    // The next start shows it again; its own end (the finish page, or a
    // sign-in) is remembered.
    auto again = started();
    QWindow *window = onboardingWindow(*again);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    auto *flow = window->findChild<tessa::ui::OnboardingModel *>();
    ASSERT_NE(flow, nullptr);
    flow->finish();
    EXPECT_TRUE(standard.boolValue("onboarding_5.0_default_complete"));
    EXPECT_EQ(onboardingWindow(*again), nullptr);
    EXPECT_TRUE(showing(*again, launchText));
}

TEST_F(AppStartUp, ALegacyUsersHotkeysAndLoginItemAreMigratedOnce) {
    legacy.defaults = {{"showWelcomeWindow", true},
                       {"quickShortShortcut", QJsonObject{{"carbonKeyCode", 0x09}, {"carbonFlags", 0x100}}},
                       {"launchTessalineHelper", true}};
    tessa::platform::HotkeyStore store(standard);
    {
        auto delegate = started();
        ASSERT_NE(onboardingWindow(*delegate), nullptr);
        EXPECT_EQ(onboardingWindow(*delegate)->title(), localized("legacy-onboarding.landing-page.title"));
        EXPECT_EQ(store.shortcut(tessa::platform::quickShortHotkey), QKeySequence("Ctrl+V"));
        // Registered at once: the hotkey works in this very run.
        EXPECT_EQ(hotkeys.hotkey(tessa::platform::quickShortHotkey), QKeySequence("Ctrl+V"));
        EXPECT_EQ(loginItem.registerCount(), 1);
        // Asked at the start and again by the introduction as it appears.
        EXPECT_EQ(c.migration->runs, 2);
    }

    // The next launch, with the onboarding still pending: nothing runs again.
    legacy.defaults["quickShortShortcut"] = QJsonObject{{"carbonKeyCode", 0x00}, {"carbonFlags", 0x100}};
    loginItem.setEnabled(false);
    auto again = started();
    ASSERT_NE(onboardingWindow(*again), nullptr);
    EXPECT_EQ(store.shortcut(tessa::platform::quickShortHotkey), QKeySequence("Ctrl+V"));
    EXPECT_EQ(loginItem.registerCount(), 1);
    // The data migration is asked again: its steps keep their own flags.
    EXPECT_EQ(c.migration->runs, 4);
}

TEST_F(AppStartUp, TrayClicksShortenOrTogglePopUpAndAlwaysHideTheTooltip) {
    onboarded();
    c.links->respond = [](const tessa::CreateLinkRequest &request) {
        return createdLink("https://short.test/abc", request);
    };
    auto delegate = started();
    using Click = AppDelegate::StatusItemClick;
    const struct {
        Click click;
        bool rightClickToShorten;
        bool popUpOpen;
        bool shortens;
    } cases[] = {
        {Click::right, true, false, true},  {Click::right, true, true, false}, {Click::right, false, false, false},
        {Click::right, false, true, false}, {Click::left, true, false, false}, {Click::left, true, true, false},
        {Click::left, false, false, false}, {Click::left, false, true, false},
    };
    int index = 0;
    for (const auto &testCase : cases) {
        const std::string what = "case " + std::to_string(index);
        standard.setBool("rightClickToShorten", testCase.rightClickToShorten);
        if (delegate->isPopUpVisible() != testCase.popUpOpen) delegate->windows().togglePopUp(QRect(600, 0, 22, 22));
        ASSERT_EQ(delegate->isPopUpVisible(), testCase.popUpOpen) << what;
        c.clipboard.setText(QString("https://example.com/case-%1").arg(index++));
        delegate->menuBarTooltip()->showTooltip("busy");  // stays until replaced
        const qsizetype requests = c.links->requests.size();
        const qsizetype refreshes = c.refreshes.size();

        delegate->performStatusBarAction(testCase.click);

        EXPECT_FALSE(delegate->menuBarTooltip()->isShown()) << what;
        EXPECT_EQ(c.links->requests.size() - requests, testCase.shortens ? 1 : 0) << what;
        EXPECT_EQ(delegate->isPopUpVisible(), testCase.shortens ? testCase.popUpOpen : !testCase.popUpOpen) << what;
        // Only opening the pop-up asks for a refresh.
        const bool opened = !testCase.shortens && !testCase.popUpOpen;
        EXPECT_EQ(c.refreshes.size() - refreshes, opened ? 1 : 0) << what;
        QCoreApplication::processEvents();
    }
}

TEST_F(AppStartUp, ThePopUpHotkeyOpensThePopUpBeforeAnyClick) {
    onboarded();
    hotkeys.registerHotkey(tessa::platform::openPopUpHotkey, QKeySequence("Ctrl+Alt+O"));
    auto delegate = started();
    EXPECT_FALSE(delegate->hasWindowLayer());

    hotkeys.press(QKeySequence("Ctrl+Alt+O"));
    EXPECT_TRUE(delegate->isPopUpVisible());
    hotkeys.press(QKeySequence("Ctrl+Alt+O"));
    EXPECT_FALSE(delegate->isPopUpVisible());
    EXPECT_EQ(c.refreshes.size(), 1);
}

// Where the desktop keeps global keys to itself and the user binds a
// command there: each action does what its hotkey does, with no key bound.
TEST_F(AppStartUp, EachActionDoesWhatItsHotkeyDoesWithoutABoundKey) {
    onboarded();
    hotkeys.setAvailable(false);
    c.links->respond = [](const tessa::CreateLinkRequest &request) {
        return createdLink("https://short.test/abc", request);
    };
    auto delegate = started();
    EXPECT_EQ(AppDelegate::actionNames(), (QStringList{"quick-short", "open-pop-up", "toggle-auto-short"}));
    c.clipboard.setText("https://example.com/long");

    ASSERT_TRUE(delegate->activateAction("quick-short"));
    EXPECT_TRUE(tessa::test::waitUntil([&] { return c.links->requests.size() == 1; }));

    ASSERT_TRUE(delegate->activateAction("open-pop-up"));
    EXPECT_TRUE(delegate->isPopUpVisible());
    ASSERT_TRUE(delegate->activateAction("open-pop-up"));
    EXPECT_FALSE(delegate->isPopUpVisible());

    ASSERT_TRUE(delegate->activateAction("toggle-auto-short"));
    EXPECT_TRUE(standard.boolValue("autoShortIsActive"));

    for (const char *unknown : {"quit", "hotkeys.quick-short", ""}) EXPECT_FALSE(delegate->activateAction(unknown));
    EXPECT_EQ(c.links->requests.size(), 1);
    EXPECT_FALSE(delegate->isPopUpVisible());
    EXPECT_TRUE(standard.boolValue("autoShortIsActive"));
}

TEST_F(AppStartUp, ShortenerMessagesReachTheTooltip) {
    onboarded();
    auto delegate = started();
    c.clipboard.clear();
    delegate->backgroundShortener()->quickShort();
    EXPECT_TRUE(
        tessa::test::waitUntil([&] { return showing(*delegate, localized("background-shortener.invalid-url")); }));
}

TEST_F(AppStartUp, TheTrayIconsTooltipSaysWhetherAutomaticShorteningIsOn) {
    onboarded();
    hotkeys.registerHotkey(tessa::platform::toggleAutoShortHotkey, QKeySequence("Ctrl+Alt+A"));
    auto delegate = started();
    EXPECT_EQ(delegate->statusItem()->toolTip(), localized("status-item.tooltip.auto-short-off"));
    hotkeys.press(QKeySequence("Ctrl+Alt+A"));
    EXPECT_EQ(delegate->statusItem()->toolTip(), localized("status-item.tooltip.auto-short-on"));
    standard.setBool("autoShortIsActive", false);
    delegate->backgroundShortener()->reloadSettings();
    EXPECT_EQ(delegate->statusItem()->toolTip(), localized("status-item.tooltip.auto-short-off"));
}

TEST_F(AppStartUp, ReopenShowsTheHistoryWhenNothingIsOpenElseBringsTheLatestWindowForward) {
    onboarded();
    auto delegate = started();
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));
    EXPECT_EQ(delegate->windows().window(WindowKind::history), nullptr);

    // What a second start without arguments hands over.
    delegate->handleIncoming(tessa::app::reopenMessage);
    QWindow *history = delegate->windows().window(WindowKind::history);
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isVisible());
    EXPECT_TRUE(tessa::test::waitUntil([&] { return history->isActive(); }));

    emit delegate->navigation().showSettings(tessa::PreferencesTab::General);
    QWindow *settings = delegate->windows().window(WindowKind::settings);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return settings->isActive(); }));
    settings->close();
    delegate->handleIncoming(tessa::app::reopenMessage);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return history->isActive(); }));
    EXPECT_FALSE(settings->isVisible());

    const qsizetype refreshes = c.refreshes.size();
    delegate->applicationWillBecomeActive();
    EXPECT_EQ(c.refreshes.size(), refreshes + 1);
}

TEST_F(AppStartUp, AfterAnAddressOfOurSchemeTheWindowTheUserWasInComesForward) {
    onboarded();
    auto delegate = started();
    delegate->windows();  // heard once loaded
    emit delegate->navigation().showSettings(tessa::PreferencesTab::Integrations);
    QWindow *settings = delegate->windows().window(WindowKind::settings);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(tessa::test::waitUntil([&] { return settings->isActive(); }));
    // The browser takes the focus and hands an OAuth callback over.
    QWindow browser;
    browser.resize(50, 50);
    browser.show();
    browser.requestActivate();
    ASSERT_TRUE(tessa::test::waitUntil([&] { return browser.isActive(); }));

    delegate->handleIncoming("tessa-line://bitly/?code=abc");
    EXPECT_TRUE(tessa::test::waitUntil([&] { return settings->isActive(); }));
}

TEST_F(AppStartUp, EachOpeningOfThePanelOffersTheClipboardsAddressInTheForm) {
    onboarded();
    auto delegate = started();
    c.clipboard.setText("https://example.com/first");
    delegate->performStatusBarAction(AppDelegate::StatusItemClick::left);
    ASSERT_TRUE(delegate->isPopUpVisible());
    auto *form = delegate->windows().popUp()->findChild<tessa::ui::CreateLinkModel *>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->destinationURL(), "https://example.com/first");

    delegate->performStatusBarAction(AppDelegate::StatusItemClick::left);  // closes
    c.clipboard.setText("https://example.com/second");
    delegate->performStatusBarAction(AppDelegate::StatusItemClick::left);
    EXPECT_EQ(form->destinationURL(), "https://example.com/second");
}

TEST_F(AppStartUp, ThePanelFitsItsContentClosesOnEscapeOrFocusLossAndTheClickThatTookItsFocusDoesNotReopenIt) {
    onboarded();
    auto delegate = started();
    delegate->performStatusBarAction(AppDelegate::StatusItemClick::left);
    auto *panel = qobject_cast<tessa::app::PopUpWindow *>(delegate->windows().popUp());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(tessa::test::waitUntil([&] { return panel->isActive(); }));
    EXPECT_EQ(panel->width(), 300);
    ASSERT_NE(panel->content(), nullptr);
    EXPECT_EQ(panel->height(), qCeil(panel->content()->implicitHeight()));
    EXPECT_GT(panel->height(), 40);

    QTest::keyClick(panel, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
    delegate->performStatusBarAction(AppDelegate::StatusItemClick::left);
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(tessa::test::waitUntil([&] { return panel->isActive(); }));

    // A click elsewhere takes the focus: the panel closes. When that click
    // was on the tray icon, the icon's own action arrives next and must not
    // open it again.
    QWindow elsewhere;
    elsewhere.resize(50, 50);
    elsewhere.show();
    elsewhere.requestActivate();
    EXPECT_TRUE(tessa::test::waitUntil([&] { return !panel->isVisible(); }));
    const qsizetype refreshes = c.refreshes.size();
    delegate->performStatusBarAction(AppDelegate::StatusItemClick::left);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(c.refreshes.size(), refreshes);

    // Only that one click: the next opens it, however soon it comes.
    delegate->performStatusBarAction(AppDelegate::StatusItemClick::left);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(c.refreshes.size(), refreshes + 1);

    // A focus loss longer ago than the grace is no click's doing.
    elsewhere.requestActivate();
    EXPECT_TRUE(tessa::test::waitUntil([&] { return !panel->isVisible(); }));
    clock.advance(tessa::app::PopUpWindow::focusLossGrace);
    delegate->performStatusBarAction(AppDelegate::StatusItemClick::left);
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(AppStartUp, TheTrayIconShowsOurIconAndQuittingIsAskedOfTheEventLoop) {
    onboarded();
    auto delegate = started();
    const QIcon icon = delegate->statusItem()->icon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(22, 22).isNull());  // the SVG resource and its renderer are there
    EXPECT_EQ(delegate->statusItem()->contextMenu(), nullptr) << "a right click may shorten";

    QSignalSpy quit(delegate.get(), &AppDelegate::quitRequested);
    emit delegate->navigation().quit();
    EXPECT_TRUE(quit.isEmpty()) << "after the asking menu has closed";
    EXPECT_TRUE(tessa::test::waitUntil([&] { return quit.size() == 1; }));
}

// Collects what is written to stderr while alive.
class StderrCapture {
public:
    StderrCapture() {
        file_.open();
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }
    QString text() {
        restore();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

TEST_F(AppStartUp, WithoutATraySaysSoAndKeepsTheIcon) {
    tray.setAvailable(false);
    onboarded();
    StderrCapture captured;
    auto delegate = started();
    EXPECT_TRUE(captured.text().contains("No system tray is available"));
    EXPECT_TRUE(delegate->statusItem()->isVisible());  // shown once a tray appears
}

}  // namespace

// Where the desktop grants the keys itself, the log says what it granted
// once it has answered, not before, and never that keys were granted where
// none was.
TEST_F(AppStartUp, TheLogSaysWhatADesktopThatGrantsTheKeysGranted) {
    using tessa::platform::openPopUpHotkey;
    using tessa::platform::quickShortHotkey;
    const QString portalWords = localized("hotkeys.route.portal");
    const QString noneGranted = localized("hotkeys.route.none-granted");
    const struct {
        const char *what;
        std::function<void()> answer;
        QString route, granted;
    } cases[] = {
        {"none granted", [&] { hotkeys.setGrantsNoKey(true); }, noneGranted, QString()},
        {"one of two granted", [&] { hotkeys.setTrigger(openPopUpHotkey, "Ctrl+Alt+P"); }, portalWords,
         "The desktop granted these keys: Shorten the clipboard: no key; Open the pop-up: Ctrl+Alt+P."},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.what);
        onboarded();
        standard.setString(quickShortHotkey, "Ctrl+Alt+K");
        standard.setString(openPopUpHotkey, "Ctrl+Alt+O");
        hotkeys.setRoute(tessa::platform::HotkeyRoute::portal);
        hotkeys.setGrantsNoKey(false);
        // The desktop has not answered yet: no key is granted.
        for (const QString &name : {quickShortHotkey, openPopUpHotkey}) hotkeys.setTrigger(name, QString());
        StderrCapture beforeAnswer;
        auto delegate = started();
        QCoreApplication::processEvents();
        const QString before = beforeAnswer.text();
        EXPECT_FALSE(before.contains(portalWords) || before.contains(noneGranted)) << qPrintable(before);

        StderrCapture afterAnswer;
        testCase.answer();
        QCoreApplication::processEvents();
        const QString after = afterAnswer.text();
        EXPECT_EQ(after.count(testCase.route), 1) << qPrintable(after);
        if (testCase.granted.isEmpty())
            EXPECT_FALSE(after.contains(portalWords) || after.contains("granted these keys")) << qPrintable(after);
        else
            EXPECT_TRUE(after.contains(testCase.granted)) << qPrintable(after);
        delegate.reset();
        for (const QString &name : {quickShortHotkey, openPopUpHotkey}) hotkeys.setTrigger(name, std::nullopt);
    }
}

TEST_F(AppStartUp, StoredHotkeysThatCannotBeUsedAreToldAfterTheLaunchMessage) {
    const QString unavailable = localized("hotkeys.unavailable");
    const struct {
        const char *name;
        bool sessionHasHotkeys;
        bool takenByOthers;
        bool toldAsUnavailable;
    } cases[] = {
        {"taken by another program", true, true, false},
        {"no hotkeys in this session", false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        onboarded();
        standard.setString(tessa::platform::quickShortHotkey, "Ctrl+Alt+K");
        hotkeys.setAvailable(c.sessionHasHotkeys);
        hotkeys.setTakenByOtherProgram(QKeySequence("Ctrl+Alt+K"), c.takenByOthers);
        auto delegate = started();
        clock.advance(500ms);
        EXPECT_TRUE(showing(*delegate, launchText));
        clock.advance(3500ms);
        ASSERT_TRUE(delegate->menuBarTooltip()->isShown());
        const QString told = delegate->menuBarTooltip()->window()->text();
        if (c.toldAsUnavailable)
            EXPECT_EQ(told, unavailable);
        else
            EXPECT_TRUE(told.contains("already used by another program")) << told.toStdString();
        delegate.reset();
        hotkeys.setTakenByOtherProgram(QKeySequence("Ctrl+Alt+K"), false);
    }
}

TEST_F(AppStartUp, UsableStoredHotkeysAreRegisteredSilently) {
    onboarded();
    standard.setString(tessa::platform::quickShortHotkey, "Ctrl+Alt+K");
    auto delegate = started();
    EXPECT_EQ(hotkeys.hotkey(tessa::platform::quickShortHotkey), QKeySequence("Ctrl+Alt+K"));
    clock.advance(10s);
    EXPECT_FALSE(delegate->menuBarTooltip()->isShown());
}

TEST_F(AppStartUp, AStorageProblemIsToldInTheTooltip) {
    const QString problem = "Could not save /home/u/cloud-store.json: No space left on device";
    const struct {
        const char *name;
        std::function<void()> fail;
    } cases[] = {
        {"the synced store", [this, problem] { emit cloud.storageError(problem); }},
        {"the settings", [this, problem] { emit standard.storageError(problem); }},
        {"the shared settings (integrations, domain)", [this, problem] { emit shared.storageError(problem); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        onboarded();
        auto delegate = started();
        c.fail();
        QCoreApplication::processEvents();
        EXPECT_TRUE(showing(*delegate, tessa::localizedFormat("storage.error", {problem})));
        EXPECT_TRUE(delegate->menuBarTooltip()->window()->text().contains("No space left on device"));
    }
}

// While no journal of new links can be written (its folders left to root
// by a sudo run, or open to others), the tray icon's tooltip and a line in
// the panel say so, and a bubble once, until the folders are mended.
TEST_F(AppStartUp, WhileNoJournalCanBeWrittenTheTrayIconAndThePanelSaySoUntilItIsMended) {
    onboarded();
    QTemporaryDir data(tessa::test::testHome() + "/data-XXXXXX");
    tessa::platform::FileCloudStore store(data.filePath("cloud-store.json"), nullptr,
                                          tessa::platform::FileCloudStore::Loading::now, clock);
    cloudStore = &store;
    const QStringList folders{tessa::platform::ChangeJournal::journalFolder(),
                              tessa::platform::ChangeJournal::secondJournalFolder()};
    const auto spoil = [&](mode_t mode) {
        for (const QString &folder : folders) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
        }
    };
    spoil(0777);
    const auto restore = qScopeGuard([&] { spoil(0700); });
    auto delegate = started();
    const QString plain = localized("status-item.tooltip.auto-short-off");
    EXPECT_EQ(delegate->statusItem()->toolTip(), plain);

    store.setData("k", "1");  // as a new link is added
    const QString notice = tessa::journalNotice(&store);
    ASSERT_FALSE(notice.isEmpty());
    // Below the home, as "~/…".
    EXPECT_TRUE(notice.contains("~" + folders.last().mid(QDir::homePath().size()))) << qPrintable(notice);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return delegate->statusItem()->toolTip() == plain + "\n" + notice; }))
        << qPrintable(delegate->statusItem()->toolTip());
    EXPECT_TRUE(showing(*delegate, notice));
    delegate->performStatusBarAction(AppDelegate::StatusItemClick::left);
    ASSERT_TRUE(delegate->isPopUpVisible());
    auto *line = delegate->windows().popUp()->findChild<QQuickItem *>("journalNotice");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->property("text").toString(), notice);
    EXPECT_GT(line->height(), 0);

    spoil(0700);
    clock.advance(tessa::platform::ChangeJournal::journalProbeInterval);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return delegate->statusItem()->toolTip() == plain; }))
        << qPrintable(delegate->statusItem()->toolTip());
    EXPECT_FALSE(line->isVisible());
    delegate.reset();
}

// A start whose synced file lacks the links last made here, with no copy
// of them to take them back from (it was deleted): the bubble says so in
// short, and it is read before the launch message comes.
TEST_F(AppStartUp, AStartThatMayHaveLostLinksSaysSoBeforeTheLaunchMessage) {
    onboarded();
    QTemporaryDir data(tessa::test::testHome() + "/data-XXXXXX");
    const QString path = data.filePath("cloud-store.json");
    QByteArray older;
    {
        tessa::platform::FileCloudStore store(path);
        store.setData("k", "1");
        ASSERT_TRUE(store.synchronize());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        older = file.readAll();
        store.setData("l", "2");
        ASSERT_TRUE(store.synchronize());
    }
    for (const QString &journal : tessa::platform::ChangeJournal::journalsOf(path))
        if (journal.endsWith(".tessaline-pending")) QFile::remove(journal);
    QFile::remove(tessa::platform::ChangeJournal::lastWrittenPath(path));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(older);
    }

    tessa::platform::FileCloudStore store(path, nullptr, tessa::platform::FileCloudStore::Loading::now, clock);
    cloudStore = &store;
    auto delegate = started();
    const QString warning = tessa::localizedFormat(
        "storage.error",
        {"recent link changes made on this computer may be lost; check your links in the Links window"});
    ASSERT_TRUE(tessa::test::waitUntil([&] { return showing(*delegate, warning); }))
        << delegate->menuBarTooltip()->window()->text().toStdString();
    EXPECT_EQ(delegate->menuBarTooltip()->window()->lineCount(), 1);
    EXPECT_FALSE(warning.contains(data.path()));
    clock.advance(500ms);
    const auto read = tessa::app::MenuBarTooltipWindowController::readingTime(warning);
    clock.advance(read - 500ms - 1ms);
    EXPECT_TRUE(showing(*delegate, warning)) << delegate->menuBarTooltip()->window()->text().toStdString();
    clock.advance(1ms);
    EXPECT_TRUE(showing(*delegate, launchText)) << delegate->menuBarTooltip()->window()->text().toStdString();
    delegate.reset();
}

// Copies that stop reaching the app would look like a broken automatic
// shortening.
TEST_F(AppStartUp, AClipboardRouteThatDidNotComeBackIsToldInTheTooltip) {
    onboarded();
    auto delegate = started();
    clock.advance(10s);  // the launch tooltip is gone
    emit c.clipboard.routeLost();
    QCoreApplication::processEvents();
    EXPECT_TRUE(showing(*delegate, localized("clipboard.route-lost")))
        << delegate->menuBarTooltip()->window()->text().toStdString();
}
