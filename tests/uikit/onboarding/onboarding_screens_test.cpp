// The new-user onboarding's screens offscreen: the shared layout pieces,
// the finish page, the landing page, the get-started page, the teasers, the
// advert and the container at the onboarding window's size; with
// TESSALINE_GALLERY_DIR set each renders in light and dark.
#include "support/message_trap.h"
#include "support/recording_analytics.h"
#include "support/shows_whole.h"
#include "support/sync_wait.h"
#include "support/test_environment.h"
#include "uikit/account/account_fixture.h"
#include "uikit/screen_harness.h"

#include "TessalineKit/container/repository_stubs.h"
#include "TessalineKit/integrations/preset_services.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/navigation/navigation.h"
#include "TessalineUIKit/account/account_credentials_view_model.h"
#include "TessalineUIKit/onboarding/onboarding_get_started_view_model.h"
#include "TessalineUIKit/onboarding/onboarding_model.h"
#include "platform/clock/clock.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace tessa::test {
namespace {

using namespace std::chrono_literals;

// Loads the onboarding's QML into an offscreen window, sends it mouse and key events, and checks
// geometry, visibility, focus, model state and recorded usage events. OnboardingScreens gives the
// loading, lookup and input helpers, which settle the scene before returning; OnboardingContainer
// adds the whole flow over a model that the test owns. The harness receives the fake clock before
// anything is loaded, so the finish page's wait moves only when a test advances it, while fades
// and layouts run in real time. A model handed to QML has to outlive the screen that binds to it,
// so tests unload before they delete.
class OnboardingScreens : public ::testing::Test {
protected:
    OnboardingScreens() {
        AppStores stores;
        stores.clock = &clock;
        harness.container().setAppStores(stores);
        Analytics::registerAdapter(analytics);
    }
    void TearDown() override {
        // The clock is declared after the harness and is therefore destroyed before it. Unloading
        // here removes the screens while the clock they use still exists.
        harness.unload();
        Analytics::resetForTesting();
    }

    // The imports are put in front, so body begins at its root object. Tests with a table of cases
    // call this again without unloading and then look up items in the new screen.
    QQuickItem *load(const QString &body, QSize size = {}) {
        QQuickItem *root =
            harness.load("import QtQuick\nimport QtQuick.Layouts\nimport Tessaline.UI\n" + body, {}, size);
        settle();
        return root;
    }
    // Handles the pending events and then waits 20 ms of real time for layouts and deferred work.
    // The fake clock does not move here, so settling cannot bring on the finish page's completion.
    static void settle() {
        settleEvents();
        QTest::qWait(20);
    }
    QQuickItem *item(const char *name) const { return harness.find(QString::fromLatin1(name)); }
    // The visible item named `name`, also in the window's popups.
    QQuickItem *shown(const char *name) {
        // Walks the visual tree breadth first from the window's content item, so the match nearest
        // the top wins. A null result means that nothing visible has the name, which the tests use
        // to show that a sheet has closed.
        QList<QQuickItem *> pending{harness.window()->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem *next = pending.takeFirst();
            if (next->objectName() == QLatin1String(name) && next->isVisible()) return next;
            pending << next->childItems();
        }
        return nullptr;
    }
    int countShown(const char *name) const {
        int count = 0;
        // isVisible is false for an item under a hidden parent too, so rows on a covered page are
        // not counted; the bool adds 0 or 1.
        for (QQuickItem *found : harness.findAll(QString::fromLatin1(name))) count += found->isVisible();
        return count;
    }
    void key(Qt::Key key) {
        QTest::keyClick(harness.window(), key);
        settle();
    }
    // The get-started page over a new onboarding model, which the test
    // deletes; `properties` are the page's further QML properties.
    ui::OnboardingModel *loadGetStarted(const char *properties = "") {
        // The window is the parent, so a model whose page fails to load still has an owner. On
        // success the test unloads the page first and then deletes the model, since the page is
        // bound to it.
        auto *model = new ui::OnboardingModel(std::make_shared<ScriptedAuthRepository>(), harness.window());
        // The further properties follow "model: onboarding" directly, so they must begin with a
        // semicolon, as in "; idiom: Idiom.Mobile".
        const QString source =
            QStringLiteral("import Tessaline.UI\nOnboardingGetStartedView { model: onboarding%1 }").arg(properties);
        if (!harness.load(source, {{"onboarding", QVariant::fromValue(model)}}, {1030, 745})) return nullptr;
        settle();
        return model;
    }
    // Call this before loadGetStarted: the page's view model reads the integrations once, so a
    // later change would not alter its rows.
    void configure(int count) {
        QList<IntegrationConfigurationPtr> configurations;
        for (int i = 0; i < count; ++i)
            configurations << std::make_shared<IsGdConfiguration>("is.gd-" + QString::number(i), "is.gd");
        std::dynamic_pointer_cast<IntegrationRepositoryStub>(harness.container().integrationRepository())
            ->setConfigurations(configurations);
    }
    void click(QQuickItem *target) {
        // A failed ASSERT returns from this helper only. The test itself goes on, with the failure
        // recorded and no click sent.
        ASSERT_NE(target, nullptr);
        // Aims at the item's centre, converted to scene coordinates. The event goes to the window,
        // so whatever lies on top at that point receives it, as with a real mouse.
        QTest::mouseClick(harness.window(), Qt::LeftButton, {},
                          target->mapToScene({target->width() / 2, target->height() / 2}).toPoint());
        settle();
    }

    MessageTrap trap;
    ScreenHarness harness;
    FakeClock clock;
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
};

TEST_F(OnboardingScreens, ContentTakesItsFixedWidthWhateverItsPadding) {
    load(R"(ColumnLayout {
    width: 600
    OnboardingContent { objectName: "default"; padding: 40; Rectangle { Layout.fillWidth: true; implicitHeight: 10 } }
    OnboardingContent { objectName: "large"; size: OnboardingContent.Large; Rectangle { Layout.fillWidth: true; implicitHeight: 10 } }
})");
    // The first content has a padding of 40 on each side and still measures 270, so padding is
    // taken out of the width and not added to it. The large one, 330 wide in a 600 column, is
    // centred at x = 135.
    EXPECT_EQ(item("default")->width(), 270);
    EXPECT_EQ(item("large")->width(), 330);
    EXPECT_EQ(item("large")->x(), (600 - 330) / 2);
}

TEST_F(OnboardingScreens, PhoneLayoutSpacerIsFlexibleOnlyWithACompactSizeClass) {
    // Compact lets the spacer take what the 20-pixel rectangle leaves of the 400-pixel column,
    // 380. None and Regular both keep the 12 given as regularSpacing.
    const struct {
        const char *sizeClass;
        qreal height;
    } cases[] = {{"None", 12}, {"Regular", 12}, {"Compact", 400 - 20}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sizeClass);
        load(QStringLiteral(R"(ColumnLayout {
    width: 100; height: 400; spacing: 0
    Rectangle { implicitHeight: 20; Layout.fillWidth: true }
    PhoneLayoutSpacer { objectName: "spacer"; regularSpacing: 12; sizeClass: SizeClass.%1 }
})")
                 .arg(c.sizeClass));
        EXPECT_EQ(item("spacer")->height(), c.height);
    }
}

TEST_F(OnboardingScreens, HeroImageIsBareOnlyOnACompactPhoneScreen) {
    // The bare image needs both the Mobile idiom and the Compact class; either one alone keeps the
    // card. Each case checks both items, so they can never be shown together or both be missing.
    const struct {
        const char *idiom;
        const char *sizeClass;
        bool bare;
    } cases[] = {{"Desktop", "None", false},
                 {"Desktop", "Compact", false},
                 {"Mobile", "None", false},
                 {"Mobile", "Regular", false},
                 {"Mobile", "Compact", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.idiom) + "/" + c.sizeClass);
        load(QStringLiteral(R"(OnboardingHeroImage {
    width: 200; height: 200
    imageName: "landing-page.hero"; idiom: Idiom.%1; sizeClass: SizeClass.%2
})")
                 .arg(c.idiom, c.sizeClass));
        EXPECT_EQ(item("fittedImage")->isVisible(), c.bare);
        EXPECT_EQ(item("imageCard")->isVisible(), !c.bare);
    }
}

TEST_F(OnboardingScreens, FinishPageFadesInAndCompletesOnceOnAClickOrAfterThreeSeconds) {
    for (const bool byClick : {false, true}) {
        SCOPED_TRACE(byClick ? "click" : "timer");
        QQuickItem *page = load("OnboardingFinishView {}", {1030, 745});
        ASSERT_NE(page, nullptr);
        // The page is known here only as a QQuickItem, so its completion signal is found by name
        // at run time instead of through a member pointer.
        QSignalSpy completion(page, SIGNAL(completion()));
        QQuickItem *content = item("finishContent");
        EXPECT_EQ(item("finishMessage")->property("text").toString(), localized("onboarding.finish.message"));
        // The fade runs in real time and is polled for. The fake clock stands still meanwhile, so
        // however long the fade takes, the page cannot complete by its timer.
        QTRY_COMPARE_WITH_TIMEOUT(content->opacity(), 1.0, tessa::test::scaledWait(5000));
        if (!byClick) harness.render("onboarding-finish");

        if (byClick) click(page);
        // In the timer pass the first 3 s completes the page and the second 3 s must add nothing.
        // In the click pass the page has completed already, so both advances and the later click
        // must add nothing.
        clock.advance(3s);
        clock.advance(3s);
        if (byClick) click(page);
        EXPECT_EQ(completion.size(), 1);
    }
}

TEST_F(OnboardingScreens, FeatureTourIsACollageOnTheDesktopAndACarouselOnACompactPhone) {
    // The desktop shows the collage whatever its size class. The phone shows it only with Regular;
    // None counts with Compact here and gives the carousel.
    const struct {
        const char *idiom;
        const char *sizeClass;
        bool collage;
    } cases[] = {{"Desktop", "None", true},
                 {"Desktop", "Compact", true},
                 {"Mobile", "Regular", true},
                 {"Mobile", "Compact", false},
                 {"Mobile", "None", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.idiom) + "/" + c.sizeClass);
        load(QStringLiteral(
                 "OnboardingFeaturesView { width: 800; height: 460; idiom: Idiom.%1; sizeClass: SizeClass.%2 }")
                 .arg(c.idiom, c.sizeClass));
        EXPECT_EQ(item("featureCollage")->isVisible(), c.collage);
        EXPECT_EQ(item("featureCarousel")->isVisible(), !c.collage);
        if (!c.collage) {
            EXPECT_EQ(item("featureCarousel")->property("count").toInt(), 4);
            // The loaded view is reached as the content item's first child, and its carousel must
            // start on the first of the four pages.
            EXPECT_EQ(harness.window()->contentItem()->childItems().first()->property("currentIdx").toInt(), 0);
        }
    }
    // The last case, Mobile with None, is still loaded, so this picture shows the carousel.
    harness.render("onboarding-features-carousel");
}

// The container as the onboarding window holds it.
class OnboardingContainer : public OnboardingScreens {
protected:
    void SetUp() override {
        model = new ui::OnboardingModel(auth, harness.window());
        // Keeps the QML engine from ever treating the model as its own to delete; TearDown deletes
        // it.
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
        ASSERT_NE(harness.load("import Tessaline.UI\nOnboardingContainerView { model: onboarding }",
                               {{"onboarding", QVariant::fromValue(model)}}, {1030, 745}),
                  nullptr);
        settle();
    }
    // The order matters: the screen goes first, then the model it is bound to, then the base
    // class, whose own unload finds nothing loaded.
    void TearDown() override {
        harness.unload();
        delete model;
        OnboardingScreens::TearDown();
    }
    // The page on top of the stack, which the tests recognise by its objectName. It needs a loaded
    // container, because the stack is looked up anew on each call.
    QObject *stackTop() const { return qvariant_cast<QObject *>(item("onboardingStack")->property("currentItem")); }

    std::shared_ptr<ScriptedAuthRepository> auth = std::make_shared<ScriptedAuthRepository>();
    ui::OnboardingModel *model = nullptr;
};

// Fitted to a screen at 200 % (640 by 400 logical pixels), the landing page
// opens with its hero, title and both buttons whole, the keys on the main
// one; the feature tour between them scrolls instead (it once pushed the
// title and the sign-in button out of view).
TEST_F(OnboardingContainer, OnASmallScreenTheLandingPageKeepsItsTitleAndButtonsInViewAndScrollsTheTour) {
    // SetUp has already loaded the container at 1030x745; the same model is now shown again at the
    // small size.
    harness.unload();
    ASSERT_NE(harness.load("import Tessaline.UI\nOnboardingContainerView { model: onboarding }",
                           {{"onboarding", QVariant::fromValue(model)}}, {638, 374}),
              nullptr);
    settle();
    QQuickItem *scroll = item("landingScroll");
    ASSERT_NE(scroll, nullptr);
    // Content taller than the viewport proves that there is something to scroll. Without it, the
    // checks below would pass on a page that simply fits.
    EXPECT_GT(scroll->property("contentHeight").toReal(), scroll->height());
    QQuickItem *getStarted = item("getStartedButton");
    // Focus may arrive some time after loading, so it is waited for. The Tab below also relies on
    // starting from this button.
    ASSERT_TRUE(tessa::test::waitUntil([&] { return getStarted->hasActiveFocus(); }));
    for (const char *name : {"landingHero", "landingTitle", "getStartedButton", "signInButton"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(tessa::test::waitUntil([&] { return tessa::test::showsWhole(item(name)); }));
    }
    // Tab moves the focus on from the main button, and whatever the page does to follow it must
    // leave the title whole.
    key(Qt::Key_Tab);
    EXPECT_TRUE(tessa::test::showsWhole(item("landingTitle")));
    harness.render("onboarding-landing-small");
}

// Fitted to 1280x800 and 1366x768 (a 24-pixel top panel) at 125 %, 150 %
// and 200 %, every step's buttons are brought into view by the mouse wheel
// and pressed by a click, on to the end.
TEST_F(OnboardingContainer, OnEveryFittedScreenTheMouseReachesEachStepsButtonsToTheEnd) {
    const QSize fitted[] = {{638, 374}, {681, 358}, {851, 500}, {909, 479}, {1030, 561}};
    for (const QSize size : fitted) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        // On the first pass this removes the screen that SetUp loaded over the fixture's model;
        // each pass then runs on a model of its own.
        harness.unload();
        // A new user's introduction each time.
        std::unique_ptr<ui::OnboardingModel> onboarding = std::make_unique<ui::OnboardingModel>(auth);
        QQmlEngine::setObjectOwnership(onboarding.get(), QQmlEngine::CppOwnership);
        QSignalSpy completion(onboarding.get(), &ui::OnboardingModel::completion);
        ASSERT_NE(harness.load("import Tessaline.UI\nOnboardingContainerView { model: onboarding }",
                               {{"onboarding", QVariant::fromValue(onboarding.get())}}, size),
                  nullptr);
        settle();
        // Looks the stack up on each call, so it names the page on top at that moment and not the
        // one from when it was defined.
        const auto top = [&] {
            return qvariant_cast<QObject *>(item("onboardingStack")->property("currentItem"))->objectName();
        };
        // The sign-in button only has to be reachable. Scrolling to it may move the main button
        // away, so that one is brought into view again before the click.
        EXPECT_TRUE(harness.wheelIntoView(item("signInButton")));
        ASSERT_TRUE(harness.wheelIntoView(item("getStartedButton")));
        click(item("getStartedButton"));
        ASSERT_EQ(top(), "getStartedPage");
        for (QQuickItem *row : harness.findAll("featureRow"))
            if (row->isVisible()) EXPECT_TRUE(harness.wheelIntoView(row));
        QQuickItem *next = nullptr;
        // findAll also returns items that are not shown, such as those of covered pages, so the
        // visible button is picked out.
        for (QQuickItem *button : harness.findAll("continueButton"))
            if (button->isVisible()) next = button;
        ASSERT_TRUE(harness.wheelIntoView(next)) << "Continue is out of reach";
        if (size == fitted[0]) harness.render("onboarding-get-started-small");
        click(next);
        ASSERT_EQ(top(), "finishPage");
        // The clock is never advanced in this test, so the single completion can come only from
        // this click.
        click(item("finishClickArea"));
        EXPECT_EQ(completion.size(), 1);
        // Unloads before the end of the loop body, where the unique_ptr destroys the model that
        // the screen is bound to.
        harness.unload();
    }
}

TEST_F(OnboardingContainer, TheLandingPageLeadsByKeyboardToGetStartedAndTheFinishWhichEndsTheOnboarding) {
    // The landing page reports its appearance on loading, without any call from the test.
    EXPECT_EQ(analytics->events, QStringList{"open_onboarding"});
    EXPECT_TRUE(item("featureCollage")->isVisible());
    EXPECT_EQ(item("landingTitle")->property("text").toString(), localized("onboarding.landing-page.title"));
    harness.render("onboarding-landing");

    // Return on the focused main button.
    key(Qt::Key_Return);
    EXPECT_EQ(stackTop()->objectName(), "getStartedPage");
    // The path lists the pushed steps only: the landing page is the empty path, and the first step
    // makes a list of one.
    EXPECT_EQ(model->navigationPath(), QVariantList{int(ui::OnboardingStep::GetStarted)});
    // No integration is configured in this test, so the custom-domain row is there as the first of
    // four, and it is the one that Return activates below.
    EXPECT_EQ(countShown("featureRow"), 4);
    EXPECT_EQ(analytics->events, (QStringList{"open_onboarding", "onboarding_view_get_started"}));
    harness.render("onboarding-get-started");
    // The keyboard is on the first row: Return opens the domains tab.
    QList<PreferencesTab> tabs;
    QObject::connect(&harness.container().navigation(), &Navigation::showSettings,
                     [&tabs](PreferencesTab tab) { tabs << tab; });
    key(Qt::Key_Return);
    EXPECT_EQ(tabs, QList<PreferencesTab>{PreferencesTab::CustomDomains});

    // Back to the root only by the path; the root shows again.
    model->setNavigationPath({});
    EXPECT_EQ(stackTop()->objectName(), "landingPage");
    // One event comes from loading the page and one from its return to the top once the path is
    // cleared.
    EXPECT_EQ(analytics->events.count("open_onboarding"), 2);

    QSignalSpy completion(model, &ui::OnboardingModel::completion);
    // Two steps are sent without settling in between; the stack must already show the last one
    // when the second call returns.
    model->navigate(ui::OnboardingStep::GetStarted);
    model->navigate(ui::OnboardingStep::Finish);
    EXPECT_EQ(stackTop()->objectName(), "finishPage");
    // The clock has not moved since the test began, so the finish page's wait needs the whole 3 s
    // from here.
    clock.advance(3s);
    EXPECT_EQ(completion.size(), 1);
    EXPECT_EQ(analytics->events.count("finish_onboarding"), 1);

    // A pushed landing page shows nothing.
    model->navigate(ui::OnboardingStep::LandingPage);
    EXPECT_EQ(stackTop()->objectName(), "emptyStep");
}

TEST_F(OnboardingContainer, EachSheetOpensWithAFreshFlowAndOnlyEscapeClosesIt) {
    for (const bool signIn : {true, false}) {
        SCOPED_TRACE(signIn ? "sign-in" : "sign-up");
        // Follows the flow of the previous opening. It is null on the first pass and turns null if
        // that flow is deleted; if the flow still exists, the new one must be a different object.
        QPointer<QObject> first;
        for (int opening = 0; opening < 2; ++opening) {
            // The sign-in is opened by its button on the landing page, the sign-up through the
            // model.
            if (signIn)
                click(item("signInButton"));
            else
                model->presentSignUp();
            QQuickItem *view = shown("credentialsView");
            ASSERT_NE(view, nullptr);
            auto *flow = qvariant_cast<ui::AccountCredentialsViewModel *>(view->property("model"));
            ASSERT_NE(flow, nullptr);
            EXPECT_EQ(flow->mode(), signIn ? ui::AccountCredentialsViewModel::Mode::SignIn
                                           : ui::AccountCredentialsViewModel::Mode::SignUp);
            EXPECT_NE(flow, first.data());
            first = flow;
            if (signIn && opening == 0) harness.render("onboarding-sign-in-sheet");
            // The first field has the keys: nothing typed is lost.
            QQuickItem *field = shown(signIn ? "emailField" : "firstNameField");
            ASSERT_NE(field, nullptr);
            // The named field is a wrapper; the item that takes the keys is the one in its input
            // property, so the focus is checked there.
            auto *input = qvariant_cast<QQuickItem *>(field->property("input"));
            EXPECT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }));
            key(Qt::Key_A);
            // Key_A sent without Shift types a lower-case a, into the e-mail for the sign-in and
            // into the first name for the sign-up.
            EXPECT_EQ(signIn ? flow->email() : flow->firstName(), "a");
            // A press beside the sheet keeps it and what was typed.
            QTest::mouseClick(harness.window(), Qt::LeftButton, {}, QPoint(4, 4));
            settle();
            EXPECT_TRUE(signIn ? model->isPresentingSignIn() : model->isPresentingSignUp());
            // Comparing the item itself, not just its presence, shows that the sheet stayed open
            // and was not closed and built again.
            EXPECT_EQ(shown("credentialsView"), view);
            key(Qt::Key_Escape);
            EXPECT_FALSE(signIn ? model->isPresentingSignIn() : model->isPresentingSignUp());
            EXPECT_EQ(shown("credentialsView"), nullptr);
        }
    }
}

TEST_F(OnboardingScreens, GetStartedShowsThreeRowsOnceAnIntegrationIsConfigured) {
    configure(1);
    auto *model = loadGetStarted();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(countShown("featureRow"), 3);
    // The phone-app row opens the advert; Done closes it.
    QList<QQuickItem *> rows = harness.findAll("featureRow");
    // With one integration the desktop's rows are hotkeys, auto-short and the phone app, so the
    // last one opens the advert.
    click(rows.last());
    ASSERT_NE(shown("advertTitle"), nullptr);
    EXPECT_EQ(shown("advertTitle")->property("text").toString(),
              localized("onboarding.cross-platform-advert.desktop.title"));
    EXPECT_TRUE(analytics->events.contains("onboarding_view_cross_platform_advert"));
    harness.render("onboarding-cross-platform-advert");
    click(shown("doneButton"));
    EXPECT_EQ(shown("advertTitle"), nullptr);
    // The page creates this view model itself, so it is looked up by type with an empty name. The
    // flag must follow the Done button, or the sheet would count as still open.
    EXPECT_FALSE(harness.find<ui::OnboardingGetStartedViewModel>(QString())->showCrossPlatformAdSheet());

    // By keyboard: once the sheet closes, the focus is back on its row.
    rows.last()->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_NE(shown("advertTitle"), nullptr);
    // Shows that the focus really left the row while the sheet was open; otherwise the check after
    // Escape would pass without any focus being handed back.
    EXPECT_FALSE(rows.last()->hasActiveFocus());
    key(Qt::Key_Escape);
    EXPECT_EQ(shown("advertTitle"), nullptr);
    EXPECT_TRUE(rows.last()->hasActiveFocus());
    harness.unload();
    delete model;
}

TEST_F(OnboardingScreens, APhoneLayoutTeaserDismissedFromItsStepsOpensAgainOnItsIntroduction) {
    configure(1);
    auto *model = loadGetStarted("; idiom: Idiom.Mobile");
    ASSERT_NE(model, nullptr);
    auto *getStarted = harness.find<ui::OnboardingGetStartedViewModel>(QString());
    const QList<QQuickItem *> rows = harness.findAll("featureRow");
    // With one integration the phone layout's rows are widgets, extensions and the desktop app, so
    // the first one opens the widget teaser.
    ASSERT_EQ(rows.size(), 3);
    // The first pass ends on the steps and is dismissed there. The second would begin on those
    // steps if the teaser kept its state between openings.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        click(rows.first());
        ASSERT_NE(shown("widgetIntroduction"), nullptr);
        EXPECT_EQ(shown("widgetSteps"), nullptr);
        key(Qt::Key_Return);
        ASSERT_NE(shown("widgetSteps"), nullptr);
        // Dismissed as the system would: the flag follows.
        key(Qt::Key_Escape);
        EXPECT_FALSE(getStarted->showWidgetAdSheet());
        EXPECT_EQ(shown("widgetSteps"), nullptr);
    }
    // A teaser model records this event only on its first move to the steps, so a count of two
    // means that the second opening had a fresh model.
    EXPECT_EQ(analytics->events.count("widget_modal_show_steps"), 2);
    harness.unload();
    delete model;
}

TEST_F(OnboardingScreens, ThePhoneLayoutsCustomDomainRowOpensTheSetUpFlowAsASheet) {
    configure(0);
    auto *model = loadGetStarted("; idiom: Idiom.Mobile");
    ASSERT_NE(model, nullptr);
    auto *getStarted = harness.find<ui::OnboardingGetStartedViewModel>(QString());
    const QList<QQuickItem *> rows = harness.findAll("featureRow");
    // Without integrations the custom-domain row comes first, ahead of the three others.
    ASSERT_EQ(rows.size(), 4);
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        // The second pass uses the same row items, as the page stays loaded under the sheet, and
        // shows that a cancelled flow can be opened again.
        click(rows.first());
        EXPECT_TRUE(getStarted->showCustomDomainSetupSheet());
        ASSERT_NE(shown("customDomainSetupView"), nullptr);
        if (opening == 0) harness.render("onboarding-custom-domain-setup-sheet");
        // The flow's Cancel (Escape on its first step) closes the sheet.
        key(Qt::Key_Escape);
        EXPECT_FALSE(getStarted->showCustomDomainSetupSheet());
        EXPECT_EQ(shown("customDomainSetupView"), nullptr);
    }
    EXPECT_EQ(analytics->events.count("onboarding_get_started_open_custom_domains"), 2);
    harness.unload();
    delete model;
}

TEST_F(OnboardingScreens, TeasersAndThePhoneAdvertInThePhoneLayout) {
    QQuickItem *widget = load("WidgetTeaserView { width: 420; height: 700; sizeClass: SizeClass.Compact }");
    ASSERT_NE(widget, nullptr);
    QSignalSpy dismissed(widget, SIGNAL(dismiss()));
    EXPECT_TRUE(item("widgetIntroduction")->isVisible());
    harness.render("onboarding-widget-teaser");
    // Return works on the focused button, so no click is needed. The first press moves from the
    // introduction to the steps, and the second, further down, dismisses the teaser.
    key(Qt::Key_Return);
    EXPECT_TRUE(item("widgetSteps")->isVisible());
    QStringList numbers;
    for (QQuickItem *number : harness.findAll("stepNumber")) numbers << number->property("text").toString();
    EXPECT_EQ(numbers, (QStringList{"01", "02", "03"}));
    // The list is compared whole, so the introduction must not have recorded an event of its own.
    EXPECT_EQ(analytics->events, QStringList{"widget_modal_show_steps"});
    QTest::qWait(250);  // the steps' fade
    harness.render("onboarding-widget-teaser-steps");
    key(Qt::Key_Return);
    EXPECT_EQ(dismissed.size(), 1);

    QQuickItem *extension = load("ExtensionTeaserView { width: 420; height: 650 }");
    QSignalSpy extensionDismissed(extension, SIGNAL(dismiss()));
    // The four cards are there with no key pressed, because the extension teaser has no
    // introduction to leave.
    EXPECT_EQ(harness.findAll("stepCard").size(), 4);
    harness.render("onboarding-extension-teaser");
    click(item("doneButton"));
    EXPECT_EQ(extensionDismissed.size(), 1);

    // The idiom chooses between the two adverts, and both are checked so that a layout showing the
    // two at once would fail.
    load("CrossPlatformAdvertView { width: 420; height: 600; idiom: Idiom.Mobile; sizeClass: SizeClass.Compact }");
    EXPECT_TRUE(item("titleDeco")->isVisible());
    EXPECT_TRUE(item("mobileAd")->isVisible());
    EXPECT_FALSE(item("desktopAd")->isVisible());
    harness.render("onboarding-cross-platform-advert-phone");
}

}  // namespace
}  // namespace tessa::test
