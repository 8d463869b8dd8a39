#pragma once

#include "TessalineKit/integrations/integration.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/services/tinycc/tinycc_configuration.h"
#include "TessalineKit/services/tinycc/tinycc_request.h"

#include <QString>

namespace tessa {

// A configuration operation of another kind was called on an integration
// (a caller that did not choose by configurationType()). Thrown, and logged,
// instead of stopping the whole application.
class UnsupportedIntegrationOperationError : public LocalizedError {
public:
    UnsupportedIntegrationOperationError(QString integration, QString operation);
    const QString &integration() const { return integration_; }
    const QString &operation() const { return operation_; }
    QString errorDescription() const override;
    QString localizedDescription() const override { return errorDescription(); }

private:
    QString integration_;
    QString operation_;
};

// A task that fails with UnsupportedIntegrationOperationError (logged) when
// awaited, as a failing supported operation would.
QCoro::Task<IntegrationConfigurationPtr> refuseIntegrationOperation(QString integration, QString operation);

// A Tinycc account as the integration registry holds it: the stored
// TinyccConfiguration behind the configuration interface. JSON: the
// configuration's own form ("id", "integrationID", "tinyccUser").
class TinyccIntegrationConfiguration final : public CredentialsIntegrationConfiguration {
public:
    explicit TinyccIntegrationConfiguration(TinyccConfiguration configuration)
        : configuration_(std::move(configuration)) {}

    const TinyccConfiguration &configuration() const { return configuration_; }

    QString id() const override { return configuration_.id; }
    QString integrationID() const override { return configuration_.integrationID; }
    IntegrationConfigurationMetatype metatype() const override { return IntegrationConfigurationMetatype::tinycc; }
    // The service's host, "tiny.cc".
    QString displayName() const override;
    std::optional<QString> resourceName() const override { return configuration_.tinyccUser; }
    bool isEditable() const override { return true; }
    std::optional<QString> username() const override { return configuration_.tinyccUser; }
    std::optional<QString> password() const override { return std::nullopt; }
    // The item `tinyccUser` of the keychain service "tinycc"; none when it is
    // missing or the keychain fails.
    QCoro::Task<std::optional<QString>> apiKey(platform::Keychain &keychain) const override;

    QJsonValue toJson() const override { return configuration_.toJson(); }
    static TinyccIntegrationConfiguration fromJson(const QJsonValue &value);

private:
    TinyccConfiguration configuration_;
};

// Accounts of the first Tinycc service (id "tinycc"), connected with a user
// name and an API key. Creating and editing check the pair with the
// service's account call and keep the key in the keychain under the user
// name the service returns; the password is ignored. An edit that changes
// the user name deletes the item under the earlier one, and removing a
// configuration deletes its key (removeConfigurationData).
class TinyccIntegration : public IntegrationOf<TinyccIntegrationConfiguration> {
public:
    // `keychain` and `http` must outlive the integration and its services.
    TinyccIntegration(platform::Keychain &keychain, platform::HttpClient &http);

    QString id() const override { return QStringLiteral("tinycc"); }
    QString name() const override;
    IntegrationLogoResource logo() const override { return IntegrationLogoResource::bundle("icon.tinycc"); }
    IntegrationConfigurationType configurationType() const override;

    QCoro::Task<IntegrationConfigurationPtr> createConfiguration(QString username, QString password,
                                                                 QString apiKey) override;
    // Keeps the edited configuration's id, also when the user name changes.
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
    // A TinyccService; makes no request.
    std::shared_ptr<ShortenerService> makeService(const TinyccIntegrationConfiguration &configuration,
                                                  bool displayUsername) override;

    // Deletes the account's API key; keychain errors are thrown.
    QCoro::Task<> removeConfigurationData(const IntegrationConfiguration &configuration) override;

private:
    platform::Keychain &keychain_;
    platform::HttpClient &http_;
};

}  // namespace tessa
