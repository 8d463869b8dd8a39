// The previous generation's introduction: its import starts on every
// appearance, and its events come in the flow's order, each once.
#include "TessalineUIKit/onboarding/legacy_onboarding_view_model.h"

#include "TessalineKit/account/legacy_migration_repository.h"
#include "support/recording_analytics.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using ui::LegacyOnboardingViewModel;
using Step = LegacyOnboardingViewModel::Step;

// Drives the view model by hand, with a migration that only counts its runs and a recorder
// registered with the static Analytics class. The fixture resets that class before and after each
// test, so the recorded list holds one test's events. One test follows the flow from appearance to
// completion; the other calls the step setter directly to tell reported events from change
// signals.
class CountingMigration : public LegacyMigrationRepository {
public:
    void runMigration() override { ++runs; }
    int runs = 0;
};

class LegacyOnboarding : public testing::Test {
protected:
    LegacyOnboarding() {
        Analytics::resetForTesting();
        Analytics::registerAdapter(analytics);
    }
    ~LegacyOnboarding() override { Analytics::resetForTesting(); }

    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<CountingMigration> migration = std::make_shared<CountingMigration>();
};

TEST_F(LegacyOnboarding, RunsTheImportOnEachAppearanceAndReportsTheFlowInOrder) {
    LegacyOnboardingViewModel model(migration);
    QStringList log;
    // The handler copies the events described so far at the moment the signal fires, so a
    // completion event reported before the signal would show up in the log, and a second
    // completion would add a second batch.
    QObject::connect(&model, &LegacyOnboardingViewModel::completion, [&] {
        log << "completion";
        log << analytics->described;
    });
    EXPECT_EQ(model.step(), Step::Walkthrough);
    EXPECT_EQ(migration->runs, 0);
    EXPECT_TRUE(analytics->events.isEmpty());

    model.appeared();
    EXPECT_EQ(migration->runs, 1);
    model.appeared();  // the window shown again
    EXPECT_EQ(migration->runs, 2);
    EXPECT_EQ(model.step(), Step::Walkthrough);

    model.walkthroughCompleted();
    EXPECT_EQ(model.step(), Step::Finish);
    model.finishCompleted();
    model.finishCompleted();  // a late second completion of the page

    EXPECT_EQ(analytics->described,
              (QStringList{"open_legacy_onboarding", "open_legacy_onboarding",
                           "open_legacy_onboarding_step {step=finish}", "complete_legacy_onboarding"}));
    // The completion ran before its event was reported, and once.
    EXPECT_EQ(log, (QStringList{"completion", "open_legacy_onboarding", "open_legacy_onboarding",
                                "open_legacy_onboarding_step {step=finish}"}));
}

TEST_F(LegacyOnboarding, EveryAssignmentOfTheStepIsReported) {
    LegacyOnboardingViewModel model(migration);
    QSignalSpy changed(&model, &LegacyOnboardingViewModel::stepChanged);
    model.setStep(Step::Walkthrough);
    model.setStep(Step::Finish);
    model.setStep(Step::Finish);
    // Three assignments give three events but one signal: the model already stands on Walkthrough
    // and the second Finish repeats the first, so only the first Finish changes the value.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(analytics->described,
              (QStringList{"open_legacy_onboarding_step {step=walkthrough}",
                           "open_legacy_onboarding_step {step=finish}", "open_legacy_onboarding_step {step=finish}"}));
}

}  // namespace
}  // namespace tessa::test
