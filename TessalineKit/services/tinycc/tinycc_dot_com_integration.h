#pragma once

#include "TessalineKit/services/tinycc/tinycc_credentials_integration.h"

namespace tessa {

// Both templates are instantiated once, in tinycc_credentials_integration.cpp.
extern template class TinyccCredentialsConfiguration<TinyccDotComConfiguration>;

// A tinycc-dot-com account as the integration registry holds it: the stored
// TinyccDotComConfiguration behind the configuration interface. Its display
// name is "tinycc.com"; its key is the item `tinyccUser` of keychain service
// "tinycc-dot-com".
class TinyccDotComIntegrationConfiguration final : public TinyccCredentialsConfiguration<TinyccDotComConfiguration> {
public:
    using TinyccCredentialsConfiguration::TinyccCredentialsConfiguration;

    static TinyccDotComIntegrationConfiguration fromJson(const QJsonValue &value);
};

extern template class TinyccCredentialsIntegration<TinyccDotComIntegrationConfiguration>;

// Accounts of the tinycc-dot-com service (id "tinycc-dot-com"), connected
// with a user name and an API key; works as TinyccIntegration does, against
// its own API and keychain service. Its services are TinyccDotComServices.
class TinyccDotComIntegration : public TinyccCredentialsIntegration<TinyccDotComIntegrationConfiguration> {
public:
    using TinyccCredentialsIntegration::TinyccCredentialsIntegration;

    QString id() const override { return QStringLiteral("tinycc-dot-com"); }
    IntegrationLogoResource logo() const override { return IntegrationLogoResource::bundle("icon.tinycc-dot-com"); }
};

}  // namespace tessa
