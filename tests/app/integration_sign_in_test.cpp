// A web sign-in of an integration inside the running application: the
// provider's callback reaches the waiting form through the second-start
// channel, the URL-event handler and the global router, and only the
// callback of the form's own attempt is taken.
#include "app/app_test_container.h"
#include "support/sync_wait.h"
#include "uikit/integrations/integrations_fixture.h"

#include "Tessa_Line/app_delegate.h"
#include "Tessa_Line/windows/window_manager.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineUIKit/integrations/auth_session_model.h"
#include "TessalineUIKit/integrations/integration_configuration_view_model.h"
#include "platform/autostart/memory_login_item.h"
#include "platform/clock/clock.h"
#include "platform/cloud/memory_cloud_store.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/hotkeys/memory_global_hotkeys.h"
#include "platform/legacy/legacy_data.h"

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

// Without the process-wide analytics adapters and the updater.
class QuietDelegate : public app::AppDelegate {
public:
    using AppDelegate::AppDelegate;

protected:
    void registerAdapters() override {}
    void setUpUpdater() override {}
};

TEST(IntegrationSignIn, AForgedCallbackConnectsNothingAndTheSignInStillWaits) {
    platform::MemoryDefaultsSuite standard;
    platform::MemoryDefaultsSuite shared;
    setSharedDefaults(&shared);
    platform::MemoryGlobalHotkeys hotkeys;
    FakeClock clock;
    platform::MemoryLegacyDataSource legacy;
    platform::MemoryCloudStore cloud;
    platform::MemoryLoginItem loginItem;
    standard.setBool("onboarding_5.0_default_complete", true);
    TestContainer c;
    QuietDelegate delegate(
        c.container,
        {&standard, &hotkeys, &clock, &legacy, &cloud, &loginItem, [] { return true; }, true,
         [](const app::WindowLayerContext &context) { return std::make_unique<app::WindowManager>(context); }});
    delegate.start();

    IntegrationsFixture f;
    int completions = 0;
    // The global router, as in the settings window.
    ui::IntegrationConfigurationViewModel model(
        f.container, f.bitly, nullptr, [] {}, [&] { ++completions; });
    model.onAppear();
    ASSERT_NE(model.authSession(), nullptr);

    delegate.handleIncoming("tessa-line://bitly/?code=x&state=wrong");
    delegate.handleIncoming("tessa-line://bitly/?code=x");
    settleEvents();
    EXPECT_TRUE(f.bitly->calls.isEmpty());
    EXPECT_TRUE(f.integrations->configurations().isEmpty());
    EXPECT_TRUE(model.authSession()->isWaiting());
    EXPECT_FALSE(model.isLoading());

    delegate.handleIncoming("tessa-line://bitly/?code=x&state=STATE-1");
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }));
    EXPECT_EQ(f.bitly->calls, QStringList{"callback tessa-line://bitly/?code=x&state=STATE-1"});
    EXPECT_EQ(f.integrations->configurations().size(), 1);
    setSharedDefaults(nullptr);
}

}  // namespace
}  // namespace tessa::test
