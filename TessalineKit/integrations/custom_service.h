#pragma once

#include "TessalineKit/integrations/integration.h"
#include "TessalineKit/services/shortener_service.h"
#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"

#include <QString>

namespace tessa {

namespace platform {
class CloudStore;
class HttpClient;
}

// A user-defined HTTP shortening service: "custom-service-<endpoint host>"
// with the host as display name. JSON: "id", "integrationID",
// "displayName", "httpRequest", all required.
class CustomServiceConfiguration : public HTTPRequestIntegrationConfiguration {
public:
    CustomServiceConfiguration(QString id, QString integrationID, QString displayName,
                               IntegrationHTTPRequest httpRequest);

    QString id() const override { return id_; }
    QString integrationID() const override { return integrationID_; }
    IntegrationConfigurationMetatype metatype() const override {
        return IntegrationConfigurationMetatype::customService;
    }
    QString displayName() const override { return displayName_; }
    std::optional<QString> resourceName() const override { return std::nullopt; }
    bool isEditable() const override { return true; }
    IntegrationHTTPRequest httpRequest() const override { return httpRequest_; }

    friend bool operator==(const CustomServiceConfiguration &a, const CustomServiceConfiguration &b);

    QJsonValue toJson() const override;
    static CustomServiceConfiguration fromJson(const QJsonValue &value);

private:
    QString id_;
    QString integrationID_;
    QString displayName_;
    IntegrationHTTPRequest httpRequest_;
};

// The shortener service of one HTTP request description (a user-defined or
// preset service). The provider keeps nothing we could read back, so history
// and tags are ours, kept in the cloud store under "<id>-history" and shared
// with the user's other machines: an outside change is published at once,
// and every write merges with what is stored (nothing is removed).
//
// One domain (id and serviceID the configuration's id, named after its
// display name) with custom slugs when the request has a slug key, and tags.
// No analytics; refreshes, reloads and deletion do nothing.
//
// Lives on the application's thread. A change reads the current lists,
// changes and writes them without suspending, so overlapping operations
// lose nothing.
class CustomService : public ShortenerService {
    Q_OBJECT
public:
    // `store` and `client` must outlive the service.
    CustomService(CustomServiceConfiguration configuration, platform::CloudStore &store, platform::HttpClient &client,
                  QObject *parent = nullptr);
    // Over the process's cloud store and HTTP client.
    explicit CustomService(CustomServiceConfiguration configuration, QObject *parent = nullptr);
    ~CustomService() override;

    const CustomServiceConfiguration &configuration() const { return configuration_; }

    QString id() const override { return configuration_.id(); }
    QString name() const override { return configuration_.displayName(); }
    AnalyticsSupport analyticsSupport() const override;

    QCoro::Task<> refreshDomains() override;
    QCoro::Task<> reloadHistory() override;
    QCoro::Task<> reloadTags() override;
    // Local: links whose destination or short address text contains `query`
    // (case-sensitive) and, when tags are given, that carry one of them.
    QCoro::Task<QList<ShortLink>> searchLink(QString query, QList<Tag> tags) override;
    QCoro::Task<ShortLink> createLink(CreateLinkRequest request) override;
    // Changes the tags only; the destination stays. GenericError for an id
    // not in the history.
    QCoro::Task<ShortLink> updateLink(QString linkID, QString destinationURL, QStringList tags) override;
    QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink link, DateInterval interval, TimeUnit unit,
                                                  QList<AnalyticsContentType> contentTypes) override;
    QCoro::Task<> deleteLink(QString linkID) override;

    // Adds links made elsewhere (carried over from the previous generation)
    // to the stored history: a link whose short address is already stored
    // is left out, the others join by date, newest first. Throws
    // UnreadableCloudHistoryError, changing nothing, while the stored value
    // cannot be read.
    void importHistory(const QList<ShortLink> &links);

private:
    static QCoro::Task<ShortLink> shorten(QPointer<CustomService> self, IntegrationHTTPRequest httpRequest,
                                          CreateLinkRequest request, platform::HttpClient *client);
    // The stored tag of that exact name, or a new one (stored at once).
    Tag resolveTag(const QString &name);
    QList<Tag> resolveTags(const QStringList &names);
    void storeHistory(QList<ShortLink> history);
    void publishStored();

    CustomServiceConfiguration configuration_;
    platform::HttpClient &client_;
    UbiquitousShortenerServiceCache cache_;
};

// The integration of user-defined HTTP services. Creating or editing a
// configuration proves the description with one real shortening of the
// product's home page (the link is dropped).
class CustomServiceIntegration : public IntegrationOf<CustomServiceConfiguration> {
public:
    // `store` and `client` must outlive the integration and its services.
    CustomServiceIntegration(platform::CloudStore &store, platform::HttpClient &client);
    // Over the process's cloud store and HTTP client.
    CustomServiceIntegration();

    // The address the test shortening shortens.
    static QString testDestination();

    QString id() const override { return QStringLiteral("custom-service"); }
    QString name() const override;
    IntegrationLogoResource logo() const override { return IntegrationLogoResource::symbol("cloud.circle.fill"); }
    IntegrationConfigurationType configurationType() const override {
        return IntegrationConfigurationType::httpRequest();
    }

    QCoro::Task<IntegrationConfigurationPtr> createConfiguration(IntegrationHTTPRequest httpRequest) override;
    QCoro::Task<IntegrationConfigurationPtr> updateConfiguration(QString id,
                                                                 IntegrationHTTPRequest httpRequest) override;
    using Integration::createConfiguration;
    using Integration::updateConfiguration;

    using IntegrationOf::makeService;
    std::shared_ptr<ShortenerService> makeService(const CustomServiceConfiguration &configuration,
                                                  bool displayUsername) override;

private:
    // The host the configuration is named after.
    static QCoro::Task<QString> testShortening(IntegrationHTTPRequest httpRequest, QString serviceID,
                                               platform::HttpClient *client);

    platform::CloudStore &store_;
    platform::HttpClient &client_;
};

}  // namespace tessa
