#pragma once

#include "TessalineUIKit/design/app_services.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace tessa {
class LegacyMigrationRepository;
}

namespace tessa::ui {

// The introduction for a user of the previous generation: a walkthrough of
// six story pages, then the finish page, then the host's completion.
// Making the model does nothing; each appearance of its screen starts the
// import of the previous generation's data (which runs on its own; the
// introduction neither waits for it nor shows how it went).
class LegacyOnboardingViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Every assignment is reported as "open_legacy_onboarding_step", also
    // one that keeps the value.
    Q_PROPERTY(Step step READ step WRITE setStep NOTIFY stepChanged)

public:
    enum class Step { Walkthrough, Finish };
    Q_ENUM(Step)

    explicit LegacyOnboardingViewModel(
        std::shared_ptr<LegacyMigrationRepository> migration = AppServices::container().migrationRepository(),
        QObject *parent = nullptr);
    ~LegacyOnboardingViewModel() override;

    Step step() const { return step_; }
    void setStep(Step step);

    // The screen appeared: starts the import, "open_legacy_onboarding".
    Q_INVOKABLE void appeared();
    // The walkthrough's story ended.
    Q_INVOKABLE void walkthroughCompleted() { setStep(Step::Finish); }
    // The finish page completed: `completion`, then
    // "complete_legacy_onboarding"; once.
    Q_INVOKABLE void finishCompleted();

signals:
    void stepChanged();
    // The host's end of the introduction (it may close the window).
    void completion();

private:
    std::shared_ptr<LegacyMigrationRepository> migration_;
    Step step_ = Step::Walkthrough;
    bool completed_ = false;
};

}  // namespace tessa::ui
