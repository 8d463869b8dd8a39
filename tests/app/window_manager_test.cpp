#include "Tessa_Line/windows/window_manager.h"

#include "app/app_test_container.h"

#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"
#include "TessalineUIKit/account/account_credentials_view_model.h"
#include "TessalineUIKit/settings/settings_window_model.h"
#include "support/message_trap.h"
#include "support/recording_analytics.h"
#include "support/sync_wait.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using tessa::localized;
using tessa::app::Navigation;
using tessa::app::PreferencesTab;
using tessa::app::WindowKind;
using tessa::app::WindowLayer;
using tessa::app::WindowManager;
using tessa::test::RecordingAnalytics;

namespace {

class Windows : public testing::Test {
protected:
    ~Windows() override { tessa::Analytics::resetForTesting(); }

    static bool active(QWindow *window) {
        return tessa::test::waitUntil([&] { return window->isActive(); });
    }
    static void finish(QObject *window) { QMetaObject::invokeMethod(window, "done"); }

    tessa::test::MessageTrap trap;
    tessa::test::TestContainer c;
    tessa::FakeClock clock;
    Navigation navigation;
    QList<WindowKind> completed;
    WindowManager windows{{c.container, navigation.navigator(), clock, [this](WindowKind kind) { completed << kind; }}};
};

TEST_F(Windows, LoadNoQmlUntilAWindowOpensAndAWindowAskedForAgainIsTheSameBroughtForward) {
    EXPECT_FALSE(windows.hasEngine());
    windows.showHistory(std::nullopt);
    EXPECT_TRUE(windows.hasEngine());
    QWindow *history = windows.window(WindowKind::history);
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isVisible());
    EXPECT_EQ(history->title(), localized("history.title"));
    EXPECT_FALSE(windows.takePopUpFocusLoss()) << "no panel before it is asked for";
    EXPECT_TRUE(active(history));

    // Another window takes the focus; asking again brings the first forward.
    windows.showSettings(PreferencesTab::general);
    QWindow *settings = windows.window(WindowKind::settings);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(active(settings));
    windows.showHistory(std::nullopt);
    EXPECT_EQ(windows.window(WindowKind::history), history);
    EXPECT_TRUE(active(history));

    // Closed, it is kept and shown again.
    history->close();
    EXPECT_FALSE(history->isVisible());
    windows.showHistory(std::nullopt);
    EXPECT_EQ(windows.window(WindowKind::history), history);
    EXPECT_TRUE(history->isVisible());
}

TEST_F(Windows, OpenWindowsMakeTheAppRegularUntilTheLastCloses) {
    QSignalSpy policy(&windows, &WindowManager::activationPolicyChanged);
    EXPECT_EQ(windows.activationPolicy(), WindowLayer::ActivationPolicy::accessory);
    windows.showHistory(std::nullopt);
    windows.showAbout();
    QWindow *history = windows.window(WindowKind::history);
    QWindow *settings = windows.window(WindowKind::settings);
    EXPECT_EQ(windows.openWindows(), (QList<QWindow *>{history, settings}));
    EXPECT_EQ(windows.activationPolicy(), WindowLayer::ActivationPolicy::regular);

    windows.showHistory(std::nullopt);  // once in the list, now the latest
    EXPECT_EQ(windows.openWindows(), (QList<QWindow *>{settings, history}));
    history->close();
    EXPECT_EQ(windows.openWindows(), QList<QWindow *>{settings});
    EXPECT_EQ(windows.activationPolicy(), WindowLayer::ActivationPolicy::regular);
    EXPECT_TRUE(windows.raiseLatest());
    settings->close();
    EXPECT_TRUE(windows.openWindows().isEmpty());
    EXPECT_FALSE(windows.hasVisibleWindows());
    EXPECT_FALSE(windows.raiseLatest());
    ASSERT_EQ(policy.size(), 2);
    EXPECT_EQ(policy[0][0].value<WindowLayer::ActivationPolicy>(), WindowLayer::ActivationPolicy::regular);
    EXPECT_EQ(policy[1][0].value<WindowLayer::ActivationPolicy>(), WindowLayer::ActivationPolicy::accessory);
}

TEST_F(Windows, SettingsOpenOnTheAskedTabAndOnlyAskingForSettingsIsCounted) {
    auto analytics = std::make_shared<RecordingAnalytics>();
    tessa::Analytics::registerAdapter(analytics);
    windows.showSettings(PreferencesTab::hotkeys);
    QWindow *settings = windows.window(WindowKind::settings);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(windows.settingsTabs()->selectedIndex(), 4);
    windows.showAbout();
    EXPECT_EQ(windows.window(WindowKind::settings), settings);
    EXPECT_EQ(windows.settingsTabs()->selectedIndex(), 6);
    EXPECT_EQ(analytics->events, QStringList{"open_settings"});
}

TEST_F(Windows, SignUpAndWhatsNewGoWhenFinishedAndAreMadeAnewAfterwards) {
    windows.signUp();
    windows.signUp();
    QPointer<QWindow> signUp = windows.window(WindowKind::signUp);
    ASSERT_TRUE(signUp);
    EXPECT_EQ(windows.openWindows(), QList<QWindow *>{signUp.data()});
    // Its close button finishes it.
    signUp->close();
    EXPECT_EQ(windows.window(WindowKind::signUp), nullptr);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return signUp.isNull(); }));
    windows.signUp();
    ASSERT_NE(windows.window(WindowKind::signUp), nullptr);
    finish(windows.window(WindowKind::signUp));
    EXPECT_EQ(windows.window(WindowKind::signUp), nullptr);

    // What's new has no close button; its own button ends it.
    windows.showChangelog();
    QPointer<QWindow> changelog = windows.window(WindowKind::changelog);
    ASSERT_TRUE(changelog);
    EXPECT_FALSE(changelog->flags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(changelog->flags() & Qt::CustomizeWindowHint);
    windows.showChangelog();
    EXPECT_EQ(windows.window(WindowKind::changelog), changelog);
    finish(changelog);
    EXPECT_EQ(windows.window(WindowKind::changelog), nullptr);
    EXPECT_FALSE(changelog && changelog->isVisible());
    EXPECT_TRUE(windows.openWindows().isEmpty());

    EXPECT_EQ(completed, (QList<WindowKind>{WindowKind::signUp, WindowKind::changelog}));
}

TEST_F(Windows, TheSignUpWindowRunsASignUpForTheNewLinkFormAndEndsWithTheScreen) {
    windows.signUp();
    QPointer<QWindow> signUp = windows.window(WindowKind::signUp);
    ASSERT_TRUE(signUp);
    EXPECT_EQ(signUp->title(), localized("account-credentials.title.sign-up"));
    EXPECT_EQ(signUp->width(), 308);
    auto *view = signUp->findChild<QObject *>("accountCredentialsView");
    ASSERT_NE(view, nullptr);
    auto *model = view->property("model").value<tessa::ui::AccountCredentialsViewModel *>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->mode(), tessa::ui::AccountCredentialsViewModel::Mode::SignUp);
    EXPECT_TRUE(view->property("showsBanner").toBool());
    EXPECT_FALSE(view->property("sheet").toBool());

    // The screen lets go when it is finished: the window ends, and the next
    // one runs a flow of its own.
    view->setProperty("isPresented", false);
    EXPECT_EQ(windows.window(WindowKind::signUp), nullptr);
    EXPECT_TRUE(tessa::test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return signUp.isNull();
    }));
    EXPECT_EQ(completed, QList<WindowKind>{WindowKind::signUp});
    windows.signUp();
    auto *next = windows.window(WindowKind::signUp)->findChild<QObject *>("accountCredentialsView");
    EXPECT_NE(next->property("model").value<tessa::ui::AccountCredentialsViewModel *>(), nullptr);
}

TEST_F(Windows, TheOnboardingIsTheOwnersToFinish) {
    QWindow *onboarding = windows.show(WindowKind::onboarding);
    ASSERT_NE(onboarding, nullptr);
    // Closing it is no completion: it is offered again next time.
    onboarding->close();
    EXPECT_TRUE(completed.isEmpty());
    EXPECT_EQ(windows.window(WindowKind::onboarding), onboarding);
    windows.show(WindowKind::onboarding);
    finish(onboarding);
    EXPECT_EQ(completed, QList<WindowKind>{WindowKind::onboarding});
    EXPECT_EQ(windows.window(WindowKind::onboarding), onboarding) << "the owner dismisses it";
    windows.dismiss(WindowKind::onboarding);
    EXPECT_EQ(windows.window(WindowKind::onboarding), nullptr);
}

TEST_F(Windows, AfterAQuietSpellTheWindowsAndEngineGoAndComeBackWithTheirModelsState) {
    windows.showSettings(PreferencesTab::hotkeys);
    windows.showHistory(std::nullopt);
    windows.popUp();
    tessa::ui::SettingsWindowModel *tabs = windows.settingsTabs();
    tessa::ui::CreateLinkModel *form = windows.createLink();
    QPointer<QWindow> history = windows.window(WindowKind::history);
    windows.window(WindowKind::settings)->close();
    history->close();
    clock.advance(tessa::app::WindowMemory::quietSpell);
    EXPECT_TRUE(history.isNull());
    EXPECT_EQ(windows.window(WindowKind::settings), nullptr);
    EXPECT_FALSE(windows.hasEngine());
    EXPECT_FALSE(windows.takePopUpFocusLoss());

    // Made again over the same models: the settings on the tab left open,
    // the panel with its form.
    windows.show(WindowKind::settings);
    QWindow *settings = windows.window(WindowKind::settings);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(active(settings));
    EXPECT_EQ(windows.settingsTabs(), tabs);
    EXPECT_EQ(tabs->selectedIndex(), 4);
    ASSERT_NE(windows.popUp(), nullptr);
    EXPECT_EQ(windows.createLink(), form);
    EXPECT_TRUE(windows.hasEngine());
}

}  // namespace
