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

// The values of one user-defined request: every header and parameter
// value, and every value of the endpoint's query, since any of them may be
// what the provider checks (an API key header, a "sig" or "hash" parameter,
// "https://api.example/shorten?key=…"). Kept as one keychain item: service
// "custom-service", key the configuration's id, value {"headers": {...},
// "body": {...}, "query": [...]} and, for an endpoint with a password,
// "password". The names stay in the settings file, and the endpoint's
// password as an empty one ("user:@host").
struct CustomServiceSecrets {
    QMap<QString, QString> headers;
    QMap<QString, QString> body;
    // The endpoint query's values in order, as written in the address
    // (percent-encoded); an item without "=" has none. Absent in the items
    // of older builds, whose endpoint kept its query in the settings.
    std::optional<QStringList> query;
    // The endpoint's password ("https://user:password@host/…"),
    // percent-encoded; absent when it has none, and in the items of older
    // builds, whose endpoint kept it in the settings.
    std::optional<QString> password;

    bool isEmpty() const {
        return headers.isEmpty() && body.isEmpty() && (!query || query->isEmpty()) &&
               (!password || password->isEmpty());
    }
    // Every value of `request`, empty values included.
    static CustomServiceSecrets of(const IntegrationHTTPRequest &request);
    // `request` with every value emptied (what the settings file keeps).
    static IntegrationHTTPRequest redacted(IntegrationHTTPRequest request);
    // `request` with these values put back (the query's when they are
    // here). Throws CustomServiceSecretsError (missing) when an entry of
    // `request` has no value here.
    IntegrationHTTPRequest appliedTo(IntegrationHTTPRequest request) const;
    // The same for an item written by older builds, which kept only header
    // values and parameters named like secrets ("key", "token", "secret",
    // "auth", "password"); the other parameters keep the value in `request`.
    IntegrationHTTPRequest appliedToNamedSecrets(IntegrationHTTPRequest request) const;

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
// Where the values are (storage()):
// - keychain: every value is in the keychain item of the id; the JSON keeps
//   the names with empty values, "secretsInKeychain", "valuesInKeychain" and
//   "queryInKeychain" all true. Older builds kept the endpoint's password in
//   the JSON: it stays there until secured (passwordInSettings()).
// - headersAndBodyInKeychain: stored by older builds, without
//   "queryInKeychain": the endpoint's query in the JSON, every other value
//   in the item.
// - namedSecretsInKeychain: stored by older builds, "secretsInKeychain"
//   alone: header values and secret-named parameters in the item, the other
//   parameters and the query in the JSON.
// - clear: every value in the JSON (older builds, or carried over from the
//   previous generation).
// The last three keep working until the repository moves them
// (secureConfiguration()).
//
// httpRequest() holds what is known here: the values themselves after
// creation or editing, empty values after reading the JSON of a secured
// configuration; CustomService fetches them when it shortens.
class CustomServiceConfiguration : public HTTPRequestIntegrationConfiguration {
public:
    enum class Storage { clear, namedSecretsInKeychain, headersAndBodyInKeychain, keychain };

    CustomServiceConfiguration(QString id, QString integrationID, QString displayName,
                               IntegrationHTTPRequest httpRequest, Storage storage = Storage::clear);

    QString id() const override { return id_; }
    QString integrationID() const override { return integrationID_; }
    IntegrationConfigurationMetatype metatype() const override {
        return IntegrationConfigurationMetatype::customService;
    }
    QString displayName() const override { return displayName_; }
    std::optional<QString> resourceName() const override { return std::nullopt; }
    bool isEditable() const override { return true; }
    IntegrationHTTPRequest httpRequest() const override { return httpRequest_; }
    Storage storage() const { return storage_; }
    // Read from settings whose endpoint holds its password (older builds).
    bool passwordInSettings() const { return passwordInSettings_; }
    // Values still to move to the keychain (an older build's or migrated
    // data).
    bool needsSecuring() const;

    friend bool operator==(const CustomServiceConfiguration &a, const CustomServiceConfiguration &b);

    QJsonValue toJson() const override;
    static CustomServiceConfiguration fromJson(const QJsonValue &value);

private:
    QString id_;
    QString integrationID_;
    QString displayName_;
    IntegrationHTTPRequest httpRequest_;
    Storage storage_ = Storage::clear;
    bool passwordInSettings_ = false;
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
    // service. Without a keychain a configuration whose values are in the
    // keychain cannot shorten (CustomServiceSecretsError).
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
    // Throws LinkNotStoredError, with the link, when it was made but the
    // stored history cannot be read.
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
// product's home page (the link is dropped) and writes nothing: the values
// go to the keychain in storeConfigurationData(), once the configuration is
// stored (another service on the same host would otherwise lose its item to
// a refused duplicate). When editing, a header or parameter left empty keeps
// the value stored for it (the form could not read the keychain); the
// endpoint is taken as given, an emptied query value included.
class CustomServiceIntegration : public IntegrationOf<CustomServiceConfiguration> {
public:
    // `store`, `client` and `keychain` must outlive the integration and its
    // services.
    CustomServiceIntegration(platform::CloudStore &store, platform::HttpClient &client, platform::Keychain &keychain);

    // The address the test shortening shortens.
    static QString testDestination();

    QString id() const override { return QStringLiteral("custom-service"); }
    QString name() const override;
    IntegrationLogoResource logo() const override { return IntegrationLogoResource::bundle("icon.custom"); }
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

    // Puts the values of a created or edited configuration in the keychain.
    // Throws CustomServiceSecretsError (keychain).
    QCoro::Task<> storeConfigurationData(IntegrationConfigurationPtr configuration) override;
    // Moves the values a stored configuration keeps outside the keychain
    // into it: the configuration to store instead, or null when there is
    // nothing to move (or an older item is gone, so its values are not
    // known). Throws CustomServiceSecretsError (keychain).
    QCoro::Task<IntegrationConfigurationPtr> secureConfiguration(IntegrationConfigurationPtr configuration) override;
    // The request with its values, for the edit form.
    QCoro::Task<std::optional<IntegrationHTTPRequest>> storedHTTPRequest(
        IntegrationConfigurationPtr configuration) override;
    // Deletes the keychain item of the configuration.
    QCoro::Task<> removeConfigurationData(const IntegrationConfiguration &configuration) override;

    // The request with its secret values, read from the keychain when the
    // configuration keeps them there. Throws CustomServiceSecretsError.
    static QCoro::Task<IntegrationHTTPRequest> resolvedRequest(CustomServiceConfiguration configuration,
                                                               platform::Keychain *keychain);

private:
    QCoro::Task<> storeValues(QString id, CustomServiceSecrets values);

    // The host the configuration is named after.
    static QCoro::Task<QString> testShortening(IntegrationHTTPRequest httpRequest, QString serviceID,
                                               platform::HttpClient *client);

    platform::CloudStore &store_;
    platform::HttpClient &client_;
    platform::Keychain &keychain_;
};

}  // namespace tessa
