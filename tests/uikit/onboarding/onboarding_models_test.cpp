// The new-user onboarding's view models without a display: the finish
// page's one completion, the flow's steps and sign-in, the get-started rows,
// the teasers and the advert.
#include "support/recording_analytics.h"
#include "uikit/account/account_fixture.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/container/repository_stubs.h"
#include "TessalineKit/container/service_addresses.h"
#include "TessalineKit/integrations/preset_services.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/navigation/navigation.h"
#include "TessalineUIKit/onboarding/onboarding_finish_view_model.h"
#include "TessalineUIKit/onboarding/onboarding_get_started_view_model.h"
#include "TessalineUIKit/onboarding/onboarding_model.h"
#include "TessalineUIKit/onboarding/onboarding_teaser_model.h"
#include "platform/clock/clock.h"
#include "platform/url_opener/url_opener.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

namespace tessa::test {
namespace {

using namespace std::chrono_literals;

// Checks the onboarding's view models by calling them directly and reading back their state,
// signals and recorded usage events. Time moves only through a fake clock, and a sign-in happens
// when a test publishes an account to the scripted repository. The fixtures built on
// OnboardingEvents share one recorder per test, and tests append their own bracketed notes to its
// list, so one list comparison proves the order of events and effects. The get-started tests set
// the stub container's integrations before they build a view model over it.
TEST(OnboardingFinishViewModel, ShowsItsContentAndCompletesOnceThreeSecondsAfterItsLatestShowing) {
    FakeClock clock;
    ui::OnboardingFinishViewModel model(clock);
    QSignalSpy completion(&model, &ui::OnboardingFinishViewModel::completion);
    EXPECT_FALSE(model.showContent());

    model.start();
    EXPECT_TRUE(model.showContent());
    clock.advance(2s);
    // Shown again: the wait starts anew.
    model.start();
    // The clock now stands at 4.999 s. A wait left over from the first start would have fired at 3
    // s, while the one from the second start, made at 2 s, is due at 5 s.
    clock.advance(2999ms);
    EXPECT_EQ(completion.size(), 0);
    clock.advance(1ms);
    EXPECT_EQ(completion.size(), 1);
    clock.advance(10s);
    EXPECT_EQ(completion.size(), 1);
    // Neither start may leave a timer queued once the page has completed.
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(OnboardingFinishViewModel, AClickCompletesAtOnceAndNothingCompletesAgain) {
    FakeClock clock;
    ui::OnboardingFinishViewModel model(clock);
    QSignalSpy completion(&model, &ui::OnboardingFinishViewModel::completion);
    model.start();
    clock.advance(100ms);  // during the fade

    model.complete();
    EXPECT_EQ(completion.size(), 1);
    // The page outlives its completion (its window goes later): neither the
    // timer, nor another click, nor showing it again completes twice.
    clock.advance(5s);
    model.complete();
    model.start();
    clock.advance(5s);
    EXPECT_EQ(completion.size(), 1);
}

TEST(OnboardingFinishViewModel, ATimerOfAModelThatIsGoneDoesNothing) {
    FakeClock clock;
    int completions = 0;
    {
        // The inner scope destroys the model before the clock, so a callback still queued for it
        // would run on a dead object. The counter lives outside the scope so that it can be read
        // afterwards.
        ui::OnboardingFinishViewModel model(clock);
        QObject::connect(&model, &ui::OnboardingFinishViewModel::completion, [&] { ++completions; });
        model.start();
    }
    clock.advance(5s);
    EXPECT_EQ(completions, 0);
}

// Records the usage events in order with what the test's own spies note
// between them, so that "before" and "after" can be checked.
class OnboardingEvents : public ::testing::Test {
protected:
    OnboardingEvents() { Analytics::registerAdapter(analytics); }
    // The adapter is registered with a static class, so without this reset the recorder would
    // still be registered when the next test runs.
    ~OnboardingEvents() override { Analytics::resetForTesting(); }

    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
};

class OnboardingModelTest : public OnboardingEvents {
protected:
    OnboardingModelTest() {
        // The note goes into the same list as the usage events, which lets a test see that the
        // completion is emitted before finish_onboarding is recorded.
        QObject::connect(&model, &ui::OnboardingModel::completion, [this] { analytics->events << "(completion)"; });
    }
    // Declared before the model because members are initialised in order of declaration and the
    // model is built from this repository.
    std::shared_ptr<ScriptedAuthRepository> auth = std::make_shared<ScriptedAuthRepository>();
    ui::OnboardingModel model{auth};
};

TEST_F(OnboardingModelTest, ASignInAskedForOnTheLandingPageEndsTheOnboardingOnce) {
    // One call does two things: it opens the sheet, and it marks that the next account to arrive
    // ends the onboarding.
    model.presentSignIn();
    EXPECT_TRUE(model.isPresentingSignIn());
    EXPECT_TRUE(model.finishAfterSignIn());
    auth->publish(std::nullopt);  // signed out: nothing
    EXPECT_EQ(analytics->events, QStringList{"open_signin"});

    auth->publish(sampleAccount());
    EXPECT_EQ(analytics->events, (QStringList{"open_signin", "(completion)", "finish_onboarding"}));
    // The window goes later: a refreshed account or a profile change in
    // between ends nothing again, and neither does the finish page.
    auth->publish(sampleAccount("ada@example.org"));
    auth->publish(sampleAccount());
    model.finish();
    EXPECT_EQ(analytics->events, (QStringList{"open_signin", "(completion)", "finish_onboarding"}));
}

TEST_F(OnboardingModelTest, OnlyASignInWithNoStepInBetweenEndsTheOnboarding) {
    // Each case puts one action between asking for the sign-in and the account's arrival. Touching
    // the navigation path drops the mark to finish, even when an empty path is set on a model
    // whose path is already empty. Opening the sign-up or closing the sheet leaves the mark in
    // place.
    const struct {
        const char *what;
        std::function<void(ui::OnboardingModel &)> between;
        bool ends;
    } cases[] = {
        {"nothing", [](ui::OnboardingModel &) {}, true},
        {"the main button pushes get-started",
         [](ui::OnboardingModel &m) { m.navigate(ui::OnboardingStep::GetStarted); }, false},
        {"the stack pops back to the root", [](ui::OnboardingModel &m) { m.setNavigationPath({}); }, false},
        {"a sign-up", [](ui::OnboardingModel &m) { m.presentSignUp(); }, true},
        {"the sheet is closed", [](ui::OnboardingModel &m) { m.setPresentingSignIn(false); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Signs out first, so that the account published by the previous case is not already
        // present when the fresh model is built.
        auth->publish(std::nullopt);
        ui::OnboardingModel fresh(auth);
        // The fixture's own model is built on the same repository, so the completion is watched on
        // the fresh one alone.
        QSignalSpy completion(&fresh, &ui::OnboardingModel::completion);
        fresh.presentSignIn();
        c.between(fresh);
        auth->publish(sampleAccount());
        EXPECT_EQ(completion.size(), c.ends ? 1 : 0);
    }
}

TEST_F(OnboardingModelTest, AnAccountPresentAtTheStartOrASignUpEndsNothing) {
    // Published before the model is built, which is how a user who is already signed in looks to
    // it.
    auth->publish(sampleAccount());
    ui::OnboardingModel signedIn(auth);
    QSignalSpy completion(&signedIn, &ui::OnboardingModel::completion);
    signedIn.presentSignUp();
    EXPECT_TRUE(signedIn.isPresentingSignUp());
    // A different account arrives while the sign-up is open. presentSignIn was not called on this
    // model, so nothing is waiting for an account and the onboarding goes on.
    auth->publish(sampleAccount("grace@example.com"));
    EXPECT_EQ(completion.size(), 0);
    EXPECT_EQ(analytics->events, QStringList{"open_signup"});
}

TEST_F(OnboardingModelTest, StepsArePushedAsSentAndTheFinishPageEndsTheOnboardingOnce) {
    QSignalSpy pathChanged(&model, &ui::OnboardingModel::navigationPathChanged);
    model.landingPageAppeared();
    model.navigate(ui::OnboardingStep::GetStarted);
    model.navigate(ui::OnboardingStep::GetStarted);
    // The path is a plain list of step values and may hold the same step twice. Each push signals,
    // so two identical ones give two entries and two signals.
    EXPECT_EQ(model.navigationPath(),
              (QVariantList{int(ui::OnboardingStep::GetStarted), int(ui::OnboardingStep::GetStarted)}));
    EXPECT_EQ(pathChanged.size(), 2);
    model.navigate(ui::OnboardingStep::Finish);
    model.finish();
    model.finish();
    // The navigations record nothing themselves: open_onboarding comes from landingPageAppeared,
    // and the second finish adds neither a completion nor an event.
    EXPECT_EQ(analytics->events, (QStringList{"open_onboarding", "(completion)", "finish_onboarding"}));
    EXPECT_TRUE(model.isFinished());
}

class GetStartedTest : public OnboardingEvents {
protected:
    GetStartedTest() {
        // A request for the settings is noted in the recorder's list as "(settings N)", N being
        // the tab's enum value, so that it can be placed relative to the row's own event.
        QObject::connect(&container->navigation(), &Navigation::showSettings, [this](PreferencesTab tab) {
            analytics->events << "(settings " + QString::number(int(tab)) + ")";
        });
    }
    // Replaces the stub's list with count is.gd entries named is.gd-0, is.gd-1 and so on; zero
    // leaves it empty. The cast needs the container to be the stub one, whose repository is an
    // IntegrationRepositoryStub.
    void configure(int count) {
        QList<IntegrationConfigurationPtr> configurations;
        for (int i = 0; i < count; ++i)
            configurations << std::make_shared<IsGdConfiguration>("is.gd-" + QString::number(i), "is.gd");
        std::dynamic_pointer_cast<IntegrationRepositoryStub>(container->integrationRepository())
            ->setConfigurations(configurations);
    }
    QStringList titles(const ui::OnboardingGetStartedViewModel &model) {
        QStringList titles;
        for (const QVariant &row : model.rows()) titles << row.toMap()["title"].toString();
        return titles;
    }

    std::unique_ptr<DependencyContainer> container = DependencyContainer::stub();
};

TEST_F(GetStartedTest, RowsFollowTheIdiomWithTheCustomDomainRowFirstOnlyWithoutIntegrations) {
    using Feature = ui::OnboardingGetStartedViewModel::Feature;
    // The custom-domain row depends only on whether there is any integration: one on the desktop
    // and two on the phone both drop it, leaving three rows out of four. The order of the other
    // rows is part of the check, since the lists are compared whole.
    const struct {
        int configurations;
        ui::Idiom::Kind idiom;
        QList<Feature> features;
    } cases[] = {
        {0, ui::Idiom::Desktop, {Feature::customDomains, Feature::hotkeys, Feature::autoShort, Feature::phoneApp}},
        {1, ui::Idiom::Desktop, {Feature::hotkeys, Feature::autoShort, Feature::phoneApp}},
        {0, ui::Idiom::Mobile, {Feature::customDomains, Feature::widgets, Feature::extensions, Feature::desktopApp}},
        {2, ui::Idiom::Mobile, {Feature::widgets, Feature::extensions, Feature::desktopApp}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 configurations, idiom %2").arg(c.configurations).arg(c.idiom).toStdString());
        configure(c.configurations);
        ui::OnboardingGetStartedViewModel model(*container);
        // The idiom is set on a finished model and the rows must follow it, unlike the
        // integrations, which may change later without effect.
        model.setIdiom(c.idiom);
        EXPECT_EQ(model.features(), c.features);
        EXPECT_EQ(model.rows().size(), c.features.size());
        // Read once: a configuration added later changes nothing.
        configure(c.configurations ? 0 : 1);
        EXPECT_EQ(model.features(), c.features);
    }
    configure(0);
    // No idiom is set here, so the last row being the phone app's also shows that a new model
    // starts with the desktop's rows.
    ui::OnboardingGetStartedViewModel desktop(*container);
    EXPECT_EQ(titles(desktop).first(), localized("onboarding.get-started.custom-domain.title"));
    EXPECT_EQ(desktop.rows().last().toMap()["description"].toString(),
              localized("onboarding.get-started.ios.description"));
}

TEST_F(GetStartedTest, EachRowRecordsItsEventBeforeItsEffect) {
    configure(0);
    ui::OnboardingGetStartedViewModel desktop(*container);
    desktop.appeared();
    // The index counts the rows as shown. With no integrations on the desktop these are 0 custom
    // domains, 1 hotkeys, 2 auto-short and 3 the phone app; 9 lies past the end and must record
    // nothing.
    for (int row = 0; row < 4; ++row) desktop.activate(row);
    desktop.activate(1);  // pressed again, sent again
    desktop.activate(9);  // no such row
    EXPECT_EQ(analytics->events,
              (QStringList{"onboarding_view_get_started", "onboarding_get_started_open_custom_domains",
                           "(settings " + QString::number(int(PreferencesTab::CustomDomains)) + ")",
                           "onboarding_get_started_open_hotkey",
                           "(settings " + QString::number(int(PreferencesTab::Hotkeys)) + ")",
                           "onboarding_get_started_open_auto_short",
                           "(settings " + QString::number(int(PreferencesTab::AutoShort)) + ")",
                           "onboarding_get_started_open_ios_ad", "onboarding_get_started_open_hotkey",
                           "(settings " + QString::number(int(PreferencesTab::Hotkeys)) + ")"}));
    // The desktop's custom-domain row opens no sheet; the advert row does.
    EXPECT_FALSE(desktop.showCustomDomainSetupSheet());
    EXPECT_TRUE(desktop.showCrossPlatformAdSheet());

    // Both models report to the same recorder, so the desktop's events are removed before the
    // phone layout is compared.
    analytics->events.clear();
    ui::OnboardingGetStartedViewModel mobile(*container);
    mobile.setIdiom(ui::Idiom::Mobile);
    // These handlers note a change of each sheet's flag among the events, so the comparison below
    // fails if a sheet opens before its row's event is recorded.
    QObject::connect(&mobile, &ui::OnboardingGetStartedViewModel::showCustomDomainSetupSheetChanged,
                     [this] { analytics->events << "(set-up sheet)"; });
    QObject::connect(&mobile, &ui::OnboardingGetStartedViewModel::showWidgetAdSheetChanged,
                     [this] { analytics->events << "(widget sheet)"; });
    QObject::connect(&mobile, &ui::OnboardingGetStartedViewModel::showExtensionAdSheetChanged,
                     [this] { analytics->events << "(extension sheet)"; });
    QObject::connect(&mobile, &ui::OnboardingGetStartedViewModel::showCrossPlatformAdSheetChanged,
                     [this] { analytics->events << "(advert sheet)"; });
    // In the phone layout all four rows open a sheet. The fixture would note a request for the
    // settings, so the expected list, which has none, also shows that the custom-domain row stays
    // out of the settings window here.
    for (int row = 0; row < 4; ++row) mobile.activate(row);
    EXPECT_EQ(analytics->events, (QStringList{"onboarding_get_started_open_custom_domains", "(set-up sheet)",
                                              "onboarding_get_started_open_widget_teaser", "(widget sheet)",
                                              "onboarding_get_started_open_extension_teaser", "(extension sheet)",
                                              "onboarding_get_started_open_mac_ad", "(advert sheet)"}));

    // Each opening gets a new set-up flow; its close clears the flag.
    QPointer<ui::CustomDomainSetupViewModel> first = mobile.customDomainSetupViewModel();
    ASSERT_TRUE(first);
    first->close();
    EXPECT_FALSE(mobile.showCustomDomainSetupSheet());
    mobile.activate(0);
    EXPECT_TRUE(mobile.showCustomDomainSetupSheet());
    ASSERT_NE(mobile.customDomainSetupViewModel(), nullptr);
    // The first flow is held by a QPointer, which turns null if closing has deleted it. The check
    // for a non-null new flow just above keeps this comparison meaningful in that case too.
    EXPECT_NE(mobile.customDomainSetupViewModel(), first.data());
}

TEST_F(OnboardingEvents, TheWidgetTeaserMovesOnToItsStepsOnceAndTheExtensionTeaserStartsThere) {
    // A new teaser model is the widget's and begins on its introduction; setKind turns it into the
    // extension's.
    ui::OnboardingTeaserModel widget;
    EXPECT_FALSE(widget.showSteps());
    widget.continueToSteps();
    widget.continueToSteps();
    EXPECT_TRUE(widget.showSteps());
    EXPECT_EQ(analytics->events, QStringList{"widget_modal_show_steps"});
    const QVariantList steps = widget.steps();
    ASSERT_EQ(steps.size(), 3);
    // Steps are numbered from 1, so index 2 carries the number 03 together with the text and image
    // of step 3.
    EXPECT_EQ(steps[2].toMap()["number"], "03");
    EXPECT_EQ(steps[2].toMap()["text"], localized("widget-teaser.step-3"));
    EXPECT_EQ(steps[2].toMap()["image"], "widget-sheet-step-3");

    ui::OnboardingTeaserModel extension;
    extension.setKind(ui::OnboardingTeaserModel::Kind::Extension);
    EXPECT_TRUE(extension.showSteps());
    ASSERT_EQ(extension.steps().size(), 4);
    EXPECT_EQ(extension.steps()[0].toMap()["number"], "01");
    EXPECT_EQ(extension.steps()[3].toMap()["image"], "extension-teaser.extension");
}

TEST(OnboardingTeaserModel, StepNumbersHaveTwoDigitsOfTheLocale) {
    EXPECT_EQ(ui::OnboardingTeaserModel::stepNumber(1, QLocale::c()), "01");
    EXPECT_EQ(ui::OnboardingTeaserModel::stepNumber(12, QLocale::c()), "12");
    // The padding follows the locale as well as the digit: 3 becomes Arabic-Indic zero and three,
    // not a Latin 0 before an Arabic digit.
    EXPECT_EQ(ui::OnboardingTeaserModel::stepNumber(3, QLocale(QLocale::Arabic, QLocale::Egypt)),
              QString::fromUtf8("\u0660\u0663"));
}

TEST_F(OnboardingEvents, TheAdvertRecordsItsShowingAndItsWebsiteButtonBeforeOpening) {
    // Notes the opening among the events.
    struct Opener : platform::UrlOpener {
        explicit Opener(QStringList &events) : events(events) {}
        void open(const QUrl &url, Answer answered) override {
            events << "(open " + url.toString() + ")";
            // Answers at once with success, so a caller that passed a callback is not left
            // waiting; the callback may be empty, hence the test.
            if (answered) answered(true);
        }
        void compose(const platform::MailDraft &draft, Answer answered) override {
            events << "(compose " + draft.address().toString() + ")";
            if (answered) answered(true);
        }
        // A reference, so that the notes land in the recorder's own list. The fixture holds the
        // recorder for the whole test, longer than the opener is installed.
        QStringList &events;
    };
    URLOpener::setPlatformOpener(std::make_shared<Opener>(analytics->events));
    ui::CrossPlatformAdvertModel advert;
    advert.appeared();
    advert.openWebsite();
    // The opener is installed through a static call and writes to this test's list, so it is taken
    // out before the fixture and its recorder go.
    URLOpener::setPlatformOpener(nullptr);
    EXPECT_EQ(analytics->events,
              (QStringList{"onboarding_view_cross_platform_advert", "onboarding_click_cross_platform_advert",
                           "(open " + ServiceAddresses::website.url().toString() + ")"}));
}

}  // namespace
}  // namespace tessa::test
