#include "TessalineKit/integrations/custom_service.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/services/shortening_failure.h"
#include "platform/cloud/file_cloud_store.h"
#include "platform/http/http_client.h"
#include "platform/keychain/keychain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QSet>
#include <QUuid>

#include <algorithm>

namespace tessa {

namespace {

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

const QString secretsService = QStringLiteral("custom-service");

// Parameters older builds kept in the keychain; the others were in the
// settings file.
bool namedSecretParameter(const QString &name) {
    static const char *const words[] = {"key", "token", "secret", "auth", "password"};
    for (const char *word : words)
        if (name.contains(QLatin1String(word), Qt::CaseInsensitive)) return true;
    return false;
}

bool everyEntry(const QString &) { return true; }

// Puts `values` back over the entries `fromValues` picks; every one must be
// there.
QMap<QString, QString> withValues(QMap<QString, QString> entries, const QMap<QString, QString> &values,
                                  bool (*fromValues)(const QString &)) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!fromValues(it.key())) continue;
        const auto value = values.constFind(it.key());
        if (value == values.cend()) throw CustomServiceSecretsError(CustomServiceSecretsError::Kind::missing);
        it.value() = *value;
    }
    return entries;
}

QMap<QString, QString> emptied(QMap<QString, QString> entries) {
    for (auto it = entries.begin(); it != entries.end(); ++it) it.value().clear();
    return entries;
}

// The endpoint's query items as written.
QStringList queryItems(const QUrl &endpoint) {
    const QString query = endpoint.query(QUrl::FullyEncoded);
    return query.isEmpty() ? QStringList() : query.split(QLatin1Char('&'));
}

QStringList queryValues(const QUrl &endpoint) {
    QStringList values;
    for (const QString &item : queryItems(endpoint)) {
        const qsizetype mark = item.indexOf(QLatin1Char('='));
        if (mark >= 0) values << item.mid(mark + 1);
    }
    return values;
}

// `endpoint` with `values` as its query's values, in order, names and
// everything else as written; every item with a value must get one.
QUrl withQueryValues(QUrl endpoint, const QStringList &values) {
    QStringList items = queryItems(endpoint);
    qsizetype next = 0;
    for (QString &item : items) {
        const qsizetype mark = item.indexOf(QLatin1Char('='));
        if (mark < 0) continue;
        if (next == values.size()) throw CustomServiceSecretsError(CustomServiceSecretsError::Kind::missing);
        item = item.left(mark + 1) + values.at(next++);
    }
    if (next != values.size()) throw CustomServiceSecretsError(CustomServiceSecretsError::Kind::missing);
    if (!items.isEmpty()) endpoint.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    return endpoint;
}

// Whether the endpoint has a password, an empty one included ("user:@").
bool hasPassword(const QUrl &endpoint) { return endpoint.userInfo(QUrl::FullyEncoded).contains(QLatin1Char(':')); }

QUrl withPassword(QUrl endpoint, const QString &password) {
    // A null password would drop the ":" that marks one.
    endpoint.setPassword(password.isNull() ? QStringLiteral("") : password, QUrl::StrictMode);
    return endpoint;
}

QJsonObject toObject(const QMap<QString, QString> &entries) {
    QJsonObject out;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) out.insert(it.key(), it.value());
    return out;
}

QMap<QString, QString> fromObject(const QJsonValue &value) {
    if (!value.isObject()) throw CustomServiceSecretsError(CustomServiceSecretsError::Kind::missing);
    QMap<QString, QString> out;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) throw CustomServiceSecretsError(CustomServiceSecretsError::Kind::missing);
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

}  // namespace

// Secrets

CustomServiceSecrets CustomServiceSecrets::of(const IntegrationHTTPRequest &request) {
    std::optional<QString> password;
    if (hasPassword(request.endpointURL)) password = request.endpointURL.password(QUrl::FullyEncoded);
    return CustomServiceSecrets{request.headers, request.body, queryValues(request.endpointURL), password};
}

IntegrationHTTPRequest CustomServiceSecrets::redacted(IntegrationHTTPRequest request) {
    request.headers = emptied(std::move(request.headers));
    request.body = emptied(std::move(request.body));
    const qsizetype values = queryValues(request.endpointURL).size();
    request.endpointURL = withQueryValues(std::move(request.endpointURL), QStringList(values, QString()));
    if (hasPassword(request.endpointURL)) request.endpointURL = withPassword(std::move(request.endpointURL), {});
    return request;
}

IntegrationHTTPRequest CustomServiceSecrets::appliedTo(IntegrationHTTPRequest request) const {
    request.headers = withValues(std::move(request.headers), headers, everyEntry);
    request.body = withValues(std::move(request.body), body, everyEntry);
    if (query) request.endpointURL = withQueryValues(std::move(request.endpointURL), *query);
    if (password) {
        if (!hasPassword(request.endpointURL))
            throw CustomServiceSecretsError(CustomServiceSecretsError::Kind::missing);
        request.endpointURL = withPassword(std::move(request.endpointURL), *password);
    }
    return request;
}

IntegrationHTTPRequest CustomServiceSecrets::appliedToNamedSecrets(IntegrationHTTPRequest request) const {
    request.headers = withValues(std::move(request.headers), headers, everyEntry);
    request.body = withValues(std::move(request.body), body, namedSecretParameter);
    return request;
}

QString CustomServiceSecrets::toText() const {
    QJsonObject object;
    object.insert(QStringLiteral("headers"), toObject(headers));
    object.insert(QStringLiteral("body"), toObject(body));
    if (query) object.insert(QStringLiteral("query"), QJsonArray::fromStringList(*query));
    if (password) object.insert(QStringLiteral("password"), *password);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

CustomServiceSecrets CustomServiceSecrets::fromText(const QString &text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) throw CustomServiceSecretsError(CustomServiceSecretsError::Kind::missing);
    const QJsonObject object = document.object();
    std::optional<QStringList> query;
    if (object.contains(QStringLiteral("query"))) {
        const QJsonValue values = object.value(QStringLiteral("query"));
        if (!values.isArray()) throw CustomServiceSecretsError(CustomServiceSecretsError::Kind::missing);
        query.emplace();
        for (const QJsonValue &value : values.toArray()) {
            if (!value.isString()) throw CustomServiceSecretsError(CustomServiceSecretsError::Kind::missing);
            query->append(value.toString());
        }
    }
    std::optional<QString> password;
    if (object.contains(QStringLiteral("password"))) {
        const QJsonValue value = object.value(QStringLiteral("password"));
        if (!value.isString()) throw CustomServiceSecretsError(CustomServiceSecretsError::Kind::missing);
        password = value.toString();
    }
    return CustomServiceSecrets{fromObject(object.value(QStringLiteral("headers"))),
                                fromObject(object.value(QStringLiteral("body"))), std::move(query),
                                std::move(password)};
}

QString CustomServiceSecretsError::errorDescription() const {
    return kind_ == Kind::keychain ? QStringLiteral("integrations.error.custom-service-keychain")
                                   : QStringLiteral("integrations.error.custom-service-secrets-missing");
}

// CustomServiceConfiguration

CustomServiceConfiguration::CustomServiceConfiguration(QString id, QString integrationID, QString displayName,
                                                       IntegrationHTTPRequest httpRequest, Storage storage)
    : id_(std::move(id)),
      integrationID_(std::move(integrationID)),
      displayName_(std::move(displayName)),
      httpRequest_(std::move(httpRequest)),
      storage_(storage) {}

bool operator==(const CustomServiceConfiguration &a, const CustomServiceConfiguration &b) {
    return a.id_ == b.id_ && a.integrationID_ == b.integrationID_ && a.displayName_ == b.displayName_ &&
           a.httpRequest_ == b.httpRequest_ && a.storage_ == b.storage_ &&
           a.passwordInSettings_ == b.passwordInSettings_;
}

bool CustomServiceConfiguration::needsSecuring() const {
    switch (storage_) {
    case Storage::keychain: return passwordInSettings_;
    case Storage::namedSecretsInKeychain:
    case Storage::headersAndBodyInKeychain: return true;
    case Storage::clear: break;
    }
    return !CustomServiceSecrets::of(httpRequest_).isEmpty();
}

QJsonValue CustomServiceConfiguration::toJson() const {
    IntegrationHTTPRequest stored = httpRequest_;
    if (storage_ == Storage::keychain) {
        stored = CustomServiceSecrets::redacted(httpRequest_);
        // Not in the keychain yet: kept until it is.
        if (passwordInSettings_)
            stored.endpointURL =
                withPassword(stored.endpointURL, httpRequest_.endpointURL.password(QUrl::FullyEncoded));
    } else if (storage_ == Storage::headersAndBodyInKeychain) {
        stored = CustomServiceSecrets::redacted(httpRequest_);
        stored.endpointURL = httpRequest_.endpointURL;
    }
    json::Writer writer;
    writer.set(QStringLiteral("id"), id_)
        .set(QStringLiteral("integrationID"), integrationID_)
        .set(QStringLiteral("displayName"), displayName_)
        .set(QStringLiteral("httpRequest"), stored);
    // Older builds read "secretsInKeychain" alone, or with "valuesInKeychain".
    if (storage_ != Storage::clear) writer.set(QStringLiteral("secretsInKeychain"), true);
    if (storage_ == Storage::keychain || storage_ == Storage::headersAndBodyInKeychain)
        writer.set(QStringLiteral("valuesInKeychain"), true);
    if (storage_ == Storage::keychain) writer.set(QStringLiteral("queryInKeychain"), true);
    return writer;
}

CustomServiceConfiguration CustomServiceConfiguration::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    Storage storage = Storage::clear;
    if (!r.optional<bool>(QStringLiteral("secretsInKeychain")).value_or(false))
        storage = Storage::clear;
    else if (!r.optional<bool>(QStringLiteral("valuesInKeychain")).value_or(false))
        storage = Storage::namedSecretsInKeychain;
    else if (!r.optional<bool>(QStringLiteral("queryInKeychain")).value_or(false))
        storage = Storage::headersAndBodyInKeychain;
    else
        storage = Storage::keychain;
    CustomServiceConfiguration configuration(
        r.required<QString>(QStringLiteral("id")), r.required<QString>(QStringLiteral("integrationID")),
        r.required<QString>(QStringLiteral("displayName")),
        r.required<IntegrationHTTPRequest>(QStringLiteral("httpRequest")), storage);
    // This build writes the password empty.
    configuration.passwordInSettings_ = storage == Storage::keychain &&
                                        !configuration.httpRequest_.endpointURL.password().isEmpty();
    return configuration;
}

// CustomService

CustomService::CustomService(CustomServiceConfiguration configuration, platform::CloudStore &store,
                             platform::HttpClient &client, platform::Keychain *keychain, QObject *parent)
    : ShortenerService(parent),
      configuration_(std::move(configuration)),
      client_(client),
      keychain_(keychain),
      cache_(configuration_.id(), store, nullptr, UbiquitousShortenerServiceCache::Reading::large) {
    const DomainFeatures features = configuration_.httpRequest().slugParameterKey.isEmpty()
                                        ? DomainFeatures::tags
                                        : DomainFeatures::fromList({DomainFeatures::customSlug, DomainFeatures::tags});
    setDomains({Domain(configuration_.id(), configuration_.displayName(), features, configuration_.id(), std::nullopt,
                       configuration_.displayName())});
    // A large history arrives later, with reloaded().
    if (!cache_.isReading()) {
        setHistory(cache_.history());
        setTags(cache_.tags());
    }
    // Links made on the user's other machines show up here at once.
    connect(&cache_, &UbiquitousShortenerServiceCache::reloaded, this, &CustomService::publishStored);
}

CustomService::CustomService(CustomServiceConfiguration configuration, QObject *parent)
    : CustomService(std::move(configuration), platform::FileCloudStore::shared(), platform::NetworkHttpClient::shared(),
                    nullptr, parent) {}

CustomService::~CustomService() = default;

AnalyticsSupport CustomService::analyticsSupport() const {
    return AnalyticsSupport::unsupported(AnalyticsRecoverySuggestion::unavailable);
}

QCoro::Task<> CustomService::refreshDomains() { return completeWithoutEffect(); }

QCoro::Task<> CustomService::reloadHistory() { return completeWithoutEffect(); }

QCoro::Task<> CustomService::reloadTags() { return completeWithoutEffect(); }

QCoro::Task<> CustomService::deleteLink(QString) { return completeWithoutEffect(); }

QCoro::Task<ShortLinkAnalytics> CustomService::loadAnalytics(ShortLink, DateInterval, TimeUnit,
                                                             QList<AnalyticsContentType>) {
    return failAnalyticsUnsupported();
}

QCoro::Task<QList<ShortLink>> CustomService::searchLink(QString query, QList<Tag> tags) {
    co_return matchingHistory(query, tags);
}

QCoro::Task<ShortLink> CustomService::createLink(CreateLinkRequest request) {
    return shorten(QPointer<CustomService>(this), configuration_, std::move(request), &client_, keychain_);
}

QCoro::Task<ShortLink> CustomService::shorten(QPointer<CustomService> self, CustomServiceConfiguration configuration,
                                              CreateLinkRequest request, platform::HttpClient *client,
                                              platform::Keychain *keychain) {
    const IntegrationHTTPRequest httpRequest =
        co_await CustomServiceIntegration::resolvedRequest(std::move(configuration), keychain);
    ShortLink link = co_await httpRequest.createLink(request, *client);
    // A service rebuilt meanwhile cannot store it; the link exists all the same.
    if (!self) co_return link;
    std::optional<QCoro::Task<>> stored;
    try {
        link.setTags(self->resolveTags(request.tags()));
        self->cache_.addLink(link);
        stored.emplace(self->cache_.whenStored());
        // The longer list is made once the caller has the link: a long
        // history is no part of handing a link back.
        self->setHistoryLater([cache = &self->cache_] { return cache->history(); });
    } catch (const UnreadableCloudHistoryError &) {
        // Shortened all the same: the link is the caller's to use.
        throw LinkNotStoredError(link, std::current_exception());
    }
    // Where nothing outlives a crash but the file, the link is handed on
    // once the file holds it.
    try {
        co_await std::move(*stored);
    } catch (const UnsavedLinkError &) {
        // In the history all the same, until the store can write it.
        throw LinkNotStoredError(link, std::current_exception());
    }
    co_return link;
}

QCoro::Task<ShortLink> CustomService::updateLink(QString linkID, QString, QStringList tags) {
    // The edit was made on the history as published, which a file taken in
    // may have left behind the cache's: a tag added there meanwhile stays.
    // Taken first: a tag new to the service publishes the cache.
    const QList<ShortLink> published = ShortenerService::history();
    QList<ShortLink> history = cache_.history();
    const auto found = std::find_if(history.cbegin(), history.cend(),
                                    [&linkID](const ShortLink &link) { return link.id() == linkID; });
    if (found == history.cend()) throw GenericError();
    ShortLink changed = *found;
    QList<Tag> edited = resolveTags(tags);
    if (const auto seen = std::find_if(published.cbegin(), published.cend(),
                                       [&linkID](const ShortLink &link) { return link.id() == linkID; });
        seen != published.cend() && seen->tags() != found->tags())
        edited = tagsAfterEdit(found->tags(), seen->tags(), edited);
    changed.setTags(std::move(edited));
    for (ShortLink &link : history)
        if (link.id() == linkID) link = changed;
    storeHistory(std::move(history));
    co_return changed;
}

void CustomService::importHistory(const QList<ShortLink> &links) {
    QList<ShortLink> history = cache_.history();
    QSet<QString> stored;
    for (const ShortLink &link : history) stored.insert(link.shortURLText());
    bool added = false;
    for (const ShortLink &link : links) {
        if (stored.contains(link.shortURLText())) continue;
        stored.insert(link.shortURLText());
        history.append(link);
        added = true;
    }
    if (!added) return;
    std::stable_sort(history.begin(), history.end(),
                     [](const ShortLink &a, const ShortLink &b) { return a.date() > b.date(); });
    storeHistory(std::move(history));
}

Tag CustomService::resolveTag(const QString &name) {
    const QList<Tag> current = cache_.tags();
    for (const Tag &tag : current)
        if (tag.name() == name) return tag;
    Tag created(newUuid(), name);
    QList<Tag> changed = current;
    changed.append(created);
    cache_.setTags(std::move(changed));
    publishStored();
    return created;
}

QList<Tag> CustomService::resolveTags(const QStringList &names) {
    QList<Tag> out;
    for (const QString &name : names) out.append(resolveTag(name));
    return out;
}

void CustomService::storeHistory(QList<ShortLink> history) {
    cache_.setHistory(std::move(history));
    publishStored();
}

void CustomService::publishStored() {
    // The cache holds what is stored after merging with the other machines'
    // writes; publish a list only when it changed.
    if (history() != cache_.history()) setHistory(cache_.history());
    if (tags() != cache_.tags()) setTags(cache_.tags());
}

// CustomServiceIntegration

CustomServiceIntegration::CustomServiceIntegration(platform::CloudStore &store, platform::HttpClient &client,
                                                   platform::Keychain &keychain)
    : store_(store), client_(client), keychain_(keychain) {}

QString CustomServiceIntegration::testDestination() { return QStringLiteral("https://tessaline.example/"); }

QString CustomServiceIntegration::name() const {
    return localized(QStringLiteral("settings.integrations.custom-service"));
}

QCoro::Task<QString> CustomServiceIntegration::testShortening(IntegrationHTTPRequest httpRequest, QString serviceID,
                                                              platform::HttpClient *client) {
    const Domain throwaway(newUuid(), QString(), DomainFeatures(), serviceID, std::nullopt, std::nullopt);
    const CreateLinkRequest request(testDestination(), QString(), throwaway, {});
    const ShortLink link = co_await httpRequest.createLink(request, *client);
    const QString host = httpRequest.endpointURL.host(QUrl::FullyEncoded);
    co_return host.isEmpty() ? link.shortURL().host(QUrl::FullyEncoded) : host;
}

QCoro::Task<IntegrationConfigurationPtr> CustomServiceIntegration::createConfiguration(
    IntegrationHTTPRequest httpRequest) {
    const QString integrationID = id();
    const QString host = co_await testShortening(httpRequest, integrationID, &client_);
    co_return std::make_shared<CustomServiceConfiguration>(QStringLiteral("custom-service-") + host, integrationID,
                                                           host, std::move(httpRequest),
                                                           CustomServiceConfiguration::Storage::keychain);
}

QCoro::Task<IntegrationConfigurationPtr> CustomServiceIntegration::updateConfiguration(
    QString configurationID, IntegrationHTTPRequest httpRequest) {
    const QString integrationID = id();
    // A header or parameter left empty keeps the stored value.
    std::optional<CustomServiceSecrets> kept;
    try {
        if (const auto text = co_await keychain_.get(secretsService, configurationID))
            kept = CustomServiceSecrets::fromText(*text);
    } catch (const platform::KeychainError &) {
        throw CustomServiceSecretsError(CustomServiceSecretsError::Kind::keychain);
    } catch (const CustomServiceSecretsError &) {
    }
    if (kept) {
        for (auto it = httpRequest.headers.begin(); it != httpRequest.headers.end(); ++it)
            if (it.value().isEmpty()) it.value() = kept->headers.value(it.key());
        for (auto it = httpRequest.body.begin(); it != httpRequest.body.end(); ++it)
            if (it.value().isEmpty()) it.value() = kept->body.value(it.key());
    }
    const QString host = co_await testShortening(httpRequest, configurationID, &client_);
    co_return std::make_shared<CustomServiceConfiguration>(configurationID, integrationID, host, std::move(httpRequest),
                                                           CustomServiceConfiguration::Storage::keychain);
}

QCoro::Task<> CustomServiceIntegration::storeValues(QString configurationID, CustomServiceSecrets values) {
    try {
        co_await keychain_.set(secretsService, configurationID, values.toText());
    } catch (const platform::KeychainError &) {
        throw CustomServiceSecretsError(CustomServiceSecretsError::Kind::keychain);
    }
}

QCoro::Task<> CustomServiceIntegration::storeConfigurationData(IntegrationConfigurationPtr configuration) {
    const CustomServiceConfiguration &custom = configurationOf(*configuration);
    co_await storeValues(custom.id(), CustomServiceSecrets::of(custom.httpRequest()));
}

QCoro::Task<IntegrationConfigurationPtr> CustomServiceIntegration::secureConfiguration(
    IntegrationConfigurationPtr configuration) {
    const auto *custom = dynamic_cast<const CustomServiceConfiguration *>(configuration.get());
    if (!custom || !custom->needsSecuring()) co_return IntegrationConfigurationPtr();
    const CustomServiceConfiguration copy = *custom;
    IntegrationHTTPRequest request = copy.httpRequest();
    if (copy.storage() != CustomServiceConfiguration::Storage::clear) {
        try {
            request = co_await resolvedRequest(copy, &keychain_);
        } catch (const CustomServiceSecretsError &error) {
            // Values no one knows any more: nothing to move.
            if (error.kind() == CustomServiceSecretsError::Kind::missing) co_return IntegrationConfigurationPtr();
            throw;
        }
    }
    co_await storeValues(copy.id(), CustomServiceSecrets::of(request));
    co_return std::make_shared<CustomServiceConfiguration>(copy.id(), copy.integrationID(), copy.displayName(),
                                                           std::move(request),
                                                           CustomServiceConfiguration::Storage::keychain);
}

QCoro::Task<std::optional<IntegrationHTTPRequest>> CustomServiceIntegration::storedHTTPRequest(
    IntegrationConfigurationPtr configuration) {
    const auto *custom = dynamic_cast<const CustomServiceConfiguration *>(configuration.get());
    if (!custom) co_return std::nullopt;
    try {
        co_return co_await resolvedRequest(*custom, &keychain_);
    } catch (const CustomServiceSecretsError &) {
        co_return std::nullopt;
    }
}

QCoro::Task<> CustomServiceIntegration::removeConfigurationData(const IntegrationConfiguration &configuration) {
    const QString configurationID = configuration.id();
    co_await keychain_.remove(secretsService, configurationID);
}

QCoro::Task<IntegrationHTTPRequest> CustomServiceIntegration::resolvedRequest(CustomServiceConfiguration configuration,
                                                                              platform::Keychain *keychain) {
    if (configuration.storage() == CustomServiceConfiguration::Storage::clear) co_return configuration.httpRequest();
    if (!keychain) throw CustomServiceSecretsError(CustomServiceSecretsError::Kind::keychain);
    std::optional<QString> text;
    try {
        text = co_await keychain->get(secretsService, configuration.id());
    } catch (const platform::KeychainError &) {
        throw CustomServiceSecretsError(CustomServiceSecretsError::Kind::keychain);
    }
    if (!text) throw CustomServiceSecretsError(CustomServiceSecretsError::Kind::missing);
    CustomServiceSecrets values = CustomServiceSecrets::fromText(*text);
    switch (configuration.storage()) {
    case CustomServiceConfiguration::Storage::keychain:
        if (!values.query) throw CustomServiceSecretsError(CustomServiceSecretsError::Kind::missing);
        co_return values.appliedTo(configuration.httpRequest());
    case CustomServiceConfiguration::Storage::headersAndBodyInKeychain:
        // The query is the one in the settings.
        values.query.reset();
        co_return values.appliedTo(configuration.httpRequest());
    case CustomServiceConfiguration::Storage::namedSecretsInKeychain:
    case CustomServiceConfiguration::Storage::clear: break;
    }
    co_return values.appliedToNamedSecrets(configuration.httpRequest());
}

std::shared_ptr<ShortenerService> CustomServiceIntegration::makeService(const CustomServiceConfiguration &configuration,
                                                                        bool) {
    return std::make_shared<CustomService>(configuration, store_, client_, &keychain_);
}

}  // namespace tessa
