#pragma once

#include "TessalineKit/integrations/integration.h"
#include "TessalineKit/services/tinycc/tinycc_configuration.h"
#include "TessalineKit/services/tinycc/tinycc_request.h"

#include <QString>

namespace tessa {

// A tinycc-dot-com account as the integration registry holds it: the stored
// TinyccDotComConfiguration behind the configuration interface. JSON: the
// configuration's own form ("id", "integrationID", "tinyccUser").
class TinyccDotComIntegrationConfiguration final : public CredentialsIntegrationConfiguration {
public:
    explicit TinyccDotComIntegrationConfiguration(TinyccDotComConfiguration configuration)
        : configuration_(std::move(configuration)) {}

    const TinyccDotComConfiguration &configuration() const { return configuration_; }

    QString id() const override { return configuration_.id; }
    QString integrationID() const override { return configuration_.integrationID; }
    IntegrationConfigurationMetatype metatype() const override {
        return IntegrationConfigurationMetatype::tinyccDotCom;
    }
    // The service's host, "tinycc.com".
    QString displayName() const override;
    std::optional<QString> resourceName() const override { return configuration_.tinyccUser; }
    bool isEditable() const override { return true; }
    std::optional<QString> username() const override { return configuration_.tinyccUser; }
    std::optional<QString> password() const override { return std::nullopt; }
    // The item `tinyccUser` of the keychain service "tinycc-dot-com"; none
    // when it is missing or the keychain fails.
    QCoro::Task<std::optional<QString>> apiKey(platform::Keychain &keychain) const override;

    QJsonValue toJson() const override { return configuration_.toJson(); }
    static TinyccDotComIntegrationConfiguration fromJson(const QJsonValue &value);

private:
    TinyccDotComConfiguration configuration_;
};

// Accounts of the tinycc-dot-com service (id "tinycc-dot-com"), connected
// with a user name and an API key; works as TinyccIntegration does, against
// its own API and keychain service.
class TinyccDotComIntegration : public IntegrationOf<TinyccDotComIntegrationConfiguration> {
public:
    // `keychain` and `http` must outlive the integration and its services.
    TinyccDotComIntegration(platform::Keychain &keychain, platform::HttpClient &http);

    QString id() const override { return QStringLiteral("tinycc-dot-com"); }
    QString name() const override;
    IntegrationLogoResource logo() const override { return IntegrationLogoResource::bundle("icon.tinycc_com"); }
    IntegrationConfigurationType configurationType() const override;

    QCoro::Task<IntegrationConfigurationPtr> createConfiguration(QString username, QString password,
                                                                 QString apiKey) override;
    // Keeps the edited configuration's id, also when the user name changes;
    // the item under an earlier user name is deleted.
    QCoro::Task<IntegrationConfigurationPtr> updateConfiguration(IntegrationConfigurationPtr configuration,
                                                                 QString username, QString password,
                                                                 QString apiKey) override;
    // Not offered: UnsupportedIntegrationOperationError.
    QCoro::Task<IntegrationConfigurationPtr> createConfiguration(QUrl callbackURL) override;
    QCoro::Task<IntegrationConfigurationPtr> createConfiguration(IntegrationHTTPRequest httpRequest) override;
    QCoro::Task<IntegrationConfigurationPtr> updateConfiguration(QString id,
                                                                 IntegrationHTTPRequest httpRequest) override;
    using Integration::createConfiguration;
    using Integration::updateConfiguration;

    using IntegrationOf::makeService;
    // A TinyccDotComService; makes no request.
    std::shared_ptr<ShortenerService> makeService(const TinyccDotComIntegrationConfiguration &configuration,
                                                  bool displayUsername) override;

    // Deletes the account's API key; keychain errors are thrown.
    QCoro::Task<> removeConfigurationData(const IntegrationConfiguration &configuration) override;

private:
    platform::Keychain &keychain_;
    platform::HttpClient &http_;
};

}  // namespace tessa
