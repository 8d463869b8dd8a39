#pragma once

#include "TessalineKit/integrations/integration.h"
#include "TessalineKit/services/rebrandly/rebrandly_oauth.h"
#include "TessalineKit/services/rebrandly/rebrandly_service.h"
#include "TessalineKit/services/rebrandly/rebrandly_token_store.h"

#include <optional>

namespace tessa {

// A connected Rebrandly account as the integration registry keeps it. The
// JSON form is RebrandlyConfiguration's.
class RebrandlyIntegrationConfiguration final : public IntegrationConfiguration {
public:
    explicit RebrandlyIntegrationConfiguration(RebrandlyConfiguration value) : value_(std::move(value)) {}

    const RebrandlyConfiguration &value() const { return value_; }

    QString id() const override { return value_.id; }
    QString integrationID() const override { return value_.integrationID; }
    IntegrationConfigurationMetatype metatype() const override { return IntegrationConfigurationMetatype::rebrandly; }
    QString displayName() const override { return value_.displayName(); }
    std::optional<QString> resourceName() const override { return value_.resourceName(); }
    bool isEditable() const override { return value_.isEditable(); }

    QJsonValue toJson() const override { return value_.toJson(); }
    static RebrandlyIntegrationConfiguration fromJson(const QJsonValue &value) {
        return RebrandlyIntegrationConfiguration(RebrandlyConfiguration::fromJson(value));
    }

private:
    RebrandlyConfiguration value_;
};

// Connects Rebrandly accounts by OAuth. The web session (and the state in its
// address) is made on the first read of configurationType() and kept until a
// callback carrying that state spends it, so the screen that opened it can
// finish the sign-in; the next read starts a new attempt.
class RebrandlyIntegration final : public IntegrationOf<RebrandlyIntegrationConfiguration> {
public:
    // The context's objects must outlive the integration and its services.
    explicit RebrandlyIntegration(RebrandlyContext context);

    QString id() const override { return QStringLiteral("rebrandly"); }
    QString name() const override { return QStringLiteral("Rebrandly"); }
    IntegrationLogoResource logo() const override {
        return IntegrationLogoResource::bundle(QStringLiteral("icon.rebrandly"));
    }
    IntegrationConfigurationType configurationType() const override;

    QCoro::Task<IntegrationConfigurationPtr> createConfiguration(QUrl callbackURL) override;
    using Integration::createConfiguration;
    using Integration::updateConfiguration;

    std::shared_ptr<ShortenerService> makeService(const RebrandlyIntegrationConfiguration &configuration,
                                                  bool displayUsername) override;
    using IntegrationOf::makeService;

    // Deletes the account's tokens and their expiry date.
    QCoro::Task<> removeConfigurationData(const IntegrationConfiguration &configuration) override;

private:
    RebrandlyContext context_;
    mutable RebrandlyAuthorization authorization_;
    mutable std::optional<IntegrationWebSession> session_;
};

}  // namespace tessa
