#pragma once

#include "TessalineKit/integrations/integration.h"
#include "TessalineKit/services/shortener_service.h"
#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"

#include <QString>

namespace tessa {

namespace platform {
class CloudStore;
class HttpClient;
class Keychain;
}  // namespace platform

// Which values of a user-defined request are secrets, kept in the keychain
// and not in the shared settings file: every header value (Authorization,
// API key headers, cookies), and the value of a body or query parameter
// whose name contains "key", "token", "secret", "auth" or "password" in any
// case. The names stay in the settings file.
bool isSecretRequestHeader(const QString &name);
bool isSecretRequestParameter(const QString &name);

// The secret values of one request. Kept as one keychain item: service
// "custom-service", key the configuration's id, value {"headers": {...},
// "body": {...}}.
struct CustomServiceSecrets {
    QMap<QString, QString> headers;
    QMap<QString, QString> body;

    bool isEmpty() const { return headers.isEmpty() && body.isEmpty(); }
    // The secret entries of `request`, empty values included.
    static CustomServiceSecrets of(const IntegrationHTTPRequest &request);
    // `request` with every secret value emptied (what the settings file keeps).
    static IntegrationHTTPRequest redacted(IntegrationHTTPRequest request);
    // `request` with these values put back. Throws CustomServiceSecretsError
    // (missing) when a secret entry of `request` has no value here.
    IntegrationHTTPRequest appliedTo(IntegrationHTTPRequest request) const;

    QString toText() const;
    // Throws CustomServiceSecretsError (missing) on a broken item.
    static CustomServiceSecrets fromText(const QString &text);

    friend bool operator==(const CustomServiceSecrets &, const CustomServiceSecrets &) = default;
};

// The keychain could not keep or give back a user-defined service's secret
// values, or they are not there any more. Nothing is sent and nothing stored
// without them.
class CustomServiceSecretsError : public LocalizedError {
public:
    enum class Kind { keychain, missing };
    explicit CustomServiceSecretsError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    QString errorDescription() const override;

private:
    Kind kind_;
};

// A user-defined HTTP shortening service: "custom-service-<endpoint host>"
// with the host as display name. JSON: "id", "integrationID",
// "displayName", "httpRequest", all required.
//
// With `secretsInKeychain` the secret values (isSecretRequestHeader/
// Parameter) are in the keychain item of the id: the JSON keeps their names
// with empty values and adds "secretsInKeychain": true (older builds ignore
// it and still read the rest). Without it (stored by older builds, carried
// over from the previous generation) the values are in the JSON in the
// clear until the repository moves them (secureConfiguration()).
//
// httpRequest() holds what is known here: the values themselves after
// creation or editing, empty values after reading the JSON of a secured
// configuration; CustomService fetches them when it shortens.
class CustomServiceConfiguration : public HTTPRequestIntegrationConfiguration {
public:
    CustomServiceConfiguration(QString id, QString integrationID, QString displayName,
                               IntegrationHTTPRequest httpRequest, bool secretsInKeychain = false);

    QString id() const override { return id_; }
    QString integrationID() const override { return integrationID_; }
    IntegrationConfigurationMetatype metatype() const override {
        return IntegrationConfigurationMetatype::customService;
    }
    QString displayName() const override { return displayName_; }
    std::optional<QString> resourceName() const override { return std::nullopt; }
    bool isEditable() const override { return true; }
    IntegrationHTTPRequest httpRequest() const override { return httpRequest_; }
    bool secretsInKeychain() const { return secretsInKeychain_; }
    // Secret values stored in the clear (an older build's or migrated data).
    bool hasClearSecrets() const;

    friend bool operator==(const CustomServiceConfiguration &a, const CustomServiceConfiguration &b);

    QJsonValue toJson() const override;
    static CustomServiceConfiguration fromJson(const QJsonValue &value);

private:
    QString id_;
    QString integrationID_;
    QString displayName_;
    IntegrationHTTPRequest httpRequest_;
    bool secretsInKeychain_ = false;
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
    // `store`, `client` and `keychain` (when given) must outlive the
    // service. Without a keychain a configuration with secretsInKeychain()
    // cannot shorten (CustomServiceSecretsError).
    CustomService(CustomServiceConfiguration configuration, platform::CloudStore &store, platform::HttpClient &client,
                  platform::Keychain *keychain = nullptr, QObject *parent = nullptr);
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
    static QCoro::Task<ShortLink> shorten(QPointer<CustomService> self, CustomServiceConfiguration configuration,
                                          CreateLinkRequest request, platform::HttpClient *client,
                                          platform::Keychain *keychain);
    // The stored tag of that exact name, or a new one (stored at once).
    Tag resolveTag(const QString &name);
    QList<Tag> resolveTags(const QStringList &names);
    void storeHistory(QList<ShortLink> history);
    void publishStored();

    CustomServiceConfiguration configuration_;
    platform::HttpClient &client_;
    platform::Keychain *keychain_;
    UbiquitousShortenerServiceCache cache_;
};

// The integration of user-defined HTTP services. Creating or editing a
// configuration proves the description with one real shortening of the
// product's home page (the link is dropped), then puts its secret values in
// the keychain (CustomServiceSecretsError when that fails: nothing is
// returned to store). When editing, a secret entry left empty keeps the
// value stored for it, since the edit form is filled from the settings file.
class CustomServiceIntegration : public IntegrationOf<CustomServiceConfiguration> {
public:
    // `store`, `client` and `keychain` must outlive the integration and its
    // services.
    CustomServiceIntegration(platform::CloudStore &store, platform::HttpClient &client, platform::Keychain &keychain);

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

    // Moves the clear secret values of a stored configuration to the
    // keychain: the configuration to store instead, or null when there is
    // nothing to move. Throws CustomServiceSecretsError (keychain).
    QCoro::Task<IntegrationConfigurationPtr> secureConfiguration(IntegrationConfigurationPtr configuration) override;
    // Deletes the keychain item of the configuration.
    QCoro::Task<> removeConfigurationData(const IntegrationConfiguration &configuration) override;

    // The request with its secret values, read from the keychain when the
    // configuration keeps them there. Throws CustomServiceSecretsError.
    static QCoro::Task<IntegrationHTTPRequest> resolvedRequest(CustomServiceConfiguration configuration,
                                                               platform::Keychain *keychain);

private:
    QCoro::Task<IntegrationConfigurationPtr> stored(QString id, QString displayName, IntegrationHTTPRequest request);

    // The host the configuration is named after.
    static QCoro::Task<QString> testShortening(IntegrationHTTPRequest httpRequest, QString serviceID,
                                               platform::HttpClient *client);

    platform::CloudStore &store_;
    platform::HttpClient &client_;
    platform::Keychain &keychain_;
};

}  // namespace tessa
