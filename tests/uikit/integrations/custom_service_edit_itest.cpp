// Editing a user-defined service whose values are in the keychain, through
// the form and the real integration, against a fake provider.
#include "uikit/integrations/integrations_fixture.h"

#include "TessalineKit/integrations/custom_service.h"
#include "TessalineUIKit/integrations/integration_configuration_view_model.h"
#include "fakes/fake_http_server.h"
#include "platform/cloud/memory_cloud_store.h"
#include "platform/http/http_client.h"
#include "platform/keychain/memory_keychain.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using ui::IntegrationConfigurationViewModel;

const QString mask(8, QChar(0x2022));

// The stored query's values are shown masked, whether the configuration was
// just secured (its values still in memory) or read back after a restart
// (values only in the keychain); an edit that adds a query item keeps them
// and sends none of them empty.
TEST(CustomServiceEditing, StoredQueryValuesShowMaskedAndAreKeptWhenTheQueryChanges) {
    FakeHttpServer server;
    server.on("GET", "/shorten", ScriptedResponse{200, R"({"shorturl":"https://s.example/1"})"});
    platform::MemoryCloudStore store;
    platform::NetworkHttpClient http;
    platform::MemoryKeychain keychain;
    auto integration = std::make_shared<CustomServiceIntegration>(store, http, keychain);

    IntegrationHTTPRequest request;
    request.httpMethod = IntegrationHTTPRequest::HTTPMethod::GET;
    request.endpointURL = server.url("/shorten?format=json&key=SECRET-1");
    request.urlParameterKey = "url";
    const QString id = "custom-service-127.0.0.1";
    const auto secured = std::make_shared<CustomServiceConfiguration>(id, "custom-service", "127.0.0.1", request,
                                                                      CustomServiceConfiguration::Storage::keychain);
    const struct {
        const char *name;
        IntegrationConfigurationPtr stored;
    } cases[] = {
        {"in the session that secured it", secured},
        {"after a restart",
         std::make_shared<CustomServiceConfiguration>(CustomServiceConfiguration::fromJson(secured->toJson()))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        syncWait(integration->storeConfigurationData(secured));
        server.clearRequests();
        auto repository = std::make_shared<FakeIntegrationRepository>(QList<IntegrationPtr>{integration});
        repository->store({c.stored});
        DependencyContainer container(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, repository, nullptr,
                                      nullptr, nullptr);
        int completions = 0;
        IntegrationConfigurationViewModel form(
            container, integration, c.stored, [] {}, [&] { ++completions; });

        const QString masked = server.url("/shorten").toString() + "?format=" + mask + "&key=" + mask;
        EXPECT_EQ(form.endpoint(), masked);
        settleEvents();
        EXPECT_EQ(form.endpoint(), masked);

        form.setEndpoint(form.endpoint() + "&lang=en");
        ASSERT_TRUE(form.canSubmit());
        form.submit();
        ASSERT_TRUE(waitUntil([&] { return completions == 1 || form.errorTexts(); }));
        ASSERT_EQ(completions, 1) << qPrintable(form.errorTexts()->errorDescription());

        ASSERT_EQ(server.requestCount(), 1u);
        const QString sent = QString::fromStdString(server.lastRequest().target);
        EXPECT_TRUE(sent.startsWith("/shorten?format=json&key=SECRET-1&lang=en&")) << qPrintable(sent);
        const auto item = keychain.peek("custom-service", id);
        ASSERT_TRUE(item);
        EXPECT_EQ(CustomServiceSecrets::fromText(*item).query, (QStringList{"json", "SECRET-1", "en"}));
    }
}

}  // namespace
}  // namespace tessa::test
