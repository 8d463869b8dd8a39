#pragma once

namespace tessa::platform {
class CloudStore;
class DefaultsSuite;
class LegacyDataSource;
}  // namespace tessa::platform

namespace tessa::app {

// Which introduction a user still has to see.
enum class OnboardingState { none, newUser, legacyUser };

// Where the user's history with the product is read from.
struct OnboardingSources {
    platform::DefaultsSuite &standard;
    const platform::CloudStore *cloud = nullptr;
    const platform::LegacyDataSource *legacy = nullptr;
};

// none once either introduction was completed; otherwise legacyUser when
// the previous generation left its traces ("showWelcomeWindow" in the
// settings or its own data, "history" in the cloud store), else newUser.
// The last two also record the user type once for the usage analytics.
OnboardingState userState(const OnboardingSources &sources);
// Records that the introduction of `state` was completed; none does nothing.
void markComplete(OnboardingState state, platform::DefaultsSuite &standard);

}  // namespace tessa::app
