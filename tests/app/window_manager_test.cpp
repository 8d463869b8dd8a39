#include "Tessa_Line/windows/window_manager.h"

#include "app/app_test_container.h"

#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/navigation/navigation.h"
#include "TessalineUIKit/account/account_credentials_view_model.h"
#include "TessalineUIKit/design/app_window.h"
#include "TessalineUIKit/onboarding/story_view_model.h"
#include "TessalineUIKit/settings/settings_window_model.h"
#include "platform/clock/clock.h"
#include "support/message_trap.h"
#include "support/recording_analytics.h"
#include "support/shows_whole.h"
#include "support/sync_wait.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

using tessa::localized;
using tessa::Navigation;
using tessa::PreferencesTab;
using tessa::app::WindowKind;
using tessa::app::WindowManager;
using tessa::test::RecordingAnalytics;
using tessa::ui::AppWindow;

namespace {

class Windows : public testing::Test {
protected:
    ~Windows() override { tessa::Analytics::resetForTesting(); }

    static bool active(QWindow *window) {
        return tessa::test::waitUntil([&] { return window->isActive(); });
    }
    static void finish(QWindow *window) { emit qobject_cast<AppWindow *>(window)->done(); }
    Navigation &navigation() { return c.container.navigation(); }
    static QRect area() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // The tab the settings window shows.
    int settingsTab() {
        QWindow *settings = windows.window(WindowKind::settings);
        auto *tabs = settings ? settings->findChild<tessa::ui::SettingsWindowModel *>() : nullptr;
        return tabs ? tabs->selectedIndex() : -1;
    }

    tessa::test::MessageTrap trap;
    tessa::test::TestContainer c;
    QList<WindowKind> completed;
    WindowManager windows{{c.container, [this](WindowKind kind) { completed << kind; }}};
};

TEST_F(Windows, EveryRowOfTheTableOpensItsWindowWithItsRole) {
    EXPECT_FALSE(windows.hasEngine()) << "no QML before a window is asked for";
    const QList<tessa::app::WindowRow> &table = WindowManager::table();
    QSet<WindowKind> kinds;
    QSet<QByteArray> roles;
    for (const tessa::app::WindowRow &row : table) {
        SCOPED_TRACE(row.file);
        kinds << row.kind;
        roles << row.role;
        QWindow *window = windows.show(row.kind);
        ASSERT_NE(qobject_cast<AppWindow *>(window), nullptr);
        EXPECT_EQ(windows.window(row.kind), window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->property("_q_xcb_wm_window_role").toByteArray(), row.role);
        EXPECT_FALSE(window->size().isEmpty());
    }
    EXPECT_EQ(kinds.size(), 5) << "one row per kind";
    EXPECT_EQ(roles.size(), table.size()) << "a role tells each window apart";
    EXPECT_FALSE(roles.contains(WindowManager::popUpRole));
    EXPECT_TRUE(windows.hasEngine());
    // The sign-up window is 20 higher than its screen asks for.
    QWindow *signUp = windows.window(WindowKind::signUp);
    auto *form = signUp->findChild<QQuickItem *>("accountCredentialsView");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(qRound(form->implicitHeight()) + 20, 661) << "where the screen has room for it";
}

// Run on several screens: the offscreen one (800x600), and 1280x800 at
// 100 %, 150 % and 200 % (tests/CMakeLists.txt).
TEST_F(Windows, EveryWindowOpensInsideItsScreensAvailableAreaFrameIncludedAtItsSizeWhereThatFits) {
    const auto exposed = [](QWindow *window) {
        return tessa::test::waitUntil([window] { return window->isExposed(); });
    };
    for (const tessa::app::WindowRow &row : WindowManager::table()) {
        SCOPED_TRACE(row.file);
        QWindow *window = windows.show(row.kind);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(exposed(window));
        QCoreApplication::processEvents();
        const QRect area = window->screen()->availableGeometry();
        const QMargins frame = window->frameMargins();
        const QSize room = area.size().shrunkBy(frame);
        const QSize wanted = row.size.isEmpty() ? window->maximumSize() : row.size;
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
            << window->frameGeometry().width() << "x" << window->frameGeometry().height();
        EXPECT_LE(window->minimumWidth(), room.width());
        EXPECT_LE(window->minimumHeight(), room.height());
        // The size asked for where it fits, else all there is (but a pixel
        // for rounding on a screen scaled by a fraction).
        const QSize expected = wanted.boundedTo(room);
        const qreal ratio = window->screen()->devicePixelRatio();
        const int slack = ratio == std::floor(ratio) ? 0 : 1;
        EXPECT_LE(expected.width() - window->width(), slack);
        EXPECT_LE(expected.height() - window->height(), slack);
        EXPECT_LE(window->width(), expected.width());
        EXPECT_LE(window->height(), expected.height());
        // Centred in the area.
        const QRect outer = window->frameGeometry();
        EXPECT_LE(std::abs(outer.center().x() - area.center().x()), 1);
        EXPECT_LE(std::abs(outer.center().y() - area.center().y()), 1);
    }

    // The panel under an icon at the top right.
    windows.togglePopUp(QRect(area().right() - 40, area().top(), 22, 22));
    QWindow *panel = windows.popUp();
    ASSERT_TRUE(exposed(panel));
    EXPECT_TRUE(area().contains(panel->geometry()))
        << panel->x() << "," << panel->y() << " " << panel->width() << "x" << panel->height();
}

// Run also on 1280x800 and 1366x768 at 150 % and 200 % (tests/CMakeLists.txt):
// the introduction opens with its hero, title and both buttons whole, none
// scrolled away or cut, its window inside the screen.
TEST_F(Windows, TheIntroductionOpensWholeOnAScaledScreen) {
    QWindow *window = windows.show(WindowKind::onboarding);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(active(window));
    auto *quick = qobject_cast<QQuickWindow *>(window);
    const auto item = [&](const char *name) { return quick->findChild<QQuickItem *>(name); };
    ASSERT_TRUE(
        tessa::test::waitUntil([&] { return item("getStartedButton") && item("getStartedButton")->hasActiveFocus(); }));
    for (const char *name : {"landingHero", "landingTitle", "getStartedButton", "signInButton"}) {
        SCOPED_TRACE(name);
        QQuickItem *shown = item(name);
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(tessa::test::waitUntil([&] { return tessa::test::showsWhole(shown); }))
            << shown->mapRectToScene(shown->boundingRect()).y() << " + " << shown->height() << " in "
            << window->height();
    }
    EXPECT_TRUE(area().contains(window->frameGeometry()));
    if (const QString dir = qEnvironmentVariable("TESSALINE_GALLERY_DIR"); !dir.isEmpty())
        quick->grabWindow().save(QStringLiteral("%1/introduction-at-%2.png")
                                     .arg(dir, QString::number(window->screen()->devicePixelRatio())));
}

// Run on two screens side by side (tests/CMakeLists.txt): each window opens
// on the screen under the pointer, and opened again after closing, on the
// one the pointer is on then.
TEST_F(Windows, AWindowOpensOnTheScreenUnderThePointer) {
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.size() < 2) GTEST_SKIP() << "one screen";
    const auto onScreen = [](QWindow *window, QScreen *screen) {
        return tessa::test::waitUntil([&] {
            return window->screen() == screen && screen->availableGeometry().contains(window->frameGeometry());
        });
    };
    for (const tessa::app::WindowRow &row : WindowManager::table()) {
        SCOPED_TRACE(row.file);
        for (QScreen *screen : {screens[1], screens[0], screens[1]}) {
            SCOPED_TRACE(screen->name().toStdString());
            QCursor::setPos(screen->geometry().center());
            QWindow *window = windows.show(row.kind);
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(onScreen(window, screen)) << window->frameGeometry().x() << "," << window->frameGeometry().y()
                                                  << " on " << window->screen()->name().toStdString();
            window->close();
            QCoreApplication::processEvents();
        }
    }
}

// Run on two screens (tests/CMakeLists.txt): a window asked for from the
// panel opens on the panel's screen, wherever the pointer is (the panel
// opened by the hotkey is at the tray icon).
TEST_F(Windows, AWindowAskedForFromThePanelOpensOnThePanelsScreen) {
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.size() < 2) GTEST_SKIP() << "one screen";
    QCursor::setPos(screens[0]->geometry().center());
    const QRect right = screens[1]->availableGeometry();
    windows.togglePopUp(QRect(right.right() - 30, right.top(), 22, 22));
    QWindow *panel = windows.popUp();
    ASSERT_TRUE(active(panel));
    ASSERT_EQ(panel->screen(), screens[1]);
    emit navigation().showSettings(PreferencesTab::General);
    QWindow *settings = windows.window(WindowKind::settings);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->screen(), screens[1]) << settings->screen()->name().toStdString();
    EXPECT_TRUE(right.contains(settings->frameGeometry()))
        << settings->frameGeometry().x() << "," << settings->frameGeometry().y();
}

TEST_F(Windows, TheTitledWindowsCarryTheirTitles) {
    const struct {
        WindowKind kind;
        const char *title;
    } kinds[] = {
        {WindowKind::history, "history.title"},
        {WindowKind::settings, "settings-tab.general"},  // its tab's
        {WindowKind::onboarding, "onboarding.landing-page.title"},
        {WindowKind::signUp, "account-credentials.title.sign-up"},
        {WindowKind::changelog, "changelog.web-title"},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(int(kind.kind));
        QWindow *window = windows.show(kind.kind);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->title(), kind.title ? localized(kind.title) : QString());
    }
}

TEST_F(Windows, TheNavigationOpensWindowsAndAWindowAskedForAgainIsTheSameBroughtForward) {
    emit navigation().showHistory(std::nullopt);
    QWindow *history = windows.window(WindowKind::history);
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isVisible());
    EXPECT_FALSE(windows.isPopUpVisible());
    EXPECT_TRUE(active(history));

    // Another window takes the focus; asking again brings the first forward.
    emit navigation().showSettings(PreferencesTab::General);
    QWindow *settings = windows.window(WindowKind::settings);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(active(settings));
    emit navigation().showHistory(std::nullopt);
    EXPECT_EQ(windows.window(WindowKind::history), history);
    EXPECT_TRUE(active(history));

    // Closed, it is kept and shown again.
    history->close();
    EXPECT_FALSE(history->isVisible());
    emit navigation().showHistory(std::nullopt);
    EXPECT_EQ(windows.window(WindowKind::history), history);
    EXPECT_TRUE(history->isVisible());

    emit navigation().signUp();
    EXPECT_NE(windows.window(WindowKind::signUp), nullptr);
    emit navigation().showChangelog();
    EXPECT_NE(windows.window(WindowKind::changelog), nullptr);
}

TEST_F(Windows, OpenWindowsAreRememberedMostRecentLastUntilClosed) {
    emit navigation().showHistory(std::nullopt);
    emit navigation().showAbout();
    QWindow *history = windows.window(WindowKind::history);
    QWindow *settings = windows.window(WindowKind::settings);
    EXPECT_EQ(windows.openWindows(), (QList<QWindow *>{history, settings}));

    emit navigation().showHistory(std::nullopt);  // once in the list, now the latest
    EXPECT_EQ(windows.openWindows(), (QList<QWindow *>{settings, history}));
    history->close();
    EXPECT_EQ(windows.openWindows(), QList<QWindow *>{settings});
    EXPECT_TRUE(windows.raiseLatest());
    EXPECT_TRUE(active(settings));
    settings->close();
    EXPECT_TRUE(windows.openWindows().isEmpty());
    EXPECT_FALSE(windows.hasVisibleWindows());
    EXPECT_FALSE(windows.raiseLatest());

    // The panel is no window of the list.
    windows.togglePopUp(QRect(600, 0, 22, 22));
    EXPECT_TRUE(windows.isPopUpVisible());
    EXPECT_TRUE(windows.openWindows().isEmpty());
}

TEST_F(Windows, SettingsOpenOnTheAskedTabAndOnlyAskingForSettingsIsCounted) {
    auto analytics = std::make_shared<RecordingAnalytics>();
    tessa::Analytics::registerAdapter(analytics);
    emit navigation().showSettings(PreferencesTab::Hotkeys);
    QWindow *settings = windows.window(WindowKind::settings);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settingsTab(), 4);
    emit navigation().showAbout();
    EXPECT_EQ(windows.window(WindowKind::settings), settings);
    EXPECT_EQ(settingsTab(), 6);
    EXPECT_EQ(analytics->events, QStringList{"open_settings"});
}

TEST_F(Windows, SignUpAndWhatsNewGoWhenFinishedAndAreMadeAnewAfterwards) {
    windows.show(WindowKind::signUp);
    windows.show(WindowKind::signUp);
    QPointer<QWindow> signUp = windows.window(WindowKind::signUp);
    ASSERT_TRUE(signUp);
    EXPECT_EQ(windows.openWindows(), QList<QWindow *>{signUp.data()});
    // Its close button finishes it.
    signUp->close();
    EXPECT_EQ(windows.window(WindowKind::signUp), nullptr);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return signUp.isNull(); }));
    windows.show(WindowKind::signUp);
    ASSERT_NE(windows.window(WindowKind::signUp), nullptr);
    finish(windows.window(WindowKind::signUp));
    EXPECT_EQ(windows.window(WindowKind::signUp), nullptr);

    // What's new has no close button; its own button ends it.
    windows.show(WindowKind::changelog);
    QPointer<QWindow> changelog = windows.window(WindowKind::changelog);
    ASSERT_TRUE(changelog);
    EXPECT_FALSE(changelog->flags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(changelog->flags() & Qt::CustomizeWindowHint);
    windows.show(WindowKind::changelog);
    EXPECT_EQ(windows.window(WindowKind::changelog), changelog);
    finish(changelog);
    EXPECT_EQ(windows.window(WindowKind::changelog), nullptr);
    EXPECT_FALSE(changelog && changelog->isVisible());
    EXPECT_TRUE(windows.openWindows().isEmpty());

    EXPECT_EQ(completed, (QList<WindowKind>{WindowKind::signUp, WindowKind::changelog}));
}

TEST_F(Windows, TheWhatsNewWindowOpensWithContinueFocusedReturnStepsAndEscapeEndsIt) {
    auto analytics = std::make_shared<RecordingAnalytics>();
    tessa::Analytics::registerAdapter(analytics);
    emit navigation().showChangelog();
    QPointer<QQuickWindow> window = qobject_cast<QQuickWindow *>(windows.window(WindowKind::changelog));
    ASSERT_TRUE(window);
    ASSERT_TRUE(active(window));
    ASSERT_NE(window->activeFocusItem(), nullptr);
    EXPECT_EQ(window->activeFocusItem()->objectName(), "storyContinueButton");
    auto *story = window->findChild<tessa::ui::StoryViewModel *>();
    ASSERT_NE(story, nullptr);

    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(story->currentIndex(), 1);
    EXPECT_EQ(window->activeFocusItem()->objectName(), "storyContinueButton");
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(windows.window(WindowKind::changelog), nullptr);
    EXPECT_FALSE(window && window->isVisible());
    EXPECT_EQ(completed, QList<WindowKind>{WindowKind::changelog});
    EXPECT_EQ(analytics->events, QStringList{"open_changelog_view"});
}

TEST_F(Windows, TheWindowManagersCloseEndsTheWhatsNewStoryAndTheNextOpeningStartsAnew) {
    auto analytics = std::make_shared<RecordingAnalytics>();
    tessa::Analytics::registerAdapter(analytics);
    emit navigation().showChangelog();
    QPointer<QWindow> first = windows.window(WindowKind::changelog);
    ASSERT_TRUE(first);
    auto *story = first->findChild<tessa::ui::StoryViewModel *>();
    ASSERT_NE(story, nullptr);
    story->goForward();
    // What a window manager's close does: a close event to the window.
    first->close();
    EXPECT_EQ(windows.window(WindowKind::changelog), nullptr);
    EXPECT_TRUE(tessa::test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return first.isNull();
    })) << "the story ends with its window";
    EXPECT_TRUE(windows.openWindows().isEmpty());

    emit navigation().showChangelog();
    QWindow *again = windows.window(WindowKind::changelog);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
    auto *anew = again->findChild<tessa::ui::StoryViewModel *>();
    ASSERT_NE(anew, nullptr);
    EXPECT_EQ(anew->currentIndex(), 0);
    EXPECT_EQ(analytics->events, (QStringList{"open_changelog_view", "open_changelog_view"}));
}

TEST_F(Windows, WhatsNewAskedFromTheHistoryWindowIsItsChildAndRaisedWhenAskedAgain) {
    emit navigation().showHistory(std::nullopt);
    QWindow *history = windows.window(WindowKind::history);
    ASSERT_TRUE(active(history));
    emit navigation().showChangelog();
    QWindow *changelog = windows.window(WindowKind::changelog);
    ASSERT_NE(changelog, nullptr);
    EXPECT_EQ(changelog->transientParent(), history);
    EXPECT_EQ(changelog->screen(), history->screen());
    EXPECT_TRUE(active(changelog));

    // Asked again, from the history window: the same window, brought forward.
    history->requestActivate();
    ASSERT_TRUE(active(history));
    emit navigation().showChangelog();
    EXPECT_EQ(windows.window(WindowKind::changelog), changelog);
    EXPECT_TRUE(active(changelog));
    finish(changelog);

    // Asked from the panel, it belongs to no window.
    windows.togglePopUp(QRect(600, 0, 22, 22));
    ASSERT_TRUE(active(windows.popUp()));
    emit navigation().showChangelog();
    ASSERT_NE(windows.window(WindowKind::changelog), nullptr);
    EXPECT_EQ(windows.window(WindowKind::changelog)->transientParent(), nullptr);
}

TEST_F(Windows, TheSignUpWindowRunsASignUpForTheNewLinkFormAndEndsWithTheScreen) {
    windows.show(WindowKind::signUp);
    QPointer<QWindow> signUp = windows.window(WindowKind::signUp);
    ASSERT_TRUE(signUp);
    EXPECT_EQ(signUp->width(), 308);
    auto *view = signUp->findChild<QObject *>("accountCredentialsView");
    ASSERT_NE(view, nullptr);
    auto *model = view->property("model").value<tessa::ui::AccountCredentialsViewModel *>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->mode(), tessa::ui::AccountCredentialsViewModel::Mode::SignUp);
    EXPECT_TRUE(view->property("showsBanner").toBool());
    EXPECT_FALSE(view->property("sheet").toBool());
    // It opens with the keys in the first field.
    auto *firstName = signUp->findChild<QQuickItem *>("firstNameField");
    ASSERT_NE(firstName, nullptr);
    EXPECT_TRUE(tessa::test::waitUntil(
        [&] { return firstName->property("input").value<QQuickItem *>()->hasActiveFocus() && signUp->isActive(); }));

    // Its size is settled before it shows and never changes while it shows:
    // the form fits, and a shorter page (here without the banner, as the
    // code step) leaves the window as it is.
    // On a screen too low for it, it is as high as fits and the form
    // scrolls.
    QTest::qWait(50);
    const QSize size = QSize(308, 661).boundedTo(area().size().shrunkBy(signUp->frameMargins()));
    EXPECT_EQ(signUp->size(), size);
    EXPECT_EQ(signUp->minimumSize(), signUp->maximumSize());
    auto *viewItem = qobject_cast<QQuickItem *>(view);
    EXPECT_LE(viewItem->implicitHeight() + 20, 661);
    view->setProperty("context", 0);  // no banner
    QTest::qWait(50);
    EXPECT_FALSE(view->property("showsBanner").toBool());
    EXPECT_EQ(signUp->size(), size);
    EXPECT_GE(viewItem->height(), size.height()) << "the background reaches the bottom";

    // The screen lets go when it is finished: the window ends, and the next
    // one runs a flow of its own.
    view->setProperty("isPresented", false);
    EXPECT_EQ(windows.window(WindowKind::signUp), nullptr);
    EXPECT_TRUE(tessa::test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return signUp.isNull();
    }));
    EXPECT_EQ(completed, QList<WindowKind>{WindowKind::signUp});
    windows.show(WindowKind::signUp);
    auto *next = windows.window(WindowKind::signUp)->findChild<QObject *>("accountCredentialsView");
    auto *nextModel = next->property("model").value<tessa::ui::AccountCredentialsViewModel *>();
    ASSERT_NE(nextModel, nullptr);
    EXPECT_EQ(nextModel->mode(), tessa::ui::AccountCredentialsViewModel::Mode::SignUp);
}

TEST_F(Windows, TheLegacyIntroductionCountsNoNewUsersOnboarding) {
    auto analytics = std::make_shared<RecordingAnalytics>();
    tessa::Analytics::registerAdapter(analytics);
    windows.show(WindowKind::onboarding, true);
    EXPECT_EQ(analytics->events, QStringList{"open_legacy_onboarding"});
    windows.dismiss(WindowKind::onboarding);
    windows.show(WindowKind::onboarding);
    EXPECT_EQ(analytics->events, (QStringList{"open_legacy_onboarding", "open_onboarding"}));
}

TEST_F(Windows, TheOnboardingIsTheOwnersToFinishAndGreetsALegacyUserAsSuch) {
    QWindow *onboarding = windows.show(WindowKind::onboarding);
    ASSERT_NE(onboarding, nullptr);
    EXPECT_EQ(onboarding->title(), localized("onboarding.landing-page.title"));
    // Closing it is no completion: it is offered again next time.
    onboarding->close();
    EXPECT_TRUE(completed.isEmpty());
    EXPECT_EQ(windows.window(WindowKind::onboarding), onboarding);
    windows.show(WindowKind::onboarding, true);
    EXPECT_EQ(onboarding->title(), localized("legacy-onboarding.landing-page.title"));
    finish(onboarding);
    EXPECT_EQ(completed, QList<WindowKind>{WindowKind::onboarding});
    EXPECT_EQ(windows.window(WindowKind::onboarding), onboarding) << "the owner dismisses it";
    windows.dismiss(WindowKind::onboarding);
    EXPECT_EQ(windows.window(WindowKind::onboarding), nullptr);
}

// A window manager whose quiet spell runs on a fake clock.
class WindowsMemory : public ::testing::Test {
protected:
    // The container's clock is set before the window manager is made.
    bool useFakeClock() {
        tessa::AppStores stores;
        stores.clock = &clock;
        c.container.setAppStores(stores);
        return true;
    }

    tessa::test::MessageTrap trap;
    tessa::test::TestContainer c;
    tessa::FakeClock clock;
    bool clockSet = useFakeClock();
    WindowManager windows{{c.container, {}}};
};

TEST_F(WindowsMemory, AfterAQuietSpellTheWindowsGoAndAreMadeAnewWhenAskedForWhileThePanelStays) {
    Navigation &navigation = c.container.navigation();
    emit navigation.showSettings(PreferencesTab::Hotkeys);
    emit navigation.showHistory(std::nullopt);
    QPointer<QWindow> panel = windows.popUp();
    QPointer<QWindow> history = windows.window(WindowKind::history);
    QPointer<QWindow> settings = windows.window(WindowKind::settings);
    ASSERT_TRUE(panel && history && settings);
    settings->close();
    history->close();
    clock.advance(tessa::app::WindowMemory::quietSpell);
    EXPECT_TRUE(history.isNull());
    EXPECT_TRUE(settings.isNull());
    EXPECT_EQ(windows.window(WindowKind::settings), nullptr);
    EXPECT_TRUE(windows.openWindows().isEmpty());
    // The panel is kept for the process, with the engine it is made with.
    EXPECT_FALSE(panel.isNull());
    EXPECT_EQ(windows.popUp(), panel);
    EXPECT_TRUE(windows.hasEngine());
    windows.togglePopUp(QRect(600, 0, 22, 22));
    EXPECT_TRUE(panel->isVisible());
    windows.togglePopUp(QRect(600, 0, 22, 22));
    EXPECT_FALSE(panel->isVisible());

    // Asked for again, each is made anew over the stores, on what it is asked for.
    emit navigation.showSettings(PreferencesTab::About);
    QWindow *again = windows.window(WindowKind::settings);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
    auto *tabs = again->findChild<tessa::ui::SettingsWindowModel *>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->selectedIndex(), 6);
    EXPECT_EQ(windows.popUp(), panel);
    EXPECT_TRUE(windows.hasEngine());
}

TEST_F(WindowsMemory, WithoutAPanelTheEngineGoesWithTheWindows) {
    emit c.container.navigation().showHistory(std::nullopt);
    ASSERT_TRUE(windows.hasEngine());
    windows.window(WindowKind::history)->close();
    clock.advance(tessa::app::WindowMemory::quietSpell);
    EXPECT_EQ(windows.window(WindowKind::history), nullptr);
    EXPECT_FALSE(windows.hasEngine());
}

}  // namespace
