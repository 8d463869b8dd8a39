#include "kit/services/tinycc/tinycc_test_support.h"

#include "TessalineKit/services/tinycc/tinycc_dot_com_integration.h"
#include "TessalineKit/services/tinycc/tinycc_dot_com_service.h"
#include "TessalineKit/services/tinycc/tinycc_integration.h"
#include "platform/http/http_client.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace tessa;
using namespace tessa::test;

namespace {

// Both integrations behave alike against their own API and keychain
// service; each case runs against both.
class TinyccIntegrationTest : public TinyccFixture, public testing::WithParamInterface<FakeTinycc::Flavor> {
protected:
    TinyccIntegrationTest() : TinyccFixture(GetParam()) {}

    void SetUp() override {
        TinyccFixture::SetUp();
        qputenv(envName(), server.apiBase().toEncoded());
        if (isTinycc())
            integration = std::make_shared<TinyccIntegration>(keychain, http);
        else
            integration = std::make_shared<TinyccDotComIntegration>(keychain, http);
    }
    void TearDown() override {
        qunsetenv(envName());
        TinyccFixture::TearDown();
    }

    bool isTinycc() const { return GetParam() == FakeTinycc::Flavor::tinycc; }
    const char *envName() const { return isTinycc() ? "TESSALINE_TINYCC_URL" : "TESSALINE_TINYCC_COM_URL"; }
    QString service() const { return QString::fromLatin1(keychainService); }
    QString prefix() const { return isTinycc() ? "tinycc-" : "tinycc-dot-com-"; }

    // A stored configuration of the flavour under test.
    IntegrationConfigurationPtr stored(const QString &id, const QString &user) const {
        if (isTinycc())
            return std::make_shared<TinyccIntegrationConfiguration>(TinyccConfiguration{id, "tinycc", user});
        return std::make_shared<TinyccDotComIntegrationConfiguration>(
            TinyccDotComConfiguration{id, "tinycc-dot-com", user});
    }

    static const CredentialsIntegrationConfiguration &credentials(const IntegrationConfigurationPtr &configuration) {
        return dynamic_cast<const CredentialsIntegrationConfiguration &>(*configuration);
    }

    platform::NetworkHttpClient http;
    std::shared_ptr<Integration> integration;
};

TEST_P(TinyccIntegrationTest, DescribesItselfAndItsConfigurations) {
    const QString host = isTinycc() ? "tiny.cc" : "tinycc.com";
    EXPECT_EQ(integration->id(), isTinycc() ? "tinycc" : "tinycc-dot-com");
    EXPECT_EQ(integration->name(), host);
    EXPECT_EQ(integration->logo(), IntegrationLogoResource::bundle(isTinycc() ? "icon.tinycc" : "icon.tinycc-dot-com"));
    EXPECT_EQ(integration->configurationType().kind(), IntegrationConfigurationType::Kind::credentials);
    EXPECT_EQ(integration->configurationType().credentialFields().rawValue(), 5);

    const IntegrationConfigurationPtr configuration = stored(prefix() + "alice", "alice");
    EXPECT_EQ(configuration->metatype(),
              isTinycc() ? IntegrationConfigurationMetatype::tinycc : IntegrationConfigurationMetatype::tinyccDotCom);
    EXPECT_EQ(configuration->displayName(), host);
    EXPECT_EQ(configuration->resourceName(), "alice");
    EXPECT_TRUE(configuration->isEditable());
    EXPECT_EQ(credentials(configuration).username(), "alice");
    EXPECT_EQ(credentials(configuration).password(), std::nullopt);

    // The stored form is the configuration's own object.
    const QJsonObject json = configuration->toJson().toObject();
    EXPECT_EQ(json,
              (QJsonObject{{"id", prefix() + "alice"}, {"integrationID", integration->id()}, {"tinyccUser", "alice"}}));
    const IntegrationConfigurationPtr read =
        isTinycc() ? IntegrationConfigurationPtr(std::make_shared<TinyccIntegrationConfiguration>(
                         TinyccIntegrationConfiguration::fromJson(json)))
                   : std::make_shared<TinyccDotComIntegrationConfiguration>(
                         TinyccDotComIntegrationConfiguration::fromJson(json));
    EXPECT_EQ(read->id(), prefix() + "alice");
    EXPECT_EQ(read->resourceName(), "alice");

    // The key is read from the keychain on every access.
    EXPECT_EQ(syncWait(credentials(configuration).apiKey(keychain)), "secret-key");
    syncWait(keychain.remove(service(), "alice"));
    EXPECT_EQ(syncWait(credentials(configuration).apiKey(keychain)), std::nullopt);
    keychain.setLocked(true);
    EXPECT_EQ(syncWait(credentials(configuration).apiKey(keychain)), std::nullopt);
}

TEST_P(TinyccIntegrationTest, ConnectingTakesTheReturnedUserNameAndKeepsOnlyTheKey) {
    syncWait(keychain.remove(service(), "alice"));
    const IntegrationConfigurationPtr configuration =
        syncWait(integration->createConfiguration(QString("ALICE"), QString("typed-password"), QString("secret-key")));
    EXPECT_EQ(configuration->id(), prefix() + "alice");
    EXPECT_EQ(configuration->integrationID(), integration->id());
    EXPECT_EQ(configuration->resourceName(), "alice");
    EXPECT_EQ(keychain.peek(service(), "alice"), "secret-key");
    EXPECT_EQ(keychain.itemCount(), 1);

    // The password is neither sent nor stored.
    for (const auto &call : server.calls()) {
        EXPECT_EQ(call.request.body.find("typed-password"), std::string::npos);
        for (const auto &header : call.request.headers)
            EXPECT_EQ(header.second.find("typed-password"), std::string::npos);
    }
    EXPECT_EQ(QJsonDocument(configuration->toJson().toObject()).toJson().indexOf("typed-password"), -1);

    // A wrong key: the provider's message, nothing stored.
    EXPECT_THROW(syncWait(integration->createConfiguration(QString("alice"), QString(), QString("wrong"))),
                 TinyccError);
    EXPECT_EQ(keychain.peek(service(), "alice"), "secret-key");
}

TEST_P(TinyccIntegrationTest, EditingKeepsTheIdAndDeletesTheKeyOfAnEarlierUserName) {
    syncWait(keychain.set(service(), "old-name", "old-key"));
    const IntegrationConfigurationPtr renamed = syncWait(
        integration->updateConfiguration(stored(prefix() + "old-name", "old-name"), "alice", "", "secret-key"));
    EXPECT_EQ(renamed->id(), prefix() + "old-name");
    EXPECT_EQ(renamed->resourceName(), "alice");
    EXPECT_EQ(keychain.peek(service(), "alice"), "secret-key");
    EXPECT_EQ(keychain.peek(service(), "old-name"), std::nullopt) << "no forgotten secret";

    // Same user name: the item is replaced, not deleted.
    const IntegrationConfigurationPtr same =
        syncWait(integration->updateConfiguration(renamed, "alice", "", "secret-key"));
    EXPECT_EQ(same->id(), prefix() + "old-name");
    EXPECT_EQ(keychain.peek(service(), "alice"), "secret-key");

    // A failed check changes nothing.
    syncWait(keychain.set(service(), "other", "other-key"));
    EXPECT_THROW(syncWait(integration->updateConfiguration(stored(prefix() + "other", "other"), "alice", "", "wrong")),
                 TinyccError);
    EXPECT_EQ(keychain.peek(service(), "other"), "other-key");
    EXPECT_EQ(keychain.peek(service(), "alice"), "secret-key");
}

TEST_P(TinyccIntegrationTest, ServicesAndRemovalOfTheKey) {
    const IntegrationConfigurationPtr configuration = stored(prefix() + "alice", "alice");
    const auto service = integration->makeService(*configuration, true);
    EXPECT_EQ(service->id(), prefix() + "alice");
    if (isTinycc())
        EXPECT_TRUE(dynamic_cast<TinyccService &>(*service).displayUsername());
    else
        EXPECT_NE(dynamic_cast<TinyccDotComService *>(service.get()), nullptr);
    EXPECT_TRUE(server.calls().empty()) << "making a service sends nothing";

    syncWait(integration->removeConfigurationData(*configuration));
    EXPECT_EQ(keychain.peek(this->service(), "alice"), std::nullopt);
}

TEST_P(TinyccIntegrationTest, OperationsOfOtherKindsFailInsteadOfStopping) {
    IntegrationHTTPRequest request;
    request.endpointURL = QUrl("https://s.example/api");
    EXPECT_THROW(syncWait(integration->createConfiguration(QUrl("tessa-line://tinycc?code=1"))),
                 UnsupportedIntegrationOperationError);
    EXPECT_THROW(syncWait(integration->createConfiguration(request)), UnsupportedIntegrationOperationError);
    EXPECT_THROW(syncWait(integration->updateConfiguration(QString("id"), request)),
                 UnsupportedIntegrationOperationError);
    // A configuration of the other Tinycc service.
    const IntegrationConfigurationPtr foreign =
        isTinycc()
            ? IntegrationConfigurationPtr(std::make_shared<TinyccDotComIntegrationConfiguration>(
                  TinyccDotComConfiguration{"tinycc-dot-com-alice", "tinycc-dot-com", "alice"}))
            : std::make_shared<TinyccIntegrationConfiguration>(TinyccConfiguration{"tinycc-alice", "tinycc", "alice"});
    try {
        syncWait(integration->updateConfiguration(foreign, "alice", "", "secret-key"));
        ADD_FAILURE() << "no error";
    } catch (const UnsupportedIntegrationOperationError &error) {
        EXPECT_EQ(error.integration(), integration->name());
        EXPECT_FALSE(error.localizedDescription().isEmpty());
    }
    EXPECT_EQ(log->errors, 4) << "each refusal is reported";
    EXPECT_TRUE(server.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(BothServices, TinyccIntegrationTest,
                         testing::Values(FakeTinycc::Flavor::tinycc, FakeTinycc::Flavor::tinyccDotCom),
                         [](const auto &info) {
                             return info.param == FakeTinycc::Flavor::tinycc ? "Tinycc" : "TinyccDotCom";
                         });

}  // namespace
