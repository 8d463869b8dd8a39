#pragma once

#include "TessalineKit/services/tinycc/tinycc_credentials_integration.h"

namespace tessa {

// Both templates are instantiated once, in tinycc_credentials_integration.cpp.
extern template class TinyccCredentialsConfiguration<TinyccConfiguration>;

// A Tinycc account as the integration registry holds it: the stored
// TinyccConfiguration behind the configuration interface. Its display name
// is "tiny.cc"; its key is the item `tinyccUser` of keychain service "tinycc".
class TinyccIntegrationConfiguration final : public TinyccCredentialsConfiguration<TinyccConfiguration> {
public:
    using TinyccCredentialsConfiguration::TinyccCredentialsConfiguration;

    static TinyccIntegrationConfiguration fromJson(const QJsonValue &value);
};

extern template class TinyccCredentialsIntegration<TinyccIntegrationConfiguration>;

// Accounts of the first Tinycc service (id "tinycc"), connected with a user
// name and an API key (see TinyccCredentialsIntegration); its services are
// TinyccServices.
class TinyccIntegration : public TinyccCredentialsIntegration<TinyccIntegrationConfiguration> {
public:
    using TinyccCredentialsIntegration::TinyccCredentialsIntegration;

    QString id() const override { return QStringLiteral("tinycc"); }
    IntegrationLogoResource logo() const override { return IntegrationLogoResource::bundle("icon.tinycc"); }
};

}  // namespace tessa
