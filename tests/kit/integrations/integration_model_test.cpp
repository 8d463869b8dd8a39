#include "TessalineKit/integrations/custom_service.h"
#include "TessalineKit/integrations/integration.h"
#include "TessalineKit/integrations/preset_services.h"
#include "platform/keychain/memory_keychain.h"
#include "support/sync_wait.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tessa;
using tessa::test::syncWait;

namespace {

QJsonObject object(const char *text) { return QJsonDocument::fromJson(text).object(); }

// An account-based configuration as the provider clients will write them.
class AccountConfiguration : public CredentialsIntegrationConfiguration {
public:
    explicit AccountConfiguration(std::optional<QString> user) : user_(std::move(user)) {}
    QString id() const override { return "tinycc-" + user_.value_or(""); }
    QString integrationID() const override { return "tinycc"; }
    IntegrationConfigurationMetatype metatype() const override { return IntegrationConfigurationMetatype::tinycc; }
    QString displayName() const override { return "Tiny"; }
    std::optional<QString> resourceName() const override { return user_; }
    bool isEditable() const override { return true; }
    std::optional<QString> username() const override { return user_; }
    std::optional<QString> password() const override { return std::nullopt; }
    QJsonValue toJson() const override { return QJsonObject(); }

private:
    std::optional<QString> user_;
};

IntegrationHTTPRequest postForm() {
    IntegrationHTTPRequest r;
    r.httpMethod = IntegrationHTTPRequest::HTTPMethod::POST;
    r.contentType = IntegrationHTTPRequest::ContentType::form;
    r.endpointURL = QUrl("https://short.example/api?key=a%2Bb");
    r.urlParameterKey = "long";
    return r;
}

}  // namespace

TEST(IntegrationCredentials, SetOfUserNameAndKey) {
    const auto fields =
        IntegrationCredentials::fromList({IntegrationCredentials::username, IntegrationCredentials::apiKey});
    EXPECT_EQ(fields.rawValue(), 5);
    EXPECT_FALSE(fields.contains(IntegrationCredentials::password));
    EXPECT_TRUE(fields.contains(IntegrationCredentials::apiKey));
    EXPECT_EQ(IntegrationConfigurationType::credentials(fields).credentialFields(), fields);
}

TEST(IntegrationHTTPRequest, JsonFormRoundTripsAndIsStrict) {
    const IntegrationHTTPRequest request = postForm();
    const QJsonObject written = request.toJson().toObject();
    EXPECT_EQ(written, object(R"({"httpMethod":"POST","contentType":"application/x-www-form-urlencoded",
        "endpointURL":"https://short.example/api?key=a%2Bb","headers":{},"body":{},"urlParameterKey":"long",
        "slugParameterKey":""})"));
    EXPECT_EQ(IntegrationHTTPRequest::fromJson(written), request);

    IntegrationHTTPRequest full = request;
    full.headers = {{"X-Key", "s"}};
    full.body = {{"format", "json"}};
    full.slugParameterKey = "alias";
    EXPECT_EQ(IntegrationHTTPRequest::fromJson(full.toJson()), full);

    const auto broken = [&written](const char *key, const QJsonValue &value) {
        QJsonObject o = written;
        if (value.isUndefined())
            o.remove(key);
        else
            o.insert(key, value);
        return o;
    };
    const QJsonObject bad[] = {
        broken("httpMethod", "get"),
        broken("contentType", "application/JSON"),
        broken("slugParameterKey", QJsonValue::Undefined),
        broken("endpointURL", "not an address"),
        broken("headers", QJsonObject{{"a", 1}}),
        broken("body", "x=1"),
        broken("urlParameterKey", 3),
    };
    for (const QJsonObject &o : bad)
        EXPECT_THROW(IntegrationHTTPRequest::fromJson(o), json::JsonError) << QJsonDocument(o).toJson().toStdString();
}

TEST(IntegrationHTTPRequest, PickerValues) {
    EXPECT_EQ(IntegrationHTTPRequest::allHTTPMethods(),
              (QList{IntegrationHTTPRequest::HTTPMethod::GET, IntegrationHTTPRequest::HTTPMethod::POST}));
    EXPECT_EQ(IntegrationHTTPRequest::displayString(IntegrationHTTPRequest::ContentType::json), "JSON");
    EXPECT_EQ(IntegrationHTTPRequest::displayString(IntegrationHTTPRequest::ContentType::form), "Form Encoded");
}

TEST(IntegrationConfigurationMetatype, RawValuesAreTheCaseNames) {
    QStringList raws;
    for (auto m : allIntegrationConfigurationMetatypes()) {
        raws << rawValue(m);
        EXPECT_EQ(json::decode<IntegrationConfigurationMetatype>(json::encode(m)), m);
    }
    EXPECT_EQ(raws, QStringList({"bitly", "rebrandly", "tinycc", "tinyccDotCom", "customService", "weibo", "tinyurl",
                                 "isgd", "vgd"}));
    EXPECT_THROW(json::decode<IntegrationConfigurationMetatype>(QJsonValue("IsGd")), json::JsonError);
    EXPECT_THROW(json::decode<IntegrationConfigurationMetatype>(QJsonValue(1)), json::JsonError);
}

TEST(AnyIntegrationConfiguration, ForwardsTheConfigurationsAnswers) {
    const AnyIntegrationConfiguration custom(std::make_shared<CustomServiceConfiguration>(
        "custom-service-short.example", "custom-service", "short.example", postForm()));
    EXPECT_EQ(custom.id(), "custom-service-short.example");
    EXPECT_EQ(custom.integrationID(), "custom-service");
    EXPECT_EQ(custom.displayName(), "short.example");
    EXPECT_EQ(custom.resourceName(), std::nullopt);
    EXPECT_TRUE(custom.isEditable());

    const AnyIntegrationConfiguration account(std::make_shared<AccountConfiguration>("ann"));
    EXPECT_EQ(account.resourceName(), "ann");
    EXPECT_TRUE(account.isEditable());

    const AnyIntegrationConfiguration preset(std::make_shared<IsGdConfiguration>());
    EXPECT_EQ(preset.resourceName(), std::nullopt);
    EXPECT_FALSE(preset.isEditable());
}

TEST(CredentialsIntegrationConfiguration, ApiKeyIsReadFromTheKeychainEachTime) {
    platform::MemoryKeychain keychain;
    const AccountConfiguration ann("ann");
    EXPECT_EQ(syncWait(ann.apiKey(keychain)), std::nullopt);
    syncWait(keychain.set("tinycc", "ann", "k-1"));
    EXPECT_EQ(syncWait(ann.apiKey(keychain)), "k-1");
    keychain.setLocked(true);
    EXPECT_EQ(syncWait(ann.apiKey(keychain)), std::nullopt);  // a failure reads as absent
    keychain.setLocked(false);
    syncWait(keychain.remove("tinycc", "ann"));
    EXPECT_EQ(syncWait(ann.apiKey(keychain)), std::nullopt);
    EXPECT_EQ(syncWait(AccountConfiguration(std::nullopt).apiKey(keychain)), std::nullopt);
}

TEST(CustomServiceConfiguration, JsonFormNeedsAllFourKeys) {
    const CustomServiceConfiguration configuration("custom-service-short.example", "custom-service", "short.example",
                                                   postForm());
    const QJsonObject written = configuration.toJson().toObject();
    EXPECT_EQ(written.keys(), QStringList({"displayName", "httpRequest", "id", "integrationID"}));
    EXPECT_EQ(CustomServiceConfiguration::fromJson(written), configuration);
    for (const QString &key : written.keys()) {
        QJsonObject o = written;
        o.remove(key);
        EXPECT_THROW(CustomServiceConfiguration::fromJson(o), json::JsonError) << key.toStdString();
    }
}

TEST(PresetConfigurations, JsonFormHoldsTheTwoIds) {
    const WeiboConfiguration weibo = WeiboConfiguration::fromJson(object(R"({"id":"weibo","integrationID":"weibo"})"));
    EXPECT_EQ(weibo.id(), "weibo");
    EXPECT_EQ(weibo.metatype(), IntegrationConfigurationMetatype::weibo);
    EXPECT_EQ(weibo.toJson().toObject(), object(R"({"id":"weibo","integrationID":"weibo"})"));
    EXPECT_THROW(IsGdConfiguration::fromJson(object(R"({"id":"is.gd"})")), json::JsonError);
    EXPECT_THROW(IsGdConfiguration::fromJson(object(R"({"id":"is.gd","integrationID":1})")), json::JsonError);
}
