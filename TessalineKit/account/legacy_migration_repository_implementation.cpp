/*
 * Carries accounts, custom services, affiliate accounts, history and the selected service over
 * from the legacy data source into the repositories, and separately claims legacy short links for
 * a signed-in user. One run takes the steps in a fixed order, since history needs the services
 * created by the first steps and the selection needs their domains. Steps keep a stored flag that
 * is set only at their end, so an interrupted one repeats at the next run. The claim has its own
 * trigger, the sign-in state, and goes through a shared guard. Coroutines hold the repository by
 * QPointer and test it again after suspending.
 */
#include "TessalineKit/account/legacy_migration_repository_implementation.h"

#include "TessalineKit/account/affiliate_repository.h"
#include "TessalineKit/account/auth_state.h"
#include "TessalineKit/account/domain_repository.h"
#include "TessalineKit/account/legacy_history_migration.h"
#include "TessalineKit/async/spawn.h"
#include "TessalineKit/integrations/custom_service.h"
#include "TessalineKit/integrations/integration_repository.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/backend_errors.h"
#include "TessalineKit/services/bitly/bitly_integration.h"
#include "TessalineKit/services/readonly_shortener_service.h"
#include "TessalineKit/services/rebrandly/rebrandly_integration.h"
#include "TessalineKit/services/service_repository.h"
#include "TessalineKit/services/shortener_service.h"
#include "TessalineKit/services/tinycc/tinycc_integration.h"
#include "TessalineKit/services/tinycc/tinycc_request.h"
#include "platform/openapi/client_error.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QVariantMap>

#include <coroutine>

using namespace std::chrono_literals;

namespace tessa {

namespace {

namespace ops = api::operations;

void log(const QString &message) {
    o11y::logEvent(QString::fromLatin1(LegacyMigrationRepositoryImplementation::logCategory), message);
}

// Resumes the awaiting coroutine on a later turn of the main loop, after the
// calls queued before it (the service repository's rebuild among them).
struct NextLoopTurn {
    // Never ready, so the coroutine suspends even when nothing else is queued, and the code after
    // the await runs from the event loop.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        // The queued connection puts the resume behind events already posted to the application
        // object, and it runs in that object's thread. A direct call would resume at once, before
        // those events.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// Only string keys and string values are carried over; anything else gives
// an empty dictionary.
QMap<QString, QString> stringDictionary(const std::optional<QJsonObject> &object) {
    QMap<QString, QString> out;
    if (!object) return out;
    for (auto it = object->begin(); it != object->end(); ++it) {
        // One value that is not a string discards the whole dictionary, entries already copied
        // included: {"a": "1", "b": 2} gives an empty map, not {"a": "1"}.
        if (!it.value().isString()) return {};
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

// Translates the legacy numeric codes with a default for unknown values: httpMethod 1 is POST and
// any other number GET, contentType 0 is form and any other number JSON. The id comes from
// legacyCustomServiceID, so a service named "shop" becomes "custom-service-shop".
IntegrationConfigurationPtr customServiceConfiguration(const platform::LegacyURLService &service) {
    IntegrationHTTPRequest request;
    request.httpMethod = service.httpMethod == 1 ? IntegrationHTTPRequest::HTTPMethod::POST
                                                 : IntegrationHTTPRequest::HTTPMethod::GET;
    request.contentType = service.contentType == 0 ? IntegrationHTTPRequest::ContentType::form
                                                   : IntegrationHTTPRequest::ContentType::json;
    request.endpointURL = QUrl(service.url);
    request.headers = stringDictionary(service.headers);
    request.body = stringDictionary(service.body);
    request.urlParameterKey = service.longURLKeyword;
    // A service without a suffix keyword gets a null string as its slug key.
    request.slugParameterKey = service.customSuffixKeyword.value_or(QString());
    return std::make_shared<CustomServiceConfiguration>(legacyCustomServiceID(service.name),
                                                        QStringLiteral("custom-service"), service.name, request);
}

QCoro::Task<IntegrationConfigurationPtr> bitlyConfiguration(QString accessToken, QString username,
                                                            platform::Keychain *keychain, platform::HttpClient *http) {
    BitlyConfiguration configuration =
        co_await BitlyIntegration::makeConfiguration(std::move(accessToken), std::move(username), *keychain, http);
    co_return std::make_shared<BitlyIntegrationConfiguration>(std::move(configuration));
}

QCoro::Task<IntegrationConfigurationPtr> rebrandlyConfiguration(QString accessToken, QString refreshToken,
                                                                QString username, platform::Keychain *keychain) {
    // Expired at once: the service refreshes the token before its first use.
    const QDateTime expiry = QDateTime::currentDateTimeUtc();
    // Tokens are stored before the configuration exists. If storing throws, no configuration is
    // made, migrateAccount reports failure and the accounts step stays open. The username is
    // copied, not moved, because the id below still needs it.
    co_await storeRebrandlyTokens(*keychain, std::move(accessToken), std::move(refreshToken), expiry, username);
    RebrandlyConfiguration configuration;
    configuration.id = QStringLiteral("rebrandly-") + username;
    configuration.integrationID = QStringLiteral("rebrandly");
    configuration.username = username;
    co_return std::make_shared<RebrandlyIntegrationConfiguration>(std::move(configuration));
}

// Follows the same order as the rebrandly account: first the secret goes to the keychain, then the
// configuration is built. The configuration itself carries the username but not the API key.
QCoro::Task<IntegrationConfigurationPtr> tinyccConfiguration(QString username, QString apiKey,
                                                             platform::Keychain *keychain) {
    QString service = QString::fromLatin1(tinyccKeychainService);
    co_await storeTinyccAPIKey(*keychain, std::move(service), username, std::move(apiKey));
    TinyccConfiguration configuration;
    configuration.id = QStringLiteral("tinycc-") + username;
    configuration.integrationID = QStringLiteral("tinycc");
    configuration.tinyccUser = username;
    co_return std::make_shared<TinyccIntegrationConfiguration>(std::move(configuration));
}

// Gives null when no listed service has the id, which callers have to test. The returned shared
// pointer keeps the service alive even if the repository drops it while a caller is suspended.
ShortenerServicePtr serviceWithID(const ServiceRepository &repository, const QString &id) {
    for (const ShortenerServicePtr &service : repository.services())
        if (service->id() == id) return service;
    return nullptr;
}

// The error of an answer other than created, thrown; undocumented ones are
// logged first.
[[noreturn]] void throwClaimAnswer(const ops::claimLegacyLinks::Output &output) {
    if (output.is<ops::claimLegacyLinks::BadRequest>()) throwBackendError(output.badRequest().body.json);
    if (output.is<ops::claimLegacyLinks::Unauthorized>()) throwBackendError(output.unauthorized().body.json);
    if (const ops::Undocumented *answer = output.undocumented()) {
        // An answer without a body is logged with an empty payload, so the status code still gets
        // recorded.
        const QString payload = answer->payload.body ? QString::fromUtf8(*answer->payload.body) : QString();
        o11y::logEvent(
            QStringLiteral("tessa-line-service"), QStringLiteral("Undocumented response from Tessa Line Service"),
            QVariantMap{{QStringLiteral("statusCode"), answer->statusCode}, {QStringLiteral("payload"), payload}});
    }
    // Reached for undocumented answers, after they are logged, and it keeps the noreturn promise
    // for whatever matched none of the cases above.
    throw GenericError();
}

}  // namespace

QString legacyCustomServiceID(const QString &name) { return QStringLiteral("custom-service-") + name; }

LegacyMigrationRepositoryImplementation::LegacyMigrationRepositoryImplementation(
    IntegrationRepository &integrationRepo, AffiliateRepository &affiliateRepo, ServiceRepository &serviceRepo,
    DomainRepository &domainRepo, AuthState *authState, api::Client networkClient,
    platform::LegacyDataSource &legacyData, platform::Keychain &keychain, platform::CloudStore &cloudStore,
    platform::HttpClient *http, Clock *clock, QObject *parent)
    : LegacyMigrationRepository(parent),
      integrationRepo_(integrationRepo),
      affiliateRepo_(affiliateRepo),
      serviceRepo_(serviceRepo),
      domainRepo_(domainRepo),
      authState_(authState),
      networkClient_(std::move(networkClient)),
      legacyData_(legacyData),
      keychain_(keychain),
      cloudStore_(cloudStore),
      http_(http),
      clock_(clock) {
    // A missing auth state counts as signed out. The predicate captures the auth state and not
    // this, so the guard can still ask it after the repository is gone.
    claimGuard_ =
        std::make_shared<LegacyLinkClaimGuard>([state = authState_] { return state && state->isAuthenticated(); });

    // Storages kept from an earlier session go back into the service repository first, because the
    // claim scheduled below finds its links by looking up the LegacyTsslneStorage id there.
    restoreStorage<LegacyTsslneStorage>(state_.needsLegacyTsslneStorage);
    restoreStorage<LegacyUnknownStorage>(state_.needsLegacyUnknownStorage);

    // Every value, the current one included, may start a claim.
    if (authState_)
        connect(authState_, &AuthState::isAuthenticatedChanged, this, [this] { scheduleLegacyLinkClaim(); });
    // The signal reports changes only, so a user who is already signed in at construction needs
    // this direct call.
    scheduleLegacyLinkClaim();
}

LegacyMigrationRepositoryImplementation::~LegacyMigrationRepositoryImplementation() = default;

// Puts a storage service back when its flag says an earlier session needed it. A flag that was
// never written counts as false, so a fresh installation imports nothing.
template <typename Storage>
void LegacyMigrationRepositoryImplementation::restoreStorage(UserDefaultStorage<bool> flag) {
    if (!flag.value().value_or(false)) return;
    serviceRepo_.importStorageService(
        std::make_shared<Storage>(Storage::storageID(), Storage::storageName(), cloudStore_));
}

// Running the steps

void LegacyMigrationRepositoryImplementation::runMigration() {
    // A second call while one runs would find the flags of unfinished steps
    // unset and repeat them.
    if (migrating_) return;
    // Set before run is called, because a QCoro task executes at once up to its first suspension.
    // A run with nothing left to do could finish within the call below, and setting the flag
    // afterwards would then leave it true and block later runs.
    migrating_ = true;
    QPointer<LegacyMigrationRepositoryImplementation> self(this);
    spawn(run(self), this, "legacy migration");
}

QCoro::Task<> LegacyMigrationRepositoryImplementation::run(QPointer<LegacyMigrationRepositoryImplementation> self) {
    // Ends the run however the steps end, so that a later call can start one.
    struct Finish {
        QPointer<LegacyMigrationRepositoryImplementation> self;
        // Runs when the coroutine returns, when a step throws and when the frame is destroyed. The
        // QPointer is null if the repository went first, and then there is no flag to reset.
        ~Finish() {
            if (self) self->migrating_ = false;
        }
    };
    const Finish finish{self};
    // Accounts come first and are awaited, so their configurations are in place before the history
    // is sorted to services. A failure of single accounts does not stop the later steps.
    co_await migrateLegacyAccounts(self);
    if (!self) co_return;
    self->migrateLegacyCustomServices();
    self->migrateLegacyAffiliateAccounts();
    // An empty plan skips both loop turns and goes straight to the selected service.
    const std::optional<HistoryPlan> plan = self->prepareLegacyHistory();
    if (plan) {
        // The services of configurations added in this run (custom services,
        // presets) are listed once the service repository has rebuilt.
        co_await NextLoopTurn();
        if (!self) co_return;
        self->finishLegacyHistory(*plan);
        // The domain repository follows the new list in its turn.
        co_await NextLoopTurn();
        if (!self) co_return;
    }
    // Last, because the legacy selection is matched against the domain list, which can only hold
    // domains of new services after the turns above.
    self->migrateLegacySelectedService();
}

// Accounts step

bool LegacyMigrationRepositoryImplementation::hasConfiguration(const QString &id) const {
    for (const IntegrationConfigurationPtr &configuration : integrationRepo_.configurations())
        if (configuration->id() == id) return true;
    return false;
}

// Swallows just the duplicate case, so an account that is already connected counts as migrated.
// Other exceptions travel on to migrateAccount, which logs them and keeps the step open.
void LegacyMigrationRepositoryImplementation::addMigratedConfiguration(IntegrationConfigurationPtr configuration) {
    try {
        integrationRepo_.addConfiguration(std::move(configuration));
    } catch (const DuplicateConfiguration &) {
        // Connected again meanwhile: the user's own configuration stays.
    }
}

// Works in two phases: the loops check each legacy account and start a task for it without
// suspending, then the tasks are awaited together. The step flag is set only when every started
// task succeeded.
QCoro::Task<> LegacyMigrationRepositoryImplementation::migrateLegacyAccounts(
    QPointer<LegacyMigrationRepositoryImplementation> self) {
    if (self->state_.accountsMigrationState.value().value_or(false)) {
        log(QStringLiteral("Accounts already migrated"));
        co_return;
    }
    platform::LegacyDataSource &legacy = self->legacyData_;
    platform::Keychain *keychain = &self->keychain_;
    // An account whose configuration exists was carried over by an earlier,
    // interrupted run; its secrets are not written again.
    std::vector<QCoro::Task<bool>> accounts;

    log(QStringLiteral("Migrating bitly accounts"));
    for (const platform::LegacyAccount &account : legacy.bitlyAccounts()) {
        // An account lacking a needed value is skipped without counting as a failure, so it does
        // not hold the step open.
        if (!account.accessToken || !account.username) {
            log(QStringLiteral("Skipping bitly account migration due to missing data"));
            continue;
        }
        // The id tested here must be built just as the new configuration's id is, or an account
        // already carried over would be migrated again. The rebrandly and tinycc checks below rely
        // on the same match: user "ann" gives "rebrandly-ann" both here and in
        // rebrandlyConfiguration.
        if (self->hasConfiguration(QString::fromLatin1(BitlyConfiguration::idPrefix) + *account.username)) continue;
        accounts.push_back(
            migrateAccount(self, bitlyConfiguration(*account.accessToken, *account.username, keychain, self->http_)));
    }

    log(QStringLiteral("Migrating rebrandly accounts"));
    for (const platform::LegacyAccount &account : legacy.rebrandlyAccounts()) {
        if (!account.accessToken || !account.username || !account.password) {
            log(QStringLiteral("Skipping rebrandly account migration due to missing data"));
            continue;
        }
        if (self->hasConfiguration(QStringLiteral("rebrandly-") + *account.username)) continue;
        // The legacy password field is passed on as the refresh token. For tinycc, below, the same
        // field is passed on as the API key.
        accounts.push_back(migrateAccount(
            self, rebrandlyConfiguration(*account.accessToken, *account.password, *account.username, keychain)));
    }

    log(QStringLiteral("Migrating tinycc accounts"));
    for (const platform::LegacyAccount &account : legacy.tinyccAccounts()) {
        if (!account.username || !account.password) {
            log(QStringLiteral("Skipping tinycc account migration due to missing data"));
            continue;
        }
        if (self->hasConfiguration(QStringLiteral("tinycc-") + *account.username)) continue;
        accounts.push_back(migrateAccount(self, tinyccConfiguration(*account.username, *account.password, keychain)));
    }

    // The accounts run side by side; each is added as soon as it is ready.
    bool allMigrated = true;
    // The await stands left of && on purpose. With the operands swapped, the first failure would
    // short-circuit the rest and leave the remaining tasks unawaited. Results true, false, true
    // end as false, with all three awaited.
    for (QCoro::Task<bool> &account : accounts) allMigrated = (co_await account) && allMigrated;
    if (!self) co_return;
    if (!allMigrated) {
        // The step stays open: the next run tries the accounts not yet added.
        log(QStringLiteral("Accounts not all migrated"));
        co_return;
    }
    // Written only after all tasks are done, so quitting midway repeats the step, and
    // hasConfiguration then passes over the accounts already added.
    self->state_.accountsMigrationState.setValue(true);
    log(QStringLiteral("Accounts migrated"));
}

// Awaits one account's configuration, adds it and turns any exception into a logged false, so one
// failing account cannot end the wait for the others.
QCoro::Task<bool> LegacyMigrationRepositoryImplementation::migrateAccount(
    QPointer<LegacyMigrationRepositoryImplementation> self, QCoro::Task<IntegrationConfigurationPtr> configuration) {
    try {
        IntegrationConfigurationPtr made = co_await configuration;
        // The repository may have been destroyed while the secrets were being stored. False is
        // returned because nothing was added.
        if (!self) co_return false;
        self->addMigratedConfiguration(std::move(made));
        co_return true;
    } catch (...) {
        o11y::logError(std::current_exception());
        co_return false;
    }
}

// Custom-services step

void LegacyMigrationRepositoryImplementation::migrateLegacyCustomServices() {
    if (state_.customServicesMigrationState.value().value_or(false)) {
        log(QStringLiteral("Custom services already migrated"));
        return;
    }
    log(QStringLiteral("Migrating custom services"));
    for (const platform::LegacyURLService &service : legacyData_.customServices()) {
        // The try sits inside the loop, so a service that cannot be added is logged and the next
        // one still gets its turn. The step is closed afterwards in either case.
        try {
            integrationRepo_.addConfiguration(customServiceConfiguration(service));
        } catch (...) {
            o11y::logError(std::current_exception());
        }
    }
    state_.customServicesMigrationState.setValue(true);
    log(QStringLiteral("Custom services migrated"));
}

// Affiliate-accounts step

void LegacyMigrationRepositoryImplementation::migrateLegacyAffiliateAccounts() {
    if (state_.affiliateAccountsMigrationState.value().value_or(false)) {
        log(QStringLiteral("Affiliate accounts already migrated"));
        return;
    }
    log(QStringLiteral("Migrating affiliate accounts"));
    // The legacy merchant number is used as an index into this list, so the order of allCases is
    // part of the data format. With two merchants, 0 and 1 would be accepted while -1 and 2 would
    // be skipped.
    const QList<AffiliateMerchant> merchants = AffiliateMerchant::allCases();
    for (const platform::LegacyAffiliateAccount &legacy : legacyData_.affiliateAccounts()) {
        // Another programme's token must not end up in Amazon links.
        if (legacy.merchant < 0 || legacy.merchant >= merchants.size()) {
            log(QStringLiteral("Skipping affiliate account of unknown merchant ") + QString::number(legacy.merchant));
            continue;
        }
        try {
            affiliateRepo_.addAccount(AffiliateAccount(merchants.at(legacy.merchant), legacy.isActive, legacy.name,
                                                       legacy.token, legacy.campaign));
        } catch (...) {
            // The stored accounts cannot be read: try again at the next run
            // rather than lose the legacy ones.
            o11y::logError(std::current_exception());
            return;
        }
    }
    state_.affiliateAccountsMigrationState.setValue(true);
    log(QStringLiteral("Affiliate accounts migrated"));
}

// Selected-service step

void LegacyMigrationRepositoryImplementation::migrateLegacySelectedService() {
    if (state_.selectedServiceMigrationState.value().value_or(false)) {
        log(QStringLiteral("Selected service already migrated"));
        return;
    }
    const std::optional<QString> selected = legacyData_.stringForKey(QStringLiteral("selectedService"));
    // The flag stays unset here, so the next run looks for a selection again.
    if (!selected) {
        log(QStringLiteral("No selected service to migrate"));
        return;
    }
    if (selectDomainNamed(*selected)) return;
    log(QStringLiteral("Could not find domain ") + *selected);
    // The service behind it may publish its domains later (an account this
    // run connected, one that was offline): the step stays open, watches the
    // list for the rest of the session and runs again at the next start.
    if (domainsWatch_) return;
    // The name is captured by value because the handler outlives this call. Having this as context
    // ends the connection with the repository.
    domainsWatch_ = connect(&domainRepo_, &DomainRepository::domainsChanged, this, [this, name = *selected] {
        // The flag is tested first: if a later run has already closed the step, the handler only
        // disconnects and does not set the default domain a second time.
        if (state_.selectedServiceMigrationState.value().value_or(false) || selectDomainNamed(name))
            disconnect(domainsWatch_);
    });
}

// Makes the first domain with this display name the default and closes the step. Domains without a
// display name never match, and without a match nothing changes, so it can be called again
// whenever the list changes.
bool LegacyMigrationRepositoryImplementation::selectDomainNamed(const QString &name) {
    for (const Domain &domain : domainRepo_.domains()) {
        if (domain.displayName() && *domain.displayName() == name) {
            domainRepo_.setDefaultDomain(domain);
            state_.selectedServiceMigrationState.setValue(true);
            log(QStringLiteral("Selected service migrated"));
            return true;
        }
    }
    return false;
}

// Claiming the former link service's links

void LegacyMigrationRepositoryImplementation::scheduleLegacyLinkClaim() {
    // A delayed call, not a sleep: a repository gone within the wait, or an
    // app quitting then, leaves no coroutine suspended.
    clock_->callAfter(100ms, this, [this] {
        spawn(claimLogged(QPointer<LegacyMigrationRepositoryImplementation>(this)), this, "legacy link claim");
    });
}

// The outermost layer of a claim: exceptions from the network or from throwClaimAnswer end here as
// a log entry. Links not yet removed from the storage remain there for a later claim.
QCoro::Task<> LegacyMigrationRepositoryImplementation::claimLogged(
    QPointer<LegacyMigrationRepositoryImplementation> self) {
    try {
        // Needs no null test: self was made from this in the same call, and the task runs at once
        // up to its first suspension.
        co_await self->claimLegacyShortLinks();
    } catch (...) {
        o11y::logError(std::current_exception());
    }
}

QCoro::Task<> LegacyMigrationRepositoryImplementation::claimLegacyShortLinks() {
    // Named first: g++ 12 destroys temporaries built inside a co_await twice.
    QPointer<LegacyMigrationRepositoryImplementation> self(this);
    // The local copy shares ownership of the guard, so it lives on even if the repository is
    // destroyed during the claim.
    std::shared_ptr<LegacyLinkClaimGuard> guard = claimGuard_;
    auto claim = [self](LegacyLinkClaimGuard::Ticket &ticket) { return claimUnderTicket(self, &ticket); };
    co_await LegacyLinkClaimGuard::run(std::move(guard), std::move(claim));
}

// Sends the stored links in chunks and drops each chunk from the storage once the server has
// accepted it. The storage itself goes away only after the last chunk. The ticket is a plain
// pointer, so it has to outlive this coroutine.
QCoro::Task<> LegacyMigrationRepositoryImplementation::claimUnderTicket(
    QPointer<LegacyMigrationRepositoryImplementation> self, LegacyLinkClaimGuard::Ticket *ticket) {
    if (!self) co_return;
    const ShortenerServicePtr storage = serviceWithID(self->serviceRepo_, LegacyTsslneStorage::storageID());
    if (!storage) co_return;
    const QList<ShortLink> history = storage->history();
    // Without a storage or without links nothing is sent, and the ticket is left unfinished.
    if (history.isEmpty()) co_return;

    QStringList links;
    links.reserve(history.size());
    for (const ShortLink &link : history) links.append(link.shortURLText());

    // A copy of the client, so that the requests do not reach through self, which can become null
    // during any of the awaits.
    api::Client client = self->networkClient_;
    // If claimChunkSize were 100, 250 links would go out from starts 0, 100 and 200, and mid would
    // cut the last chunk to the 50 that remain.
    for (qsizetype start = 0; start < links.size(); start += claimChunkSize) {
        const QStringList chunk = links.mid(start, claimChunkSize);
        ops::claimLegacyLinks::Input input;
        input.body.json.links = chunk;
        // Optional because the answer is assigned inside the try block but examined after it.
        std::optional<ops::claimLegacyLinks::Output> output;
        try {
            output.emplace(co_await client.claimLegacyLinks(std::move(input)));
        } catch (const platform::openapi::ClientError &error) {
            // What went wrong on the wire, not the client's wrapping.
            if (const std::exception_ptr underlying = error.underlyingError()) std::rethrow_exception(underlying);
            throw;
        }
        // An answer other than created ends the whole claim by throwing. Chunks accepted before it
        // are already removed from the storage and stay removed.
        if (!output->is<ops::claimLegacyLinks::Created>()) throwClaimAnswer(*output);
        // The account owns these now: a claim cut short later starts after
        // them instead of sending them again.
        if (auto *readonly = dynamic_cast<ReadonlyShortenerService *>(storage.get()))
            readonly->removeLinks(QSet<QString>(chunk.begin(), chunk.end()));
        // Signed out (or claimed elsewhere) meanwhile: the rest waits for the
        // next sign-in.
        if (!self || !ticket->stillNeeded()) co_return;
    }

    // Reached only when every chunk was accepted and the claim is still needed, so the storage is
    // not removed while it holds unclaimed links.
    ticket->finish();
    self->serviceRepo_.removeStorageService(storage);
    const ShortenerServicePtr linkService = serviceWithID(self->serviceRepo_, QStringLiteral("tessaline"));
    if (!linkService) co_return;
    // The link service loads its history anew, now that the server has accepted the claimed links.
    // The local shared pointer keeps the service alive during the await.
    co_await linkService->reloadHistory();
}

}  // namespace tessa
