/*
 * Provides test doubles for the integration and affiliate screens, and a fixture that joins them
 * to a dependency container. A fake integration records a call, optionally waits at a gate, then
 * answers through a replaceable function. The configuration it yields can be put in the fake
 * repository, which keeps its list in a published value and logs additions, updates and removals.
 * The affiliate store works similarly but announces changes by a signal. Building the fixture also
 * installs a usage recorder and a URL opener through static calls, and its destructor undoes both,
 * so two fixtures should not be alive at once.
 */
#pragma once

#include "TessalineKit/account/affiliate_repository.h"
#include "TessalineKit/account/router.h"
#include "TessalineKit/async/published.h"
#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/integrations/integration_repository.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localized_error.h"
#include "support/recording_url_opener.h"
#include "uikit/links/links_fixture.h"

#include <QJsonObject>
#include <QCoro/QCoroSignal>

#include <functional>
#include <memory>
#include <stdexcept>

namespace tessa::test {

// A stored configuration of a fake integration.
class FakeConfiguration : public CredentialsIntegrationConfiguration {
public:
    FakeConfiguration(QString id, QString integrationID, QString username = {}, bool editable = true)
        : id_(std::move(id)),
          integrationID_(std::move(integrationID)),
          username_(std::move(username)),
          editable_(editable) {}
    QString id() const override { return id_; }
    QString integrationID() const override { return integrationID_; }
    // Fixed whatever the integration id, so code that branches on the metatype treats a fake
    // "bitly" configuration as tinycc too.
    IntegrationConfigurationMetatype metatype() const override { return IntegrationConfigurationMetatype::tinycc; }
    QString displayName() const override { return QStringLiteral("Fake ") + integrationID_; }
    // An empty username becomes nullopt, not an empty string. username() forwards here, so both
    // are absent by default, and both read "someone" for a configuration built with that name.
    std::optional<QString> resourceName() const override {
        return username_.isEmpty() ? std::nullopt : std::optional<QString>(username_);
    }
    bool isEditable() const override { return editable_; }
    QJsonValue toJson() const override { return QJsonObject{{"id", id_}}; }
    std::optional<QString> username() const override { return resourceName(); }
    std::optional<QString> password() const override { return std::nullopt; }

private:
    QString id_;
    QString integrationID_;
    QString username_;
    bool editable_;
};

// A stored custom-service configuration built around an HTTP request. Its display name is only the
// endpoint's host, so two requests to different paths on one host look the same and differ by id.
class FakeHttpConfiguration : public HTTPRequestIntegrationConfiguration {
public:
    FakeHttpConfiguration(QString id, IntegrationHTTPRequest request) : id_(std::move(id)), request_(request) {}
    QString id() const override { return id_; }
    // Must equal the id the fixture gives its `custom` integration, or a configuration could not
    // be matched to it by id.
    QString integrationID() const override { return QStringLiteral("custom-service"); }
    IntegrationConfigurationMetatype metatype() const override {
        return IntegrationConfigurationMetatype::customService;
    }
    QString displayName() const override { return request_.endpointURL.host(); }
    std::optional<QString> resourceName() const override { return std::nullopt; }
    bool isEditable() const override { return true; }
    QJsonValue toJson() const override { return QJsonObject{{"id", id_}}; }
    IntegrationHTTPRequest httpRequest() const override { return request_; }

private:
    QString id_;
    IntegrationHTTPRequest request_;
};

// An integration of any kind whose operations record their arguments and
// answer through `respond` (which may throw), after release() while gated.
class FakeIntegration : public Integration {
public:
    FakeIntegration(QString id, IntegrationConfigurationType type) : id_(std::move(id)), type_(std::move(type)) {}

    QString id() const override { return id_; }
    QString name() const override { return QStringLiteral("Fake ") + id_; }
    IntegrationLogoResource logo() const override { return IntegrationLogoResource::bundle("icon." + id_); }
    IntegrationConfigurationType configurationType() const override { return type_; }
    // What later reads hand out (a web sign-in's next attempt).
    void setConfigurationType(IntegrationConfigurationType type) { type_ = std::move(type); }

    // QCoro tasks start running when called, so the entry is in `calls` even while the answer is
    // held at the gate. A test can therefore check the arguments before it calls release().
    QCoro::Task<IntegrationConfigurationPtr> createConfiguration(QUrl callbackURL) override {
        calls << "callback " + callbackURL.toString();
        co_return co_await answer();
    }
    QCoro::Task<IntegrationConfigurationPtr> createConfiguration(QString username, QString password,
                                                                 QString apiKey) override {
        // The three values are substituted in one pass, so a "%2" inside a username stays as
        // typed. Empty values keep their slashes: username "ann", no password and key "k" give
        // "create ann//k".
        calls << QStringLiteral("create %1/%2/%3").arg(username, password, apiKey);
        co_return co_await answer();
    }
    QCoro::Task<IntegrationConfigurationPtr> updateConfiguration(IntegrationConfigurationPtr configuration,
                                                                 QString username, QString password,
                                                                 QString apiKey) override {
        calls << QStringLiteral("update %1 %2/%3/%4").arg(configuration->id(), username, password, apiKey);
        co_return co_await answer();
    }
    QCoro::Task<IntegrationConfigurationPtr> createConfiguration(IntegrationHTTPRequest request) override {
        // The whole request is kept here because the text entry in `calls` holds only its URL, or
        // only the configuration id for an update.
        requests << request;
        calls << "create request " + request.endpointURL.toString();
        co_return co_await answer();
    }
    QCoro::Task<IntegrationConfigurationPtr> updateConfiguration(QString id, IntegrationHTTPRequest request) override {
        requests << request;
        calls << "update request " + id;
        co_return co_await answer();
    }
    std::shared_ptr<ShortenerService> makeService(const IntegrationConfiguration &, bool) override { return nullptr; }
    QCoro::Task<> storeConfigurationData(IntegrationConfigurationPtr configuration) override {
        // Thrown before the id is recorded, so `kept` lists only the successful writes. Being
        // inside a coroutine, the exception reaches the caller when the task is awaited, not at
        // the call itself.
        if (storeFails) throw LocalizedErrorWithKey("integrations.error.custom-service-keychain", std::nullopt);
        kept << configuration->id();
        co_return;
    }
    // The configuration passed in is ignored: whichever one is asked about, the answer is
    // `storedKey`, read at the time of the call.
    QCoro::Task<std::optional<QString>> storedApiKey(IntegrationConfigurationPtr) override { co_return storedKey; }
    QCoro::Task<std::optional<IntegrationHTTPRequest>> storedHTTPRequest(IntegrationConfigurationPtr) override {
        co_return storedRequest;
    }

    // Wakes the operations waiting now. It does not clear `gated`, so a later operation waits
    // again, and a release sent before an operation starts waiting is not remembered.
    void release() { gate_.send(); }

    QStringList calls;
    QList<IntegrationHTTPRequest> requests;
    // The configurations whose secrets were written, and whether that fails.
    QStringList kept;
    bool storeFails = false;
    // What an edit form is shown of the stored secrets.
    std::optional<QString> storedKey;
    std::optional<IntegrationHTTPRequest> storedRequest;
    bool gated = false;
    // The configuration made; by default one with the id "<integration>-1".
    std::function<IntegrationConfigurationPtr()> respond = [this]() -> IntegrationConfigurationPtr {
        // The id does not count upwards: "bitly" yields "bitly-1" every time. Adding two such
        // results to FakeIntegrationRepository throws DuplicateConfiguration, so a test that needs
        // several must replace `respond`.
        return std::make_shared<FakeConfiguration>(id_ + "-1", id_, "someone");
    };

private:
    // The common ending of the create and update operations. `respond` is called only after the
    // wait, so a test may replace it while an operation is held. If it throws, the exception is
    // rethrown to whoever awaits the operation.
    QCoro::Task<IntegrationConfigurationPtr> answer() {
        if (gated) co_await qCoro(&gate_, &SignalSubject::sent);
        co_return respond();
    }

    QString id_;
    IntegrationConfigurationType type_;
    SignalSubject gate_;
};

// A working in-memory repository over the given integrations.
class FakeIntegrationRepository : public IntegrationRepository {
public:
    explicit FakeIntegrationRepository(QList<IntegrationPtr> integrations) : integrations_(std::move(integrations)) {}

    QList<IntegrationPtr> supportedIntegrations() const override { return integrations_; }
    // As many services as the product offers, for the screens' sizes.
    void setSupportedIntegrations(QList<IntegrationPtr> integrations) { integrations_ = std::move(integrations); }
    QList<IntegrationConfigurationPtr> configurations() const override { return configurations_.value(); }
    Publisher<QList<IntegrationConfigurationPtr>> &configurationsPublisher() override { return configurations_; }
    // No services are derived from the configurations: this stays empty however many are added,
    // and nothing in this class sets the published list either.
    QList<ShortenerServicePtr> services() const override { return {}; }
    Publisher<QList<ShortenerServicePtr>> &servicesPublisher() override { return services_; }

    // Ids must be unique. The check comes before any change, so a second "bitly-1" throws and
    // leaves both the list and the log as they were.
    void addConfiguration(IntegrationConfigurationPtr configuration) override {
        for (const auto &c : configurations_.value())
            if (c->id() == configuration->id()) throw DuplicateConfiguration(configuration->displayName());
        // The change is made on a copy and set in one step, so the published value goes straight
        // from the old list to the complete new one.
        auto list = configurations_.value();
        list << configuration;
        configurations_.set(list);
        log << "add " + configuration->id();
    }
    // Matches by id, not by pointer, so an edited configuration must keep its id to replace the
    // old one in its place. An unknown id adds nothing, yet the list is still set and the update
    // logged.
    void updateConfiguration(IntegrationConfigurationPtr configuration) override {
        auto list = configurations_.value();
        for (auto &c : list)
            if (c->id() == configuration->id()) {
                c = configuration;
                break;
            }
        configurations_.set(list);
        log << "update " + configuration->id();
    }
    void removeConfiguration(IntegrationConfigurationPtr configuration) override {
        auto list = configurations_.value();
        list.removeIf([&](const IntegrationConfigurationPtr &c) { return c->id() == configuration->id(); });
        configurations_.set(list);
        log << "remove " + configuration->id();
    }
    // Seeds the list for a test. It skips the duplicate check and leaves no log entry, so the log
    // shows only what the code under test did.
    void store(QList<IntegrationConfigurationPtr> list) { configurations_.set(std::move(list)); }

    QStringList log;

private:
    QList<IntegrationPtr> integrations_;
    Published<QList<IntegrationConfigurationPtr>> configurations_;
    Published<QList<ShortenerServicePtr>> services_;
};

// A working in-memory affiliate store; `broken` makes every change fail as
// an unreadable store does.
class FakeAffiliateRepository : public AffiliateRepository {
public:
    QList<AffiliateAccount> accounts() const override { return accounts_; }
    // check() runs first, so a broken store throws with its list unchanged and no signal emitted.
    // Unlike the integration repository, this one accepts a repeated id.
    void addAccount(const AffiliateAccount &account) override {
        check();
        accounts_ << account;
        emit accountsChanged(accounts_);
    }
    // Replaces each account with the same id. The signal is emitted even when none matched.
    void updateAccount(const AffiliateAccount &account) override {
        check();
        for (auto &a : accounts_)
            if (a.id() == account.id()) a = account;
        emit accountsChanged(accounts_);
    }
    void removeAccount(const AffiliateAccount &account) override {
        check();
        accounts_.removeIf([&](const AffiliateAccount &a) { return a.id() == account.id(); });
        emit accountsChanged(accounts_);
    }
    std::optional<AffiliateMerchant> merchant(const QUrl &) const override { return std::nullopt; }
    std::optional<AffiliateAccount> account(AffiliateMerchant) const override { return std::nullopt; }
    // Does not call check(), so accounts can be put in place even while `broken` is set. Listeners
    // are still told.
    void store(QList<AffiliateAccount> list) {
        accounts_ = std::move(list);
        emit accountsChanged(accounts_);
    }
    bool broken = false;

private:
    void check() const {
        if (broken) throw AffiliateAccountsUnreadableError(QStringLiteral("test"));
    }
    QList<AffiliateAccount> accounts_;
};

// The state is appended to the query as given, so pass text that needs no escaping: "STATE-1"
// gives a URL ending in "state=STATE-1". A different state passed through setConfigurationType()
// makes the next sign-in attempt distinguishable.
inline IntegrationWebSession webSession(const QString &route, const QString &state) {
    return {QUrl(QStringLiteral("https://provider.example/authorize?client_id=c&state=") + state), route};
}

// The nine kinds of integration the screens meet, a working repository and
// affiliate store, a router of its own, a recording browser and recorded
// usage events.
struct IntegrationsFixture {
    // Members are initialised in the order they are declared, and this order matters: the
    // repository copies the four integration pointers, and the container takes the two
    // repositories. Declaring either one earlier would hand it pointers not yet constructed.
    IntegrationsFixture()
        : bitly(std::make_shared<FakeIntegration>(
              "bitly", IntegrationConfigurationType::webSession(webSession("bitly", "STATE-1")))),
          tinycc(std::make_shared<FakeIntegration>(
              "tinycc", IntegrationConfigurationType::credentials(IntegrationCredentials::fromList(
                            {IntegrationCredentials::username, IntegrationCredentials::apiKey})))),
          isgd(std::make_shared<FakeIntegration>("isgd", IntegrationConfigurationType::none())),
          custom(std::make_shared<FakeIntegration>("custom-service", IntegrationConfigurationType::httpRequest())),
          integrations(std::make_shared<FakeIntegrationRepository>(QList<IntegrationPtr>{bitly, tinycc, isgd, custom})),
          affiliates(std::make_shared<FakeAffiliateRepository>()),
          container(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, integrations, affiliates, nullptr, nullptr),
          analytics(std::make_shared<RecordingAnalytics>()),
          opener(std::make_shared<RecordingUrlOpener>()) {
        // Reset before registering, so the recorder does not join adapters left by earlier code.
        Analytics::resetForTesting();
        Analytics::registerAdapter(analytics);
        URLOpener::setPlatformOpener(opener);
    }
    // Runs before the members are destroyed, so the opener and recorder are detached while they
    // still exist and do not carry over into the next test.
    ~IntegrationsFixture() {
        URLOpener::setPlatformOpener(nullptr);
        Analytics::resetForTesting();
    }

    std::shared_ptr<FakeIntegration> bitly;
    std::shared_ptr<FakeIntegration> tinycc;
    std::shared_ptr<FakeIntegration> isgd;
    std::shared_ptr<FakeIntegration> custom;
    std::shared_ptr<FakeIntegrationRepository> integrations;
    std::shared_ptr<FakeAffiliateRepository> affiliates;
    // Receives the same repository objects as the fields above, so a test can seed or inspect
    // through those fields what the screens use. The other dependencies are null, so only code
    // that does without them can be tested here.
    DependencyContainer container;
    std::shared_ptr<RecordingAnalytics> analytics;
    std::shared_ptr<RecordingUrlOpener> opener;
    Router router;
};

}  // namespace tessa::test
