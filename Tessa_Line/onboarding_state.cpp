#include "Tessa_Line/onboarding_state.h"

#include "TessalineKit/model/analytics.h"
#include "platform/cloud/cloud_store.h"
#include "platform/defaults/defaults_suite.h"
#include "platform/legacy/legacy_data.h"

namespace tessa::app {

namespace {
const QString defaultCompleteKey = QStringLiteral("onboarding_5.0_default_complete");
const QString legacyCompleteKey = QStringLiteral("onboarding_5.0_legacy_complete");
const QString welcomeWindowKey = QStringLiteral("showWelcomeWindow");
}  // namespace

OnboardingState userState(const OnboardingSources &sources) {
    if (sources.standard.boolValue(defaultCompleteKey) || sources.standard.boolValue(legacyCompleteKey))
        return OnboardingState::none;
    const bool legacy = sources.standard.contains(welcomeWindowKey) ||
                        (sources.legacy && sources.legacy->dataForKey(welcomeWindowKey)) ||
                        (sources.cloud && sources.cloud->data(QStringLiteral("history")));
    Analytics::setUserPropertyOnce(QStringLiteral("user_type"),
                                   legacy ? QStringLiteral("legacy") : QStringLiteral("new"));
    return legacy ? OnboardingState::legacyUser : OnboardingState::newUser;
}

void markComplete(OnboardingState state, platform::DefaultsSuite &standard) {
    switch (state) {
    case OnboardingState::none: return;
    case OnboardingState::newUser: standard.setBool(defaultCompleteKey, true); return;
    case OnboardingState::legacyUser: standard.setBool(legacyCompleteKey, true); return;
    }
}

}  // namespace tessa::app
