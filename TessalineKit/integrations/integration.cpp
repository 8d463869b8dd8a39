#include "TessalineKit/integrations/integration.h"

#include "TessalineKit/integrations/unsupported_operation_error.h"

#include "TessalineKit/services/shortener_service.h"
#include "platform/keychain/keychain.h"

#include <QHashFunctions>
#include <QtGlobal>

namespace tessa {

namespace {

struct MetatypeName {
    IntegrationConfigurationMetatype metatype;
    const char *raw;
};

constexpr MetatypeName metatypeNames[] = {
    {IntegrationConfigurationMetatype::bitly, "bitly"},
    {IntegrationConfigurationMetatype::rebrandly, "rebrandly"},
    {IntegrationConfigurationMetatype::tinycc, "tinycc"},
    {IntegrationConfigurationMetatype::tinyccDotCom, "tinyccDotCom"},
    {IntegrationConfigurationMetatype::customService, "customService"},
    {IntegrationConfigurationMetatype::weibo, "weibo"},
    {IntegrationConfigurationMetatype::tinyurl, "tinyurl"},
    {IntegrationConfigurationMetatype::isgd, "isgd"},
    {IntegrationConfigurationMetatype::vgd, "vgd"},
};

}  // namespace

QString rawValue(IntegrationConfigurationMetatype metatype) {
    for (const auto &entry : metatypeNames)
        if (entry.metatype == metatype) return QString::fromLatin1(entry.raw);
    Q_UNREACHABLE();
}

std::optional<IntegrationConfigurationMetatype> integrationConfigurationMetatypeFromRawValue(const QString &raw) {
    for (const auto &entry : metatypeNames)
        if (raw == QLatin1String(entry.raw)) return entry.metatype;
    return std::nullopt;
}

QList<IntegrationConfigurationMetatype> allIntegrationConfigurationMetatypes() {
    QList<IntegrationConfigurationMetatype> out;
    for (const auto &entry : metatypeNames) out << entry.metatype;
    return out;
}

size_t qHash(IntegrationConfigurationMetatype metatype, size_t seed) { return ::qHash(rawValue(metatype), seed); }

IntegrationConfigurationMetatype json::Coder<IntegrationConfigurationMetatype>::decode(const QJsonValue &v) {
    const auto metatype = integrationConfigurationMetatypeFromRawValue(json::decode<QString>(v));
    if (!metatype) throw JsonError(QStringLiteral("not a configuration type: \"%1\"").arg(v.toString()));
    return *metatype;
}

IntegrationConfiguration::~IntegrationConfiguration() = default;

QCoro::Task<std::optional<QString>> CredentialsIntegrationConfiguration::apiKey(platform::Keychain &keychain) const {
    const std::optional<QString> user = username();
    if (!user) co_return std::nullopt;
    // Read before suspending: the configuration may be gone on resumption.
    const QString service = integrationID();
    try {
        co_return co_await keychain.get(service, *user);
    } catch (const platform::KeychainError &) {
        co_return std::nullopt;
    }
}

Integration::~Integration() = default;

QCoro::Task<> Integration::removeConfigurationData(const IntegrationConfiguration &) { co_return; }

QCoro::Task<IntegrationConfigurationPtr> Integration::secureConfiguration(IntegrationConfigurationPtr) {
    co_return IntegrationConfigurationPtr();
}

void Integration::unsupportedOperation(const char *operation) {
    qFatal("Fatal error: %s is not offered by this integration", operation);
}

QCoro::Task<IntegrationConfigurationPtr> Integration::createConfiguration(QUrl) {
    return refuseIntegrationOperation(name(), QStringLiteral("createConfiguration(callbackURL)"));
}

QCoro::Task<IntegrationConfigurationPtr> Integration::createConfiguration(QString, QString, QString) {
    return refuseIntegrationOperation(name(), QStringLiteral("createConfiguration(username, password, apiKey)"));
}

QCoro::Task<IntegrationConfigurationPtr> Integration::updateConfiguration(IntegrationConfigurationPtr, QString, QString,
                                                                          QString) {
    return refuseIntegrationOperation(name(),
                                      QStringLiteral("updateConfiguration(configuration, username, password, apiKey)"));
}

QCoro::Task<IntegrationConfigurationPtr> Integration::createConfiguration(IntegrationHTTPRequest) {
    return refuseIntegrationOperation(name(), QStringLiteral("createConfiguration(httpRequest)"));
}

QCoro::Task<IntegrationConfigurationPtr> Integration::updateConfiguration(QString, IntegrationHTTPRequest) {
    return refuseIntegrationOperation(name(), QStringLiteral("updateConfiguration(id, httpRequest)"));
}

QCoro::Task<> Integration::storeConfigurationData(IntegrationConfigurationPtr) { co_return; }

QCoro::Task<std::optional<QString>> Integration::storedApiKey(IntegrationConfigurationPtr) { co_return std::nullopt; }

QCoro::Task<std::optional<IntegrationHTTPRequest>> Integration::storedHTTPRequest(IntegrationConfigurationPtr) {
    co_return std::nullopt;
}

}  // namespace tessa
