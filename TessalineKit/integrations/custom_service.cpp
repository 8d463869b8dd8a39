#include "TessalineKit/integrations/custom_service.h"

#include "TessalineKit/model/localization.h"
#include "platform/cloud/file_cloud_store.h"
#include "platform/http/http_client.h"

#include <QSet>
#include <QUuid>

#include <algorithm>

namespace tessa {

namespace {

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

}  // namespace

// CustomServiceConfiguration

CustomServiceConfiguration::CustomServiceConfiguration(QString id, QString integrationID, QString displayName,
                                                       IntegrationHTTPRequest httpRequest)
    : id_(std::move(id)),
      integrationID_(std::move(integrationID)),
      displayName_(std::move(displayName)),
      httpRequest_(std::move(httpRequest)) {}

bool operator==(const CustomServiceConfiguration &a, const CustomServiceConfiguration &b) {
    return a.id_ == b.id_ && a.integrationID_ == b.integrationID_ && a.displayName_ == b.displayName_ &&
           a.httpRequest_ == b.httpRequest_;
}

QJsonValue CustomServiceConfiguration::toJson() const {
    return json::Writer()
        .set(QStringLiteral("id"), id_)
        .set(QStringLiteral("integrationID"), integrationID_)
        .set(QStringLiteral("displayName"), displayName_)
        .set(QStringLiteral("httpRequest"), httpRequest_);
}

CustomServiceConfiguration CustomServiceConfiguration::fromJson(const QJsonValue &value) {
    const json::Reader r(value);
    return CustomServiceConfiguration(r.required<QString>(QStringLiteral("id")),
                                      r.required<QString>(QStringLiteral("integrationID")),
                                      r.required<QString>(QStringLiteral("displayName")),
                                      r.required<IntegrationHTTPRequest>(QStringLiteral("httpRequest")));
}

// CustomService

CustomService::CustomService(CustomServiceConfiguration configuration, platform::CloudStore &store,
                             platform::HttpClient &client, QObject *parent)
    : ShortenerService(parent),
      configuration_(std::move(configuration)),
      client_(client),
      cache_(configuration_.id(), store) {
    const DomainFeatures features = configuration_.httpRequest().slugParameterKey.isEmpty()
                                        ? DomainFeatures::tags
                                        : DomainFeatures::fromList({DomainFeatures::customSlug, DomainFeatures::tags});
    setDomains({Domain(configuration_.id(), configuration_.displayName(), features, configuration_.id(), std::nullopt,
                       configuration_.displayName())});
    setHistory(cache_.history());
    setTags(cache_.tags());
    // Links made on the user's other machines show up here at once.
    connect(&cache_, &UbiquitousShortenerServiceCache::reloaded, this, &CustomService::publishStored);
}

CustomService::CustomService(CustomServiceConfiguration configuration, QObject *parent)
    : CustomService(std::move(configuration), platform::FileCloudStore::shared(), platform::NetworkHttpClient::shared(),
                    parent) {}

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
    return shorten(QPointer<CustomService>(this), configuration_.httpRequest(), std::move(request), &client_);
}

QCoro::Task<ShortLink> CustomService::shorten(QPointer<CustomService> self, IntegrationHTTPRequest httpRequest,
                                              CreateLinkRequest request, platform::HttpClient *client) {
    ShortLink link = co_await httpRequest.createLink(request, *client);
    // A service rebuilt meanwhile cannot store it; the link exists all the same.
    if (!self) co_return link;
    link.setTags(self->resolveTags(request.tags()));
    QList<ShortLink> history = self->history();
    history.prepend(link);
    self->storeHistory(std::move(history));
    co_return link;
}

QCoro::Task<ShortLink> CustomService::updateLink(QString linkID, QString, QStringList tags) {
    QList<ShortLink> history = this->history();
    const auto found = std::find_if(history.cbegin(), history.cend(),
                                    [&linkID](const ShortLink &link) { return link.id() == linkID; });
    if (found == history.cend()) throw GenericError();
    ShortLink changed = *found;
    changed.setTags(resolveTags(tags));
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
    const QList<Tag> current = tags();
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

CustomServiceIntegration::CustomServiceIntegration(platform::CloudStore &store, platform::HttpClient &client)
    : store_(store), client_(client) {}

CustomServiceIntegration::CustomServiceIntegration()
    : CustomServiceIntegration(platform::FileCloudStore::shared(), platform::NetworkHttpClient::shared()) {}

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
                                                           host, httpRequest);
}

QCoro::Task<IntegrationConfigurationPtr> CustomServiceIntegration::updateConfiguration(
    QString configurationID, IntegrationHTTPRequest httpRequest) {
    const QString integrationID = id();
    const QString host = co_await testShortening(httpRequest, configurationID, &client_);
    co_return std::make_shared<CustomServiceConfiguration>(configurationID, integrationID, host, httpRequest);
}

std::shared_ptr<ShortenerService> CustomServiceIntegration::makeService(const CustomServiceConfiguration &configuration,
                                                                        bool) {
    return std::make_shared<CustomService>(configuration, store_, client_);
}

}  // namespace tessa
