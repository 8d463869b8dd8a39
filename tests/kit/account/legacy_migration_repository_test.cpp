/*
 * Runs the legacy migration repository against in-memory stores and checks what each of its five
 * steps (accounts, custom services, affiliate accounts, history, selected service) leaves behind.
 * A test fills the legacy source, builds the repositories with start(), runs the migration with
 * runAndWait(), then reads the results from three places: the repositories, the log messages and
 * the step flags in the defaults. A flag that is set closes its step for later runs, while one
 * left unset makes the next run try again, so many tests run twice. The stores belong to the
 * fixture and outlive the repositories, so resetting and restarting the repositories stands for a
 * new launch over stored data.
 */
#include "TessalineKit/account/legacy_migration_repository_implementation.h"

#include "TessalineKit/account/affiliate_repository.h"
#include "TessalineKit/account/auth_state.h"
#include "TessalineKit/container/migration_state.h"
#include "TessalineKit/integrations/custom_service.h"
#include "TessalineKit/integrations/integration_repository.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/services/bitly/bitly_integration.h"
#include "TessalineKit/services/readonly_shortener_service.h"
#include "TessalineKit/services/rebrandly/rebrandly_integration.h"
#include "TessalineKit/services/service_repository.h"
#include "TessalineKit/services/tinycc/tinycc_integration.h"
#include "kit/account/legacy_migration_support.h"
#include "kit/support/fixed_domain_repository.h"
#include "platform/cloud/memory_cloud_store.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/http/http_client.h"
#include "platform/openapi/http_client_transport.h"
#include "support/sync_wait.h"
#include "support/test_environment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tessa;
using namespace tessa::test;

namespace {

// Compared as a whole list, so both wording and order are fixed. The last line differs in kind
// from the others: with nothing selected that step reports, but does not close.
const QStringList firstRunOfEmptySource{"Migrating bitly accounts",
                                        "Migrating rebrandly accounts",
                                        "Migrating tinycc accounts",
                                        "Accounts migrated",
                                        "Migrating custom services",
                                        "Custom services migrated",
                                        "Migrating affiliate accounts",
                                        "Affiliate accounts migrated",
                                        "History migrated",
                                        "No selected service to migrate"};

// Puts the defaults back to a first launch for tests that loop over cases within one fixture. It
// does not touch the cloud store, so stored history has to be removed separately.
void clearDefaults(platform::DefaultsSuite &suite) {
    for (const QString &key : suite.keys()) suite.remove(key);
}

// A flag that was never written reads as false, so a false result cannot tell "never written" from
// "written as false".
bool flag(const char *key) { return UserDefaultStorage<bool>(QString::fromLatin1(key)).value().value_or(false); }

platform::LegacyHistoryItem item(const QString &shortURL, std::optional<QString> accountIdentifier = std::nullopt,
                                 std::optional<QDateTime> date = std::nullopt) {
    return platform::LegacyHistoryItem{shortURL,
                                       QStringLiteral("https://destination.example/") + shortURL.section('/', -1), date,
                                       std::move(accountIdentifier)};
}

// The type number selects the service: the tests use 0 for Bitly, 3 for Rebrandly and 5 for
// tiny.cc. The password slot has no single meaning: it carries the refresh token for type 3 and
// the API key for type 5.
platform::LegacyAccount account(int type, std::optional<QString> identifier, std::optional<QString> username,
                                std::optional<QString> accessToken = std::nullopt,
                                std::optional<QString> password = std::nullopt) {
    return platform::LegacyAccount{type, std::move(identifier), std::move(username), std::move(accessToken),
                                   std::move(password)};
}

platform::LegacyURLService legacyService(const QString &name) {
    platform::LegacyURLService service;
    service.name = name;
    service.httpMethod = 1;
    service.contentType = 0;
    service.url = QStringLiteral("https://") + name + QStringLiteral("/api");
    service.longURLKeyword = QStringLiteral("url");
    return service;
}

// Keeps the order of the history, so comparing the result also checks how the links are sorted.
QStringList shortURLs(const QList<ShortLink> &links) {
    QStringList out;
    for (const ShortLink &link : links) out << link.shortURLText();
    return out;
}

QStringList configurationIds(const QList<IntegrationConfigurationPtr> &configurations) {
    QStringList out;
    for (const auto &configuration : configurations) out << configuration->id();
    return out;
}

// The display name is a separate, optional argument because the selected service is matched
// against it and not against the plain name.
Domain legacyDomain(const QString &id, const QString &name, std::optional<QString> displayName) {
    return Domain(id, name, DomainFeatures(0), QStringLiteral("service"), std::nullopt, std::move(displayName));
}

// The stores are declared before the repositories that use them, so they are destroyed after them.
// TearDown() still takes the repositories down by hand, because the shared defaults pointer must
// be withdrawn after they are gone.
class LegacyMigrationTest : public testing::Test {
protected:
    // The shared defaults must point at this test's suite before anything reads a flag or setting.
    // The log adapter is registered after the reset, which would otherwise drop it.
    void SetUp() override {
        setSharedDefaults(&defaults);
        o11y::resetForTesting();
        o11y::registerAdapter(log);
        authState = std::make_unique<AuthState>(&authRepository);
    }
    // Reverse order of construction: the migration repository was built from the other three, and
    // the service repository from the integrations and the auth state. The shared pointer is
    // cleared last, before the `defaults` member it points to is destroyed.
    void TearDown() override {
        repository.reset();
        services.reset();
        integrations.reset();
        affiliates.reset();
        authState.reset();
        o11y::resetForTesting();
        setSharedDefaults(nullptr);
    }

    api::Client client() {
        // Nothing listens there; nothing here is sent while signed out.
        return api::Client(QUrl("http://127.0.0.1:9"), {}, std::make_shared<platform::openapi::HttpClientTransport>());
    }

    // The repositories as the container builds them, over what is stored.
    void startRepositories() {
        // The integrations come first because the service repository is constructed from them.
        integrations =
            std::make_unique<IntegrationRepositoryImplementation>(defaultSupportedIntegrations(cloud, http, keychain));
        services = std::make_unique<ServiceRepositoryImplementation>(authState.get(), client(), *integrations, &clock);
        affiliates = std::make_unique<AffiliateRepositoryImplementation>(cloud);
    }

    // Over `source` (which must outlive the repository) or `legacy`.
    LegacyMigrationRepositoryImplementation &start(platform::LegacyDataSource *source = nullptr) {
        // Builds the other repositories just when there are none. A test can thus call
        // startRepositories() first and add configurations, and they survive this call. To
        // simulate a full relaunch, reset `repository`, `services` and `integrations` beforehand;
        // with `integrations` still set, the old ones are reused.
        if (!integrations) startRepositories();
        // The new object is constructed before the assignment destroys the previous one, so
        // without an earlier reset() the two exist side by side for a moment.
        repository = std::make_unique<LegacyMigrationRepositoryImplementation>(
            *integrations, *affiliates, *services, domains, authState.get(), client(), source ? *source : legacy,
            keychain, cloud, &http, &clock);
        return *repository;
    }

    // runMigration() returns before the work is done, so the end is awaited through isMigrating().
    // If the wait fails, the assertion leaves this helper but not the calling test, whose later
    // checks still run.
    void runAndWait() {
        repository->runMigration();
        ASSERT_TRUE(waitUntil([this] { return !repository->isMigrating(); }));
        // Let the service repository follow the last changes.
        QCoreApplication::processEvents();
    }

    // Returns null when no service has this id, so callers assert the result before dereferencing
    // it.
    ShortenerServicePtr listed(const QString &id) const {
        for (const auto &service : services->services())
            if (service->id() == id) return service;
        return nullptr;
    }

    // Holds the step flags and, under "integrations", the stored configurations.
    platform::MemoryDefaultsSuite defaults;
    // Holds the link histories, each under the service's id followed by "-history".
    platform::MemoryCloudStore cloud;
    // Writes for the names in failingKeys fail, which lets a test break one account among several.
    FlakyKeychain keychain;
    platform::NetworkHttpClient http;
    FakeClock clock;
    std::shared_ptr<MigrationLog> log = std::make_shared<MigrationLog>();
    SwitchableAuthRepository authRepository;
    std::unique_ptr<AuthState> authState;
    platform::MemoryLegacyDataSource legacy;
    FixedDomainRepository domains;
    std::unique_ptr<IntegrationRepositoryImplementation> integrations;
    std::unique_ptr<ServiceRepositoryImplementation> services;
    std::unique_ptr<AffiliateRepositoryImplementation> affiliates;
    std::unique_ptr<LegacyMigrationRepositoryImplementation> repository;
};

// The first run meets no data, yet four steps still close, so a user with nothing to migrate is
// not asked again at each start.
TEST_F(LegacyMigrationTest, EmptySourceLogsEachStepAndASecondRunOnlyReportsThem) {
    start();
    runAndWait();
    EXPECT_EQ(log->messages, firstRunOfEmptySource);
    EXPECT_TRUE(flag(migration_keys::accounts));
    EXPECT_TRUE(flag(migration_keys::customServices));
    EXPECT_TRUE(flag(migration_keys::affiliateAccounts));
    EXPECT_TRUE(flag(migration_keys::history));
    // Nothing was selected, so there is nothing to mark as done, and the same message comes back
    // in the second run. Neither storage flag is set either, as there was no history item to put
    // into a storage.
    EXPECT_FALSE(flag(migration_keys::selectedService));
    EXPECT_FALSE(flag(migration_keys::needsLegacyTsslneStorage));
    EXPECT_FALSE(flag(migration_keys::needsLegacyUnknownStorage));

    log->clear();
    runAndWait();
    EXPECT_EQ(log->messages, (QStringList{"Accounts already migrated", "Custom services already migrated",
                                          "Affiliate accounts already migrated", "History already migrated",
                                          "No selected service to migrate"}));
    EXPECT_TRUE(log->errors.empty());
}

// Gives each step one piece of data, so a step that is skipped or repeated shows up in exactly one
// of the checks.
TEST_F(LegacyMigrationTest, EachStepCarriesItsDataOverOnce) {
    legacy.accountList = {account(5, "t1", "tim", std::nullopt, "tim-key")};
    legacy.serviceList = {legacyService("sho.rt")};
    legacy.affiliateAccountList = {{3, true, QStringLiteral("Shop"), QStringLiteral("tok-1"), std::nullopt}};
    legacy.historyList = {item("https://elsewhere.example/a")};
    legacy.defaults = QJsonObject{{"selectedService", "Mine"}};
    // "Mine" is the display name of the second domain, so ending up with d2 takes a real choice
    // and not just the first entry.
    domains.setDomains({legacyDomain("d1", "one", std::nullopt), legacyDomain("d2", "two", QStringLiteral("Mine"))});
    start();

    runAndWait();
    for (const char *key : {migration_keys::accounts, migration_keys::customServices, migration_keys::affiliateAccounts,
                            migration_keys::history, migration_keys::selectedService})
        EXPECT_TRUE(flag(key)) << key;
    EXPECT_EQ(configurationIds(integrations->configurations()), (QStringList{"tinycc-tim", "custom-service-sho.rt"}));
    EXPECT_EQ(affiliates->accounts().size(), 1);
    ASSERT_TRUE(domains.defaultDomain());
    EXPECT_EQ(domains.defaultDomain()->id(), "d2");
    ASSERT_TRUE(listed(LegacyUnknownStorage::storageID()));
    EXPECT_EQ(listed(LegacyUnknownStorage::storageID())->history().size(), 1);

    // The legacy source still holds the same data. That one affiliate account and two
    // configurations remain shows that the flags stop the steps from importing them again.
    log->clear();
    runAndWait();
    EXPECT_EQ(log->messages, (QStringList{"Accounts already migrated", "Custom services already migrated",
                                          "Affiliate accounts already migrated", "History already migrated",
                                          "Selected service already migrated"}));
    EXPECT_EQ(configurationIds(integrations->configurations()), (QStringList{"tinycc-tim", "custom-service-sho.rt"}));
    EXPECT_EQ(affiliates->accounts().size(), 1);
    EXPECT_TRUE(log->errors.empty());
}

// The second call comes while the first run is under way and must be dropped. A run queued behind
// the first would log "History already migrated", which is why that message is checked for as well
// as the counts.
TEST_F(LegacyMigrationTest, ACallDuringARunDoesNotRepeatItsSteps) {
    legacy.serviceList = {legacyService("sho.rt")};
    legacy.historyList = {item("https://elsewhere.example/a")};
    start();

    repository->runMigration();
    repository->runMigration();
    ASSERT_TRUE(waitUntil([this] { return !repository->isMigrating(); }));
    EXPECT_EQ(log->messages.count("Migrating custom services"), 1);
    EXPECT_EQ(log->messages.count("History migrated"), 1);
    EXPECT_FALSE(log->messages.contains("History already migrated"));
    EXPECT_TRUE(log->errors.empty());
}

// Covers the translation of the old numeric fields and loosely typed JSON into a typed request
// description, one legacy service per case.
TEST_F(LegacyMigrationTest, CustomServicesBecomeRequestDescriptions) {
    using M = IntegrationHTTPRequest::HTTPMethod;
    using C = IntegrationHTTPRequest::ContentType;
    // The upper four fields go into the legacy service, the lower four are what the migrated
    // request must hold. An absent suffix is expected as an empty slug key.
    struct Case {
        int httpMethod;
        int contentType;
        std::optional<QJsonObject> headers;
        std::optional<QString> suffix;
        M method;
        C type;
        QMap<QString, QString> expectedHeaders;
        QString slugKey;
    };
    // Method 1 gives POST, while 0 and 2 both give GET; content type 0 gives form and 1 gives
    // json. In the third row a single non-string value (X-Count is 3) costs the whole header set:
    // X-Name is a valid string, yet no headers are expected.
    const std::vector<Case> cases{
        {1, 0, QJsonObject{{"Authorization", "key"}}, "alias", M::POST, C::form, {{"Authorization", "key"}}, "alias"},
        {0, 1, std::nullopt, std::nullopt, M::GET, C::json, {}, ""},
        {2, 0, QJsonObject{{"X-Count", 3}, {"X-Name", "a"}}, std::nullopt, M::GET, C::form, {}, ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        platform::LegacyURLService service = legacyService(QStringLiteral("s%1.example").arg(i));
        service.httpMethod = cases[i].httpMethod;
        service.contentType = cases[i].contentType;
        service.headers = cases[i].headers;
        service.body = QJsonObject{{"format", "json"}};
        service.customSuffixKeyword = cases[i].suffix;
        legacy.serviceList << service;
    }
    start();
    runAndWait();

    const auto configurations = integrations->configurations();
    ASSERT_EQ(configurations.size(), int(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // The cast gives null for another configuration class. The raw pointer stays valid because
        // `configurations` keeps shared ownership during the loop.
        const auto *custom = dynamic_cast<const CustomServiceConfiguration *>(configurations[int(i)].get());
        ASSERT_TRUE(custom);
        const QString name = QStringLiteral("s%1.example").arg(i);
        EXPECT_EQ(custom->id(), "custom-service-" + name);
        EXPECT_EQ(custom->integrationID(), "custom-service");
        EXPECT_EQ(custom->displayName(), name);
        const IntegrationHTTPRequest request = custom->httpRequest();
        EXPECT_EQ(request.httpMethod, cases[i].method);
        EXPECT_EQ(request.contentType, cases[i].type);
        EXPECT_EQ(request.endpointURL, QUrl("https://" + name + "/api"));
        EXPECT_EQ(request.headers, cases[i].expectedHeaders);
        EXPECT_EQ(request.body, (QMap<QString, QString>{{"format", "json"}}));
        EXPECT_EQ(request.urlParameterKey, "url");
        EXPECT_EQ(request.slugParameterKey, cases[i].slugKey);
    }
    // The carried-over header value ends in the keychain, not in the settings.
    const QByteArray stored = defaults.data("integrations").value_or(QByteArray());
    // The header name stays in the settings with an empty value, matched here as compact JSON
    // text. The configuration in memory still returned "key" above, so the value is blanked on
    // storing and not on import.
    EXPECT_TRUE(stored.contains("\"Authorization\":\"\"")) << stored.toStdString();
    // The secret is filed under the integration id as keychain service and the configuration id as
    // account name.
    const auto item = keychain.peek("custom-service", "custom-service-s0.example");
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(CustomServiceSecrets::fromText(*item).headers, (QMap<QString, QString>{{"Authorization", "key"}}));
}

// Merchant numbers 0, 10 and 12 map to Amazon BR, Amazon US and eBay. 13 lies past the known ones
// and -1 below them, so both ends of the range are tried.
TEST_F(LegacyMigrationTest, AffiliateAccountsKeepTheirMerchantAndUnknownProgrammesAreSkipped) {
    legacy.affiliateAccountList = {
        {0, true, QStringLiteral("Brazil"), QStringLiteral("br-tag"), QStringLiteral("camp")},
        {10, false, std::nullopt, QStringLiteral("us-tag"), std::nullopt},
        {13, true, std::nullopt, QStringLiteral("other-tag"), std::nullopt},
        {12, true, std::nullopt, QStringLiteral("ebay-id"), std::nullopt},
        {-1, true, std::nullopt, QStringLiteral("negative-tag"), std::nullopt},
    };
    start();
    runAndWait();

    const auto accounts = affiliates->accounts();
    // Three of five remain, in source order. eBay comes after the skipped 13, which shows that an
    // unknown merchant does not end the loop.
    ASSERT_EQ(accounts.size(), 3);
    EXPECT_EQ(accounts[0].merchant(), AffiliateMerchant::amazonBR);
    EXPECT_EQ(accounts[0].name(), "Brazil");
    EXPECT_EQ(accounts[0].campaign(), "camp");
    EXPECT_TRUE(accounts[0].active());
    EXPECT_EQ(accounts[1].merchant(), AffiliateMerchant::amazonUS);
    EXPECT_EQ(accounts[1].token(), "us-tag");
    EXPECT_FALSE(accounts[1].name());
    EXPECT_FALSE(accounts[1].active());
    EXPECT_EQ(accounts[2].merchant(), AffiliateMerchant::ebay);
    // The legacy entries carry no id, so the migration has to give each account one of its own.
    EXPECT_NE(accounts[0].id(), accounts[1].id());
    EXPECT_TRUE(log->messages.contains("Skipping affiliate account of unknown merchant 13"));
    EXPECT_TRUE(log->messages.contains("Skipping affiliate account of unknown merchant -1"));
    // A skipped account counts as dealt with. Trying again would not make its merchant known, so
    // the step closes.
    EXPECT_TRUE(flag(migration_keys::affiliateAccounts));
}

// Two accounts are complete, and the other three each lack something: "rob" has no refresh token,
// "t2" no user name and "bea" no secret at all.
TEST_F(LegacyMigrationTest, AccountsBecomeConfigurationsWithTheirSecretsInTheKeychain) {
    legacy.accountList = {
        account(3, "r1", "rita", "access", "refresh"),       account(3, "r2", "rob", "access", std::nullopt),
        account(5, "t1", "tim", std::nullopt, "tim-key"),    account(5, "t2", std::nullopt, std::nullopt, "key"),
        account(0, "b1", "bea", std::nullopt, std::nullopt),
    };
    start();
    runAndWait();

    // Configuration ids are built from the service and the user name, not from the legacy
    // identifier: "t1" with the user "tim" becomes tinycc-tim.
    EXPECT_EQ(configurationIds(integrations->configurations()), (QStringList{"rebrandly-rita", "tinycc-tim"}));
    const auto *rebrandly =
        dynamic_cast<const RebrandlyIntegrationConfiguration *>(integrations->configurations()[0].get());
    ASSERT_TRUE(rebrandly);
    EXPECT_EQ(rebrandly->value().username, "rita");
    EXPECT_EQ(keychain.peek(rebrandlyKeychainService, rebrandlyAccessTokenKey("rita")), "access");
    EXPECT_EQ(keychain.peek(rebrandlyKeychainService, rebrandlyRefreshTokenKey("rita")), "refresh");
    EXPECT_EQ(keychain.peek("tinycc", "tim"), "tim-key");
    EXPECT_EQ(log->messages.count("Skipping bitly account migration due to missing data"), 1);
    EXPECT_EQ(log->messages.count("Skipping rebrandly account migration due to missing data"), 1);
    EXPECT_EQ(log->messages.count("Skipping tinycc account migration due to missing data"), 1);
    // Missing data is final, so the step closes despite three skipped accounts. A failed keychain
    // write is treated differently, as the next test shows.
    EXPECT_TRUE(flag(migration_keys::accounts));
}

// The middle one of three accounts fails, so the test shows both that the loop goes on after an
// error and that the step is not closed.
TEST_F(LegacyMigrationTest, AFailingAccountKeepsTheStepOpenAndARerunAddsOnlyTheRest) {
    legacy.accountList = {account(5, "t1", "ann", std::nullopt, "ann-key"),
                          account(5, "t2", "ben", std::nullopt, "ben-key"),
                          account(5, "t3", "cat", std::nullopt, "cat-key")};
    keychain.failingKeys = {"ben"};
    start();
    runAndWait();

    // "ben" gets no configuration, since one without its key in the keychain could not be used.
    // "cat", which comes after it, is still added.
    EXPECT_EQ(configurationIds(integrations->configurations()), (QStringList{"tinycc-ann", "tinycc-cat"}));
    EXPECT_FALSE(flag(migration_keys::accounts));
    EXPECT_TRUE(log->messages.contains("Accounts not all migrated"));
    EXPECT_EQ(log->errors.size(), 1u);
    // The later steps went on.
    EXPECT_TRUE(flag(migration_keys::customServices));

    // A key the user changed since must not be overwritten by the rerun.
    syncWait(keychain.platform::MemoryKeychain::set("tinycc", "ann", "changed-key"));
    // From here on "ben" can be stored. The change to "ann" above named the base class explicitly,
    // which bypasses any override in FlakyKeychain.
    keychain.failingKeys.clear();
    log->clear();
    runAndWait();

    // "ben" is appended behind the two accounts from the first run; those keep their places and
    // are not added twice.
    EXPECT_EQ(configurationIds(integrations->configurations()),
              (QStringList{"tinycc-ann", "tinycc-cat", "tinycc-ben"}));
    EXPECT_EQ(keychain.peek("tinycc", "ben"), "ben-key");
    // Still the changed key: an account that already has a configuration is passed over before its
    // secret is written.
    EXPECT_EQ(keychain.peek("tinycc", "ann"), "changed-key");
    EXPECT_TRUE(flag(migration_keys::accounts));
    EXPECT_TRUE(log->messages.contains("Accounts migrated"));
    EXPECT_TRUE(log->errors.empty());
}

// Ten items cover the ways to find an owner: by account, by host, or by neither. Two go to the
// tsslne storage, three to the unknown storage, two to Bitly and one each to sho.rt, is.gd and
// tiny.cc.
TEST_F(LegacyMigrationTest, HistoryGoesToTheServiceThatMadeItOrToAStorage) {
    legacy.accountList = {
        account(0, "acct-bitly", "bea-login"),                // migrated earlier, see below
        account(2, "acct-other", "olga"),                     // a type this system has no service for
        account(5, "acct-tiny", "tim", std::nullopt, "key"),  // migrated in this run
    };
    legacy.serviceList = {legacyService("sho.rt")};
    legacy.historyList = {
        item("https://tsslne.tessaline.example/a"),
        item("https://bit.ly/no-account"),
        item("https://bit.ly/migrated", "acct-bitly"),
        item("https://sho.rt/custom"),
        item("https://sho.rt/other-type", "acct-other"),
        item("https://is.gd/preset"),
        item("https://tiny.cc/migrated", "acct-tiny"),
        item("https://elsewhere.example/unknown"),
        item("https://example.com/bitly-by-account", "acct-bitly"),
        item("https://tsslne.tessaline.example/b"),
    };
    // A Bitly account migrated earlier: named after the legacy user name,
    // not after the legacy account identifier.
    startRepositories();
    // The id ends in the user name "bea-login", so acct-bitly can be resolved just by looking up
    // its user name in the legacy account list first.
    integrations->addConfiguration(std::make_shared<BitlyIntegrationConfiguration>(
        BitlyConfiguration{"bitly-bea-login", "bitly", "Bea", "org", "group"}));
    // Lets the service repository pick up the added configuration, so that the Bitly service is
    // listed before the migration starts.
    QCoreApplication::processEvents();
    start();
    runAndWait();

    ASSERT_TRUE(listed(LegacyTsslneStorage::storageID()));
    EXPECT_EQ(shortURLs(listed(LegacyTsslneStorage::storageID())->history()),
              (QStringList{"https://tsslne.tessaline.example/a", "https://tsslne.tessaline.example/b"}));
    ASSERT_TRUE(listed(LegacyUnknownStorage::storageID()));
    // Neither acct-bitly link is here, so both found their service. The bit.ly link without an
    // account is here: its host alone does not tell which Bitly account made it.
    EXPECT_EQ(
        shortURLs(listed(LegacyUnknownStorage::storageID())->history()),
        (QStringList{"https://sho.rt/other-type", "https://elsewhere.example/unknown", "https://bit.ly/no-account"}));
    // Services whose configurations this run added take their items.
    ASSERT_TRUE(listed("custom-service-sho.rt"));
    EXPECT_EQ(shortURLs(listed("custom-service-sho.rt")->history()), (QStringList{"https://sho.rt/custom"}));
    // The imported link must carry the id of the new service in its domain, not merely sit in that
    // service's history.
    EXPECT_EQ(listed("custom-service-sho.rt")->history().first().domain().serviceID(), "custom-service-sho.rt");
    ASSERT_TRUE(listed("is.gd"));
    EXPECT_EQ(shortURLs(listed("is.gd")->history()), (QStringList{"https://is.gd/preset"}));
    EXPECT_TRUE(log->messages.contains("Migrating 1 items to custom-service-sho.rt"));
    EXPECT_TRUE(log->messages.contains("Migrating 2 legacy tsslne items"));
    EXPECT_TRUE(log->messages.contains("Migrating 3 unmapped items"));
    EXPECT_TRUE(flag(migration_keys::needsLegacyTsslneStorage));
    EXPECT_TRUE(flag(migration_keys::needsLegacyUnknownStorage));
    EXPECT_TRUE(flag(migration_keys::history));
}

// The stored history holds "kept" and "both", and the legacy source brings "both" again plus
// "new". The merge must lose none of them and must not list "both" twice.
TEST_F(LegacyMigrationTest, ImportedHistoryJoinsWhatTheServiceAlreadyHolds) {
    // Links the service made before (here or on another machine).
    const QDateTime older(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::utc());
    const Domain own("custom-service-sho.rt", "sho.rt", DomainFeatures::tags, "custom-service-sho.rt", std::nullopt,
                     QStringLiteral("sho.rt"));
    {
        // Writes the history the way the service itself would. The inner scope destroys this cache
        // before the repositories open the same data.
        UbiquitousShortenerServiceCache stored("custom-service-sho.rt", cloud);
        stored.setHistory(convertLegacyHistoryItems({item("https://sho.rt/kept", std::nullopt, older.addDays(2)),
                                                     item("https://sho.rt/both", std::nullopt, older.addDays(1))},
                                                    own, older));
    }
    legacy.serviceList = {legacyService("sho.rt")};
    startRepositories();
    // Has the id the migration would give to the legacy service sho.rt, so the service exists,
    // with its stored history, before the import.
    integrations->addConfiguration(std::make_shared<CustomServiceConfiguration>(
        "custom-service-sho.rt", "custom-service", "sho.rt", IntegrationHTTPRequest{}));
    QCoreApplication::processEvents();
    legacy.historyList = {item("https://sho.rt/both", std::nullopt, older.addDays(1)),
                          item("https://sho.rt/new", std::nullopt, older.addDays(3))};
    start();
    runAndWait();

    // Newest first: "new" is dated January 4, "kept" January 3 and "both" January 2, so the
    // imported item goes above the stored ones.
    EXPECT_EQ(shortURLs(listed("custom-service-sho.rt")->history()),
              (QStringList{"https://sho.rt/new", "https://sho.rt/kept", "https://sho.rt/both"}));
    EXPECT_FALSE(listed(LegacyUnknownStorage::storageID()));
}

// Stored data that cannot be parsed must not be mistaken for an empty history, because saving the
// import over it would destroy whatever it held.
TEST_F(LegacyMigrationTest, AnUnreadableStoredHistoryKeepsTheHistoryStepOpen) {
    const QString key = LegacyUnknownStorage::storageID() + QStringLiteral("-history");
    cloud.setData(key, "not json");
    legacy.historyList = {item("https://elsewhere.example/a")};
    start();
    runAndWait();

    EXPECT_FALSE(flag(migration_keys::history));
    EXPECT_FALSE(flag(migration_keys::needsLegacyUnknownStorage));
    EXPECT_TRUE(log->messages.contains("History not migrated"));
    EXPECT_FALSE(log->errors.empty());
    // The bytes are untouched, so a failed import leaves the old content available.
    EXPECT_EQ(cloud.data(key), QByteArray("not json"));

    // With the bad data gone, the same repository object can finish the step; no restart is
    // needed.
    cloud.remove(key);
    log->clear();
    runAndWait();
    EXPECT_TRUE(flag(migration_keys::history));
    ASSERT_TRUE(listed(LegacyUnknownStorage::storageID()));
    EXPECT_EQ(listed(LegacyUnknownStorage::storageID())->history().size(), 1);
}

// A history file cut short (a copy still under way, a full disk) must not
// pass for an empty history: the step would be closed for good.
TEST_F(LegacyMigrationTest, AHistoryFileReadBadlyKeepsTheStepOpenUntilAStartReadsItWhole) {
    QTemporaryDir folder(testHome() + "/legacy-XXXXXX");
    // Truncate makes the second call replace the cut file. The QFile closes when the lambda
    // returns, so the bytes are written out before a data source reads them.
    const auto writeHistory = [&folder](const QByteArray &bytes) {
        QFile file(folder.filePath("history.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    QJsonArray links;
    for (int i = 0; i < 50; ++i)
        links.append(QJsonObject{{"shortURL", QStringLiteral("https://elsewhere.example/%1").arg(i)},
                                 {"longURL", QStringLiteral("https://destination.example/%1").arg(i)}});
    const QByteArray whole = QJsonDocument(links).toJson();

    // Two thirds of the bytes, for example 4000 of 6000, leave the JSON array without its closing
    // bracket, so the text cannot parse as a shorter but valid list.
    writeHistory(whole.left(whole.size() * 2 / 3));
    platform::FileLegacyDataSource cut(folder.path());
    start(&cut);
    runAndWait();
    EXPECT_FALSE(flag(migration_keys::history));
    // The storage must not be announced either, or the next start would list an empty service.
    EXPECT_FALSE(flag(migration_keys::needsLegacyUnknownStorage));
    EXPECT_FALSE(listed(LegacyUnknownStorage::storageID()));
    EXPECT_TRUE(log->messages.contains("History not migrated"));
    EXPECT_TRUE(flag(migration_keys::accounts)) << "the other steps are done";

    // The next start finds the whole file.
    writeHistory(whole);
    // A second source object on the same folder stands for the next launch. `cut` stays alive
    // beside it until the test ends, as the first repository was built over it.
    platform::FileLegacyDataSource next(folder.path());
    start(&next);
    runAndWait();
    EXPECT_TRUE(flag(migration_keys::history));
    ASSERT_TRUE(listed(LegacyUnknownStorage::storageID()));
    EXPECT_EQ(listed(LegacyUnknownStorage::storageID())->history().size(), 50);
    // `next` is a local and is destroyed when this body ends, before TearDown() runs, so the
    // repository using it has to go first.
    repository.reset();
}

// Legacy items may have no date, but a link needs one to be sorted, so the step makes one up from
// the dated items or, without those, from the current time.
TEST_F(LegacyMigrationTest, UndatedItemsGetADayBeforeTheEarliestDatedOne) {
    const auto june = [](int day, int hour) {
        return QDateTime(QDate(2020, 6, day), QTime(hour, 0), QTimeZone::utc());
    };
    struct Case {
        QList<QDateTime> dates;
        std::optional<QDateTime> expected;  // none: the time the step ran
    };
    // The first two rows hold the same dates in opposite order, and the expected value follows the
    // one listed first, less a day: June 10 00:00 gives June 9 00:00, and June 9 12:00 gives June
    // 8 12:00.
    const std::vector<Case> cases{
        {{june(10, 0), june(9, 12)}, june(9, 0)},
        {{june(9, 12), june(10, 0)}, june(8, 12)},
        {{}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.dates.size() ? c.dates.first().toString(Qt::ISODate) : QStringLiteral("none")).toStdString());
        // Each case must look like a first launch. Without clearing the flags the history step
        // would count as done, and without removing the cloud entry the links of the previous case
        // would be merged in.
        clearDefaults(defaults);
        cloud.remove("legacy-migration-unknown-history");
        legacy.historyList.clear();
        for (int i = 0; i < c.dates.size(); ++i)
            legacy.historyList << item(QStringLiteral("https://elsewhere.example/%1").arg(i), std::nullopt, c.dates[i]);
        legacy.historyList << item("https://elsewhere.example/undated");
        // Resetting the integrations is what makes start() rebuild them and the service
        // repository; the two built on top of them go first.
        repository.reset();
        services.reset();
        integrations.reset();
        start();
        // The exact moment of the step is not known, so it is bracketed by the system time before
        // and after the run. The second of slack below lets a date rounded to whole seconds pass:
        // 12:00:00.900 may come back as 12:00:00.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        runAndWait();
        const QDateTime after = QDateTime::currentDateTimeUtc();

        ASSERT_TRUE(listed(LegacyUnknownStorage::storageID()));
        const QList<ShortLink> links = listed(LegacyUnknownStorage::storageID())->history();
        const auto undated = std::find_if(
            links.begin(), links.end(), [](const ShortLink &link) { return link.shortURLText().endsWith("undated"); });
        ASSERT_NE(undated, links.end());
        if (c.expected) {
            EXPECT_EQ(undated->date(), *c.expected);
        } else {
            EXPECT_GE(undated->date(), before.addMSecs(-1000));
            EXPECT_LE(undated->date(), after.addMSecs(1000));
        }
    }
}

// No migration runs here: the flags alone, read while the repositories are built, decide whether
// the storages are listed. That keeps imported links reachable in sessions after the one that
// imported them.
TEST_F(LegacyMigrationTest, StoragesAreListedAgainAtStartWhileTheirFlagsAreSet) {
    struct Case {
        bool tsslne;
        bool unknown;
    };
    // Each flag is set alone once, so a mix-up of the two would show, and the last case checks
    // that neither storage is listed by default.
    for (const Case c : {Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.tsslne).arg(c.unknown).toStdString());
        clearDefaults(defaults);
        // Must be written before start(), since the listing is checked right after it without a
        // run.
        UserDefaultStorage<bool>(migration_keys::needsLegacyTsslneStorage).setValue(c.tsslne);
        UserDefaultStorage<bool>(migration_keys::needsLegacyUnknownStorage).setValue(c.unknown);
        repository.reset();
        services.reset();
        integrations.reset();
        start();
        EXPECT_EQ(bool(listed(LegacyTsslneStorage::storageID())), c.tsslne);
        EXPECT_EQ(bool(listed(LegacyUnknownStorage::storageID())), c.unknown);
    }
}

// The first domain has "Mine" as its plain name and no display name, and must lose to d3, which
// shows "Mine" to the user.
TEST_F(LegacyMigrationTest, SelectedServiceChoosesTheDomainShownUnderThatName) {
    domains.setDomains({legacyDomain("plain", "Mine", std::nullopt), legacyDomain("d2", "two", QStringLiteral("Other")),
                        legacyDomain("d3", "three", QStringLiteral("Mine"))});
    legacy.defaults = QJsonObject{{"selectedService", "Mine"}};
    start();
    runAndWait();
    ASSERT_TRUE(domains.defaultDomain());
    EXPECT_EQ(domains.defaultDomain()->id(), "d3");
    EXPECT_TRUE(flag(migration_keys::selectedService));
}

// Follows a selection whose domain is missing at first: it is awaited during the session,
// fulfilled once, given up when the repository is destroyed and looked up again by the next one.
TEST_F(LegacyMigrationTest, SelectedServiceNotListedYetIsAwaitedAndStaysOpen) {
    domains.setDomains({legacyDomain("d1", "one", QStringLiteral("Other"))});
    legacy.defaults = QJsonObject{{"selectedService", "Later"}};
    start();
    runAndWait();
    EXPECT_TRUE(log->messages.contains("Could not find domain Later"));
    EXPECT_EQ(domains.defaultDomain()->id(), "d1");
    EXPECT_FALSE(flag(migration_keys::selectedService));

    // The service publishes its domain later in the session.
    domains.setDomains({legacyDomain("d1", "one", QStringLiteral("Other")), legacyDomain("d2", "two", std::nullopt)});
    // The new domain d2 has no display name, so it does not match and the wait goes on.
    EXPECT_FALSE(flag(migration_keys::selectedService));
    domains.setDomains(
        {legacyDomain("d1", "one", QStringLiteral("Other")), legacyDomain("d3", "three", QStringLiteral("Later"))});
    // Checked without processing events in between, so the choice is made while setDomains() is
    // still running.
    EXPECT_EQ(domains.defaultDomain()->id(), "d3");
    EXPECT_TRUE(flag(migration_keys::selectedService));
    EXPECT_EQ(log->messages.count("Selected service migrated"), 1);
    // Done: a later list does not choose again.
    domains.setDefaultDomain(legacyDomain("d1", "one", QStringLiteral("Other")));
    domains.setDomains(
        {legacyDomain("d3", "three", QStringLiteral("Later")), legacyDomain("d1", "one", QStringLiteral("Other"))});
    // d3 is listed again and even comes first, but the user's own later choice of d1 stands.
    EXPECT_EQ(domains.defaultDomain()->id(), "d1");

    // Not listed in this session at all: the next start tries again.
    defaults.remove(QString::fromLatin1(migration_keys::selectedService));
    legacy.defaults = QJsonObject{{"selectedService", "Next time"}};
    // Destroying the old repository first makes sure that just the new one can react to the domain
    // lists that follow.
    repository.reset();
    start();
    runAndWait();
    EXPECT_FALSE(flag(migration_keys::selectedService));
    // Ends the wait, so the list set next, which does contain "Next time", goes unnoticed.
    repository.reset();
    domains.setDomains({legacyDomain("d4", "four", QStringLiteral("Next time"))});
    EXPECT_EQ(domains.defaultDomain()->id(), "d1") << "awaited only while the repository lives";
    log->clear();
    start();
    runAndWait();
    // The domain is already listed this time, so the run itself finds it and closes the step
    // without waiting.
    EXPECT_EQ(domains.defaultDomain()->id(), "d4");
    EXPECT_TRUE(flag(migration_keys::selectedService));
    EXPECT_EQ(log->messages.last(), "Selected service migrated");
}

}  // namespace
