#pragma once

#include "TessalineKit/integrations/integration_http_request.h"
#include "TessalineKit/model/option_set.h"

#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tessa {

namespace platform {
class Keychain;
}

class ShortenerService;

// The credential fields a credentials integration asks for.
struct IntegrationCredentials : OptionSet<IntegrationCredentials> {
    using OptionSet::OptionSet;
    static const IntegrationCredentials username;
    static const IntegrationCredentials password;
    static const IntegrationCredentials apiKey;
};
inline constexpr IntegrationCredentials IntegrationCredentials::username{1};
inline constexpr IntegrationCredentials IntegrationCredentials::password{2};
inline constexpr IntegrationCredentials IntegrationCredentials::apiKey{4};

// Sign-in on the provider's page, which redirects back to `callbackRoute` on
// the application's URL scheme.
struct IntegrationWebSession {
    // The provider's authorisation page with every query item it needs.
    QUrl url;
    QString callbackRoute;

    friend bool operator==(const IntegrationWebSession &, const IntegrationWebSession &) = default;
};

// How the user sets an integration up. Not persisted.
class IntegrationConfigurationType {
public:
    enum class Kind { webSession, credentials, httpRequest, none };

    static IntegrationConfigurationType webSession(IntegrationWebSession session) {
        return {Kind::webSession, std::move(session), {}};
    }
    static IntegrationConfigurationType credentials(IntegrationCredentials fields) {
        return {Kind::credentials, std::nullopt, fields};
    }
    static IntegrationConfigurationType httpRequest() { return {Kind::httpRequest, std::nullopt, {}}; }
    static IntegrationConfigurationType none() { return {Kind::none, std::nullopt, {}}; }

    Kind kind() const { return kind_; }
    // The payload of webSession; absent for the other kinds.
    const std::optional<IntegrationWebSession> &session() const { return session_; }
    // The payload of credentials; empty for the other kinds.
    IntegrationCredentials credentialFields() const { return credentials_; }

    friend bool operator==(const IntegrationConfigurationType &, const IntegrationConfigurationType &) = default;

private:
    IntegrationConfigurationType(Kind kind, std::optional<IntegrationWebSession> session,
                                 IntegrationCredentials credentials)
        : kind_(kind), session_(std::move(session)), credentials_(credentials) {}

    Kind kind_;
    std::optional<IntegrationWebSession> session_;
    IntegrationCredentials credentials_;
};

// The stored tag of a configuration's concrete type; its JSON form is the
// raw value (the case name), compared exactly.
enum class IntegrationConfigurationMetatype {
    bitly,
    rebrandly,
    tinycc,
    tinyccDotCom,
    customService,
    weibo,
    tinyurl,
    isgd,
    vgd,
};

QString rawValue(IntegrationConfigurationMetatype metatype);
std::optional<IntegrationConfigurationMetatype> integrationConfigurationMetatypeFromRawValue(const QString &raw);
QList<IntegrationConfigurationMetatype> allIntegrationConfigurationMetatypes();
size_t qHash(IntegrationConfigurationMetatype metatype, size_t seed = 0);

namespace json {
template <> struct Coder<IntegrationConfigurationMetatype> {
    static QJsonValue encode(IntegrationConfigurationMetatype v) { return rawValue(v); }
    // Throws JsonError on a text that is not a raw value.
    static IntegrationConfigurationMetatype decode(const QJsonValue &v);
};
}  // namespace json

// An integration's logo: an image of the interface library's assets
// ("icon.<provider>") or a system symbol.
class IntegrationLogoResource {
public:
    enum class Kind { bundle, symbol };

    static IntegrationLogoResource bundle(QString name) { return {Kind::bundle, std::move(name)}; }
    static IntegrationLogoResource symbol(QString systemName) { return {Kind::symbol, std::move(systemName)}; }

    Kind kind() const { return kind_; }
    // The asset name or the symbol's system name.
    const QString &name() const { return name_; }

    friend bool operator==(const IntegrationLogoResource &, const IntegrationLogoResource &) = default;

private:
    IntegrationLogoResource(Kind kind, QString name) : kind_(kind), name_(std::move(name)) {}

    Kind kind_;
    QString name_;
};

// One stored set-up of an integration: a connected account, a user-defined
// HTTP service, a switched-on preset. Immutable values held by shared
// pointer. Each concrete type writes its own JSON form with toJson() and
// reads it with a static fromJson(const QJsonValue &) returning the type
// (throwing json::JsonError); the integration repository nests that form
// beside rawValue(metatype()).
class IntegrationConfiguration {
public:
    virtual ~IntegrationConfiguration();

    // Unique among the stored configurations; the service built from the
    // configuration takes it as its own id.
    virtual QString id() const = 0;
    // The id of the owning integration.
    virtual QString integrationID() const = 0;
    // Constant per concrete type.
    virtual IntegrationConfigurationMetatype metatype() const = 0;
    virtual QString displayName() const = 0;
    // The account shown under the title: the user name of web-session and
    // credentials configurations, absent otherwise.
    virtual std::optional<QString> resourceName() const = 0;
    virtual bool isEditable() const = 0;

    virtual QJsonValue toJson() const = 0;
};

using IntegrationConfigurationPtr = std::shared_ptr<const IntegrationConfiguration>;

// A configuration whose secret lives in the keychain.
class CredentialsIntegrationConfiguration : public IntegrationConfiguration {
public:
    // The stored user name (the same as resourceName()).
    virtual std::optional<QString> username() const = 0;
    virtual std::optional<QString> password() const = 0;

    // Read from the keychain on every call: the item `username()` of the
    // service named by integrationID(). No user name, no item or any
    // keychain failure give nothing, without an error.
    virtual QCoro::Task<std::optional<QString>> apiKey(platform::Keychain &keychain) const;
};

// A configuration that describes an HTTP request to a shortening endpoint.
class HTTPRequestIntegrationConfiguration : public IntegrationConfiguration {
public:
    virtual IntegrationHTTPRequest httpRequest() const = 0;
};

// One supported shortening provider. Each integration provides the
// configuration operations of its configurationType() kind and
// makeService(); the others fail with UnsupportedIntegrationOperationError,
// logged (callers choose the operation by kind, so reaching one is a
// programming error, but not one worth ending the tray application for):
//
//   webSession   createConfiguration(callbackURL)
//   credentials  createConfiguration(username, password, apiKey),
//                updateConfiguration(configuration, username, password, apiKey)
//   none         createConfiguration(username, password, apiKey): the fixed
//                configuration, arguments ignored (callers pass "")
//   httpRequest  createConfiguration(httpRequest),
//                updateConfiguration(id, httpRequest)
//
// The configurations an integration returns and accepts are of its own
// concrete type; IntegrationOf<C> below does the cast once.
class Integration {
public:
    virtual ~Integration();

    // Fixed; the integrationID of its configurations and, for those that keep
    // secrets, the keychain service they use.
    virtual QString id() const = 0;
    virtual QString name() const = 0;
    virtual IntegrationLogoResource logo() const = 0;
    virtual IntegrationConfigurationType configurationType() const = 0;

    // Finishes a web sign-in from the provider's redirect address.
    virtual QCoro::Task<IntegrationConfigurationPtr> createConfiguration(QUrl callbackURL);
    // Checks credentials with the provider and keeps the secret in the
    // keychain; for kind none, the fixed configuration.
    virtual QCoro::Task<IntegrationConfigurationPtr> createConfiguration(QString username, QString password,
                                                                         QString apiKey);
    virtual QCoro::Task<IntegrationConfigurationPtr> updateConfiguration(IntegrationConfigurationPtr configuration,
                                                                         QString username, QString password,
                                                                         QString apiKey);
    // Proves the described service and returns a new configuration.
    virtual QCoro::Task<IntegrationConfigurationPtr> createConfiguration(IntegrationHTTPRequest httpRequest);
    // The same for the configuration `id` being edited; the id is kept.
    virtual QCoro::Task<IntegrationConfigurationPtr> updateConfiguration(QString id,
                                                                         IntegrationHTTPRequest httpRequest);

    // A new service for one configuration of this integration. With
    // `displayUsername` the service shows which account it belongs to.
    virtual std::shared_ptr<ShortenerService> makeService(const IntegrationConfiguration &configuration,
                                                          bool displayUsername) = 0;

    // Deletes what the integration keeps outside the stored configuration
    // (keychain items) once the configuration has been removed. Read the
    // configuration before the first suspension. Does nothing by default.
    virtual QCoro::Task<> removeConfigurationData(const IntegrationConfiguration &configuration);
    // Writes the secrets a created or edited configuration holds (keychain
    // items), once it is stored; the repository puts the stored list back
    // when this throws. Does nothing by default: those integrations write
    // per account while they check it.
    virtual QCoro::Task<> storeConfigurationData(IntegrationConfigurationPtr configuration);
    // What the edit form of a stored configuration shows masked: the API
    // key of a credentials configuration, the values of a request. Nothing
    // when unknown or unreadable; nothing by default.
    virtual QCoro::Task<std::optional<QString>> storedApiKey(IntegrationConfigurationPtr configuration);
    virtual QCoro::Task<std::optional<IntegrationHTTPRequest>> storedHTTPRequest(
        IntegrationConfigurationPtr configuration);
    // For a stored configuration that keeps secrets in the clear (written by
    // an older build or carried over): moves them to the keychain and gives
    // the configuration to store instead; null when there is nothing to move.
    // Null by default.
    virtual QCoro::Task<IntegrationConfigurationPtr> secureConfiguration(IntegrationConfigurationPtr configuration);

protected:
    // Stops the process: an operation of another configuration kind.
    [[noreturn]] static void unsupportedOperation(const char *operation);
};

using IntegrationPtr = std::shared_ptr<Integration>;

// An integration whose configurations are of type C. Implement
// makeService(const C &, bool); a configuration of another type is a
// programming error.
template <typename C> class IntegrationOf : public Integration {
public:
    using Configuration = C;

    std::shared_ptr<ShortenerService> makeService(const IntegrationConfiguration &configuration,
                                                  bool displayUsername) final {
        return makeService(configurationOf(configuration), displayUsername);
    }
    virtual std::shared_ptr<ShortenerService> makeService(const C &configuration, bool displayUsername) = 0;

protected:
    static const C &configurationOf(const IntegrationConfiguration &configuration) {
        const auto *typed = dynamic_cast<const C *>(&configuration);
        if (!typed) unsupportedOperation("configuration of another integration");
        return *typed;
    }
};

// Any integration, for lists of integrations of different types.
class AnyIntegration {
public:
    explicit AnyIntegration(IntegrationPtr integration) : integration_(std::move(integration)) {}

    const IntegrationPtr &integration() const { return integration_; }
    QString id() const { return integration_->id(); }
    QString name() const { return integration_->name(); }
    IntegrationConfigurationType configurationType() const { return integration_->configurationType(); }

private:
    IntegrationPtr integration_;
};

// Any configuration, for lists of configurations of different types.
class AnyIntegrationConfiguration {
public:
    explicit AnyIntegrationConfiguration(IntegrationConfigurationPtr configuration)
        : configuration_(std::move(configuration)) {}

    const IntegrationConfigurationPtr &configuration() const { return configuration_; }
    QString id() const { return configuration_->id(); }
    QString integrationID() const { return configuration_->integrationID(); }
    QString displayName() const { return configuration_->displayName(); }
    std::optional<QString> resourceName() const { return configuration_->resourceName(); }
    bool isEditable() const { return configuration_->isEditable(); }

private:
    IntegrationConfigurationPtr configuration_;
};

}  // namespace tessa
