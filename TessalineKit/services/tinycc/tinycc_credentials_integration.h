#pragma once

#include "TessalineKit/integrations/integration.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/services/tinycc/tinycc_configuration.h"
#include "TessalineKit/services/tinycc/tinycc_request.h"

#include "TessalineKit/integrations/unsupported_operation_error.h"

#include <QString>

namespace tessa {

// What the two Tinycc integrations share. `Stored` is TinyccConfiguration or
// TinyccDotComConfiguration; what differs per service (host, keychain
// service, metatype, account check, service type) is looked up from it.
// Instantiated for both in tinycc_credentials_integration.cpp.

// A stored Tinycc account behind the configuration interface. JSON: the
// configuration's own form ("id", "integrationID", "tinyccUser").
template <typename Stored> class TinyccCredentialsConfiguration : public CredentialsIntegrationConfiguration {
public:
    explicit TinyccCredentialsConfiguration(Stored configuration) : configuration_(std::move(configuration)) {}

    const Stored &configuration() const { return configuration_; }

    QString id() const override { return configuration_.id; }
    QString integrationID() const override { return configuration_.integrationID; }
    IntegrationConfigurationMetatype metatype() const override;
    // The service's host.
    QString displayName() const override;
    std::optional<QString> resourceName() const override { return configuration_.tinyccUser; }
    bool isEditable() const override { return true; }
    std::optional<QString> username() const override { return configuration_.tinyccUser; }
    std::optional<QString> password() const override { return std::nullopt; }
    // The item `tinyccUser` of the service's keychain service; none when it
    // is missing or the keychain fails.
    QCoro::Task<std::optional<QString>> apiKey(platform::Keychain &keychain) const override;

    QJsonValue toJson() const override { return configuration_.toJson(); }

private:
    Stored configuration_;
};

// Accounts connected with a user name and an API key. Creating and editing
// check the pair with the service's account call and keep the key in the
// keychain under the user name the service returns; the password is
// ignored. An edit that changes the user name deletes the item under the
// earlier one, and removing a configuration deletes its key
// (removeConfigurationData). `C` is the integration's configuration class.
template <typename C> class TinyccCredentialsIntegration : public IntegrationOf<C> {
public:
    // `keychain` and `http` must outlive the integration and its services.
    TinyccCredentialsIntegration(platform::Keychain &keychain, platform::HttpClient &http)
        : keychain_(keychain), http_(http) {}

    // The service's host.
    QString name() const override;
    IntegrationConfigurationType configurationType() const override;

    QCoro::Task<IntegrationConfigurationPtr> createConfiguration(QString username, QString password,
                                                                 QString apiKey) override;
    // Keeps the edited configuration's id, also when the user name changes;
    // the item under an earlier user name is deleted.
    QCoro::Task<IntegrationConfigurationPtr> updateConfiguration(IntegrationConfigurationPtr configuration,
                                                                 QString username, QString password,
                                                                 QString apiKey) override;
    using Integration::createConfiguration;
    using Integration::updateConfiguration;

    using IntegrationOf<C>::makeService;
    // The service of the configuration; makes no request.
    std::shared_ptr<ShortenerService> makeService(const C &configuration, bool displayUsername) override;

    // Deletes the account's API key; keychain errors are thrown.
    QCoro::Task<> removeConfigurationData(const IntegrationConfiguration &configuration) override;
    // The account's API key, for the edit form.
    QCoro::Task<std::optional<QString>> storedApiKey(IntegrationConfigurationPtr configuration) override;

private:
    platform::Keychain &keychain_;
    platform::HttpClient &http_;
};

}  // namespace tessa
