#include "Tessa_Line/window_manager.h"

#include "support/message_trap.h"
#include "support/sync_wait.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using tessa::localized;
using tessa::app::Navigation;
using tessa::app::PreferencesTab;
using tessa::app::WindowKind;
using tessa::app::WindowManager;

namespace {

class RecordingAnalytics : public tessa::Analytics::Adapter {
public:
    void track(const QString &event, const QVariantMap &) override { events << event; }
    void identifyUser(const QString &) override {}
    void setUserProperty(const QString &, const QString &) override {}
    void setUserPropertyOnce(const QString &, const QString &) override {}
    QStringList events;
};

class Windows : public testing::Test {
protected:
    ~Windows() override { tessa::Analytics::resetForTesting(); }

    static bool active(QWindow *window) { return tessa::test::waitUntil([&] { return window->isActive(); }); }
    static void finish(QObject *window) { QMetaObject::invokeMethod(window, "done"); }

    tessa::test::MessageTrap trap;
    Navigation navigation;
    WindowManager windows{navigation};
};

TEST_F(Windows, LoadNoQmlUntilAWindowOpensAndAWindowAskedForAgainIsTheSameBroughtForward) {
    EXPECT_FALSE(windows.hasEngine());
    emit navigation.showHistory(std::nullopt);
    EXPECT_TRUE(windows.hasEngine());
    QQuickWindow *history = windows.window(WindowKind::history);
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isVisible());
    EXPECT_EQ(history->title(), localized("history.title"));
    EXPECT_TRUE(active(history));

    // Another window takes the focus; asking again brings the first forward.
    emit navigation.showSettings(PreferencesTab::general);
    QQuickWindow *settings = windows.window(WindowKind::settings);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(active(settings));
    emit navigation.showHistory(std::nullopt);
    EXPECT_EQ(windows.window(WindowKind::history), history);
    EXPECT_TRUE(active(history));

    // Closed, it is kept and shown again.
    history->close();
    EXPECT_FALSE(history->isVisible());
    emit navigation.showHistory(std::nullopt);
    EXPECT_EQ(windows.window(WindowKind::history), history);
    EXPECT_TRUE(history->isVisible());
}

TEST_F(Windows, OpenWindowsMakeTheAppRegularUntilTheLastCloses) {
    QSignalSpy policy(&windows, &WindowManager::activationPolicyChanged);
    EXPECT_EQ(windows.activationPolicy(), WindowManager::ActivationPolicy::accessory);
    emit navigation.showHistory(std::nullopt);
    emit navigation.showAbout();
    QQuickWindow *history = windows.window(WindowKind::history);
    QQuickWindow *settings = windows.window(WindowKind::settings);
    EXPECT_EQ(windows.openWindows(), (QList<QWindow *>{history, settings}));
    EXPECT_EQ(windows.activationPolicy(), WindowManager::ActivationPolicy::regular);

    emit navigation.showHistory(std::nullopt);  // once in the list, now the latest
    EXPECT_EQ(windows.openWindows(), (QList<QWindow *>{settings, history}));
    history->close();
    EXPECT_EQ(windows.openWindows(), QList<QWindow *>{settings});
    EXPECT_EQ(windows.activationPolicy(), WindowManager::ActivationPolicy::regular);
    EXPECT_TRUE(windows.raiseLatest());
    settings->close();
    EXPECT_TRUE(windows.openWindows().isEmpty());
    EXPECT_FALSE(windows.hasVisibleWindows());
    EXPECT_FALSE(windows.raiseLatest());
    ASSERT_EQ(policy.size(), 2);
    EXPECT_EQ(policy[0][0].value<WindowManager::ActivationPolicy>(), WindowManager::ActivationPolicy::regular);
    EXPECT_EQ(policy[1][0].value<WindowManager::ActivationPolicy>(), WindowManager::ActivationPolicy::accessory);
}

TEST_F(Windows, SettingsOpenOnTheAskedTabAndOnlyAskingForSettingsIsCounted) {
    auto analytics = std::make_shared<RecordingAnalytics>();
    tessa::Analytics::registerAdapter(analytics);
    emit navigation.showSettings(PreferencesTab::hotkeys);
    QQuickWindow *settings = windows.window(WindowKind::settings);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->property("heading").toString(), localized("settings-tab.hotkeys"));
    emit navigation.showAbout();
    EXPECT_EQ(windows.window(WindowKind::settings), settings);
    EXPECT_EQ(settings->property("heading").toString(), localized("settings-tab.about"));
    EXPECT_EQ(analytics->events, QStringList{"open_settings"});
}

TEST_F(Windows, SignUpAndWhatsNewGoWhenFinishedAndAreMadeAnewAfterwards) {
    QSignalSpy completed(&windows, &WindowManager::completed);

    emit navigation.signUp();
    emit navigation.signUp();
    QPointer<QQuickWindow> signUp = windows.window(WindowKind::signUp);
    ASSERT_TRUE(signUp);
    EXPECT_EQ(windows.openWindows(), QList<QWindow *>{signUp.data()});
    // Its close button finishes it.
    signUp->close();
    EXPECT_EQ(windows.window(WindowKind::signUp), nullptr);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return signUp.isNull(); }));
    emit navigation.signUp();
    ASSERT_NE(windows.window(WindowKind::signUp), nullptr);
    finish(windows.window(WindowKind::signUp));
    EXPECT_EQ(windows.window(WindowKind::signUp), nullptr);

    // What's new has no close button; its own button ends it.
    emit navigation.showChangelog();
    QPointer<QQuickWindow> changelog = windows.window(WindowKind::changelog);
    ASSERT_TRUE(changelog);
    EXPECT_FALSE(changelog->flags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(changelog->flags() & Qt::CustomizeWindowHint);
    emit navigation.showChangelog();
    EXPECT_EQ(windows.window(WindowKind::changelog), changelog);
    finish(changelog);
    EXPECT_EQ(windows.window(WindowKind::changelog), nullptr);
    EXPECT_FALSE(changelog && changelog->isVisible());
    EXPECT_TRUE(windows.openWindows().isEmpty());

    ASSERT_EQ(completed.size(), 2);
    EXPECT_EQ(completed[0][0].value<WindowKind>(), WindowKind::signUp);
    EXPECT_EQ(completed[1][0].value<WindowKind>(), WindowKind::changelog);
}

TEST_F(Windows, TheOnboardingIsTheOwnersToFinish) {
    QSignalSpy completed(&windows, &WindowManager::completed);
    QQuickWindow *onboarding = windows.show(WindowKind::onboarding);
    ASSERT_NE(onboarding, nullptr);
    // Closing it is no completion: it is offered again next time.
    onboarding->close();
    EXPECT_TRUE(completed.isEmpty());
    EXPECT_EQ(windows.window(WindowKind::onboarding), onboarding);
    windows.show(WindowKind::onboarding);
    finish(onboarding);
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(windows.window(WindowKind::onboarding), onboarding) << "the owner dismisses it";
    windows.dismiss(WindowKind::onboarding);
    EXPECT_EQ(windows.window(WindowKind::onboarding), nullptr);
}

}  // namespace
