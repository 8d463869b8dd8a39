#pragma once

#include "TessalineKit/integrations/integration.h"
#include "TessalineKit/services/bitly/bitly_configuration.h"

#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <optional>

namespace tessa::platform {
class HttpClient;
class Keychain;
}  // namespace tessa::platform

namespace tessa {

inline const QString bitlyRedirectURI = QStringLiteral("tessa-line://bitly/");
inline const QString bitlyCallbackRoute = QStringLiteral("bitly");

// The application's registration with Bitly, from the settings
// TESSALINE_BITLY_CLIENT_ID and TESSALINE_BITLY_CLIENT_SECRET (empty by
// default). The secret only ever goes into the token request.
struct BitlyClientCredentials {
    QString clientID;
    QString clientSecret;
};
BitlyClientCredentials bitlyClientCredentials();

// Bitly's OAuth addresses; TESSALINE_BITLY_OAUTH_URL points both at another
// host (tests).
QUrl bitlyAuthorizationAddress();
QUrl bitlyTokenAddress();

// A connected Bitly account as the integration registry keeps it. The JSON
// form is BitlyConfiguration's.
class BitlyIntegrationConfiguration final : public IntegrationConfiguration {
public:
    explicit BitlyIntegrationConfiguration(BitlyConfiguration value) : value_(std::move(value)) {}

    const BitlyConfiguration &value() const { return value_; }

    QString id() const override { return value_.id; }
    QString integrationID() const override { return value_.integrationID; }
    IntegrationConfigurationMetatype metatype() const override { return IntegrationConfigurationMetatype::bitly; }
    // Bitly's short domain, the integration's name.
    QString displayName() const override;
    std::optional<QString> resourceName() const override { return value_.username; }
    bool isEditable() const override { return false; }

    QJsonValue toJson() const override { return value_.toJson(); }
    static BitlyIntegrationConfiguration fromJson(const QJsonValue &value) {
        return BitlyIntegrationConfiguration(BitlyConfiguration::fromJson(value));
    }

private:
    BitlyConfiguration value_;
};

// Connects Bitly accounts by OAuth. Each sign-in attempt carries a random
// state in the authorisation address; only a callback with the state of the
// attempt in progress is taken, once. The access token is kept in the
// keychain (service "bitly") under the account's login.
class BitlyIntegration final : public IntegrationOf<BitlyIntegrationConfiguration> {
public:
    static constexpr auto logCategory = "bitly-integration";

    // `keychain` must outlive the integration and its services; `http`
    // defaults to the shared client.
    explicit BitlyIntegration(platform::Keychain &keychain, platform::HttpClient *http = nullptr);

    QString id() const override { return QStringLiteral("bitly"); }
    QString name() const override;
    IntegrationLogoResource logo() const override {
        return IntegrationLogoResource::bundle(QStringLiteral("icon.bitly"));
    }
    // The authorisation address of the attempt in progress, or of a new one
    // when the last was spent by a callback.
    IntegrationConfigurationType configurationType() const override;

    // Checks the state, trades the code for a token and looks the account up.
    QCoro::Task<IntegrationConfigurationPtr> createConfiguration(QUrl callbackURL) override;
    using Integration::createConfiguration;
    using Integration::updateConfiguration;

    std::shared_ptr<ShortenerService> makeService(const BitlyIntegrationConfiguration &configuration,
                                                  bool displayUsername) override;
    using IntegrationOf::makeService;

    // Deletes the account's access token.
    QCoro::Task<> removeConfigurationData(const IntegrationConfiguration &configuration) override;

    // The configuration of the account that `accessToken` belongs to, whose
    // login is `login`: the account's default group and its organisation, or
    // without a default, the first group of the first organisation. Stores
    // the token under the login. Failures are logged and thrown as
    // GenericError (a token already stored stays).
    static QCoro::Task<BitlyConfiguration> makeConfiguration(QString accessToken, QString login,
                                                             platform::Keychain &keychain,
                                                             platform::HttpClient *http = nullptr);

private:
    platform::Keychain &keychain_;
    platform::HttpClient *http_;
    // The state of the attempt in progress.
    mutable std::optional<QString> state_;
};

}  // namespace tessa
