#include "TessalineKit/integrations/preset_services.h"
#include "fakes/fake_http_server.h"
#include "platform/cloud/memory_cloud_store.h"
#include "platform/http/http_client.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

using namespace tessa;
using namespace tessa::test;
using tessa::platform::MemoryCloudStore;
using tessa::platform::NetworkHttpClient;

namespace {

class PresetServices : public ::testing::Test {
protected:
    PresetServices() {
        for (const char *name : {"ISGD", "VGD", "TINYURL", "WEIBO"})
            qputenv(QByteArray("TESSALINE_") + name + "_URL", server.baseUrl().toEncoded());
    }
    ~PresetServices() override {
        for (const char *name : {"ISGD", "VGD", "TINYURL", "WEIBO"})
            qunsetenv(QByteArray("TESSALINE_") + name + "_URL");
    }

    // Shortens through the integration's service; answers come from `answer`.
    template <typename I> ShortLink shorten(I &integration, const std::string &answer, const QString &slug) {
        server.enqueue(ScriptedResponse{200, answer, answer.front() == '{' ? "application/json" : "text/plain"});
        const IntegrationConfigurationPtr configuration = syncWait(integration.createConfiguration("", "", ""));
        const auto service = integration.makeService(*configuration, false);
        return syncWait(service->createLink(
            CreateLinkRequest("https://x.example/a?b=1&c=2", slug, service->domains().first(), {})));
    }

    FakeHttpServer server;
    NetworkHttpClient http;
    MemoryCloudStore store;
};

const char *const destination = "https%3A%2F%2Fx.example%2Fa%3Fb%3D1%26c%3D2";

}  // namespace

TEST_F(PresetServices, ExactRequestsAndTheirAnswers) {
    IsGdIntegration isgd(store, http);
    const ShortLink isgdLink = shorten(isgd, R"({"shorturl":"https://is.gd/abc"})", "abc");
    EXPECT_EQ(server.lastRequest().method, "GET");
    EXPECT_EQ(server.lastRequest().target, std::string("/create.php?format=json&url=") + destination + "&shorturl=abc");
    EXPECT_EQ(isgdLink.slug(), "abc");

    VgdIntegration vgd(store, http);
    shorten(vgd, R"({"shorturl":"https://v.gd/x"})", "");
    EXPECT_EQ(server.lastRequest().target, std::string("/create.php?format=json&url=") + destination);

    TinyURLIntegration tinyurl(store, http);
    const ShortLink tiny = shorten(tinyurl, "https://tinyurl.com/y3x", "");
    EXPECT_EQ(server.lastRequest().target, std::string("/api-create.php?url=") + destination);
    EXPECT_EQ(tiny.shortURLText(), "https://tinyurl.com/y3x");

    WeiboIntegration weibo(store, http);
    for (int i = 0; i < 2; ++i) {
        shorten(weibo, R"({"urls":[{"result":true,"url_short":"http://t.cn/Rx","url_long":"u","type":0}]})", "");
        EXPECT_EQ(server.lastRequest().target,
                  std::string("/2/short_url/shorten.json?source=847209641&url_long=") + destination);
    }

    // Every history lives under its integration id.
    for (const char *key : {"is.gd-history", "v.gd-history", "tinyurl.com-history", "weibo-history"})
        EXPECT_TRUE(store.data(key).has_value()) << key;
}

TEST_F(PresetServices, FixedIdentityWhateverTheStoredConfiguration) {
    struct Expected {
        std::shared_ptr<Integration> integration;
        const char *id, *name, *logo;
        IntegrationConfigurationMetatype metatype;
        bool slugs;
    } cases[] = {
        {std::make_shared<WeiboIntegration>(store, http), "weibo", "t.cn", "icon.weibo",
         IntegrationConfigurationMetatype::weibo, false},
        {std::make_shared<TinyURLIntegration>(store, http), "tinyurl.com", "tinyurl.com", "icon.tinyurl",
         IntegrationConfigurationMetatype::tinyurl, false},
        {std::make_shared<IsGdIntegration>(store, http), "is.gd", "is.gd", "icon.isgd",
         IntegrationConfigurationMetatype::isgd, true},
        {std::make_shared<VgdIntegration>(store, http), "v.gd", "v.gd", "icon.vgd",
         IntegrationConfigurationMetatype::vgd, true},
    };
    for (const Expected &e : cases) {
        Integration &integration = *e.integration;
        EXPECT_EQ(integration.id(), e.id);
        EXPECT_EQ(integration.name(), e.name);
        EXPECT_EQ(integration.logo(), IntegrationLogoResource::bundle(e.logo));
        EXPECT_EQ(integration.configurationType().kind(), IntegrationConfigurationType::Kind::none);

        const IntegrationConfigurationPtr a = syncWait(integration.createConfiguration("", "", ""));
        const IntegrationConfigurationPtr b = syncWait(integration.createConfiguration("user", "pw", "key"));
        EXPECT_EQ(a->toJson(), b->toJson());
        EXPECT_EQ(a->id(), e.id);
        EXPECT_EQ(a->integrationID(), e.id);
        EXPECT_EQ(a->displayName(), e.name);
        EXPECT_EQ(a->metatype(), e.metatype);
        EXPECT_FALSE(a->isEditable());
    }
    // A stored configuration with other ids still gives the preset's service.
    IsGdIntegration isgd(store, http);
    const auto service = isgd.makeService(IsGdConfiguration("other", "other"), true);
    EXPECT_EQ(service->id(), "is.gd");
    EXPECT_EQ(service->name(), "is.gd");
    EXPECT_EQ(service->domains().first().features(),
              DomainFeatures::fromList({DomainFeatures::customSlug, DomainFeatures::tags}));
    for (const auto &e : cases)
        EXPECT_EQ(e.integration->makeService(*syncWait(e.integration->createConfiguration("", "", "")), false)
                      ->domains()
                      .first()
                      .features()
                      .contains(DomainFeatures::customSlug),
                  e.slugs)
            << e.id;
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(PresetAddresses, PublicEndpointsWithoutOverride) {
    for (const char *name : {"ISGD", "VGD", "TINYURL", "WEIBO"}) qunsetenv(QByteArray("TESSALINE_") + name + "_URL");
    EXPECT_EQ(IsGdIntegration::service().request().endpointURL.toString(), "https://is.gd/create.php");
    EXPECT_EQ(VgdIntegration::service().request().endpointURL.toString(), "https://v.gd/create.php");
    EXPECT_EQ(TinyURLIntegration::service().request().endpointURL.toString(), "https://tinyurl.com/api-create.php");
    EXPECT_EQ(WeiboIntegration::service().request().endpointURL.toString(),
              "https://api.weibo.com/2/short_url/shorten.json");
}
