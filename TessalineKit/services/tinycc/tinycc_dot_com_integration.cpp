#include "TessalineKit/services/tinycc/tinycc_dot_com_integration.h"

#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/tinycc/tinycc_integration.h"
#include "TessalineKit/services/tinycc/tinycc_dot_com_service.h"

#include <exception>

namespace tessa {

namespace {

const QString service = QString::fromLatin1(tinyccDotComKeychainService);

QCoro::Task<IntegrationConfigurationPtr> refuse(QString operation) {
    return refuseIntegrationOperation(QString::fromLatin1(tinyccDotComHost), std::move(operation));
}

QCoro::Task<IntegrationConfigurationPtr> create(QString username, QString apiKey, TinyccAccountEnvironment env) {
    TinyccDotComConfiguration configuration =
        co_await checkTinyccDotComAccount(username, apiKey, std::nullopt, env);
    co_return std::make_shared<const TinyccDotComIntegrationConfiguration>(std::move(configuration));
}

QCoro::Task<IntegrationConfigurationPtr> update(TinyccDotComConfiguration edited, QString username, QString apiKey,
                                                TinyccAccountEnvironment env) {
    const std::optional<QString> editedID = edited.id;
    TinyccDotComConfiguration configuration = co_await checkTinyccDotComAccount(username, apiKey, editedID, env);
    if (configuration.tinyccUser != edited.tinyccUser) {
        // The key now lives under the new name; the old item would be a
        // forgotten secret. Failing to delete it does not undo the edit.
        try {
            co_await removeTinyccAPIKey(*env.keychain, service, edited.tinyccUser);
        } catch (...) {
            o11y::logError(std::current_exception());
        }
    }
    co_return std::make_shared<const TinyccDotComIntegrationConfiguration>(std::move(configuration));
}

}  // namespace

QString TinyccDotComIntegrationConfiguration::displayName() const { return QString::fromLatin1(tinyccDotComHost); }

QCoro::Task<std::optional<QString>> TinyccDotComIntegrationConfiguration::apiKey(
    platform::Keychain &keychain) const {
    return tinyccDotComAPIKey(keychain, configuration_);
}

TinyccDotComIntegrationConfiguration TinyccDotComIntegrationConfiguration::fromJson(const QJsonValue &value) {
    return TinyccDotComIntegrationConfiguration(TinyccDotComConfiguration::fromJson(value));
}

TinyccDotComIntegration::TinyccDotComIntegration(platform::Keychain &keychain, platform::HttpClient &http)
    : keychain_(keychain), http_(http) {}

QString TinyccDotComIntegration::name() const { return QString::fromLatin1(tinyccDotComHost); }

IntegrationConfigurationType TinyccDotComIntegration::configurationType() const {
    return IntegrationConfigurationType::credentials(
        IntegrationCredentials::fromList({IntegrationCredentials::username, IntegrationCredentials::apiKey}));
}

QCoro::Task<IntegrationConfigurationPtr> TinyccDotComIntegration::createConfiguration(QString username, QString,
                                                                                      QString apiKey) {
    return create(std::move(username), std::move(apiKey), TinyccAccountEnvironment{&keychain_, &http_});
}

QCoro::Task<IntegrationConfigurationPtr> TinyccDotComIntegration::updateConfiguration(
    IntegrationConfigurationPtr configuration, QString username, QString, QString apiKey) {
    const auto *edited = dynamic_cast<const TinyccDotComIntegrationConfiguration *>(configuration.get());
    if (!edited) return refuse(QStringLiteral("editing another integration's configuration"));
    return update(edited->configuration(), std::move(username), std::move(apiKey),
                  TinyccAccountEnvironment{&keychain_, &http_});
}

QCoro::Task<IntegrationConfigurationPtr> TinyccDotComIntegration::createConfiguration(QUrl) {
    return refuse(QStringLiteral("a web sign-in"));
}

QCoro::Task<IntegrationConfigurationPtr> TinyccDotComIntegration::createConfiguration(IntegrationHTTPRequest) {
    return refuse(QStringLiteral("an HTTP request description"));
}

QCoro::Task<IntegrationConfigurationPtr> TinyccDotComIntegration::updateConfiguration(QString,
                                                                                      IntegrationHTTPRequest) {
    return refuse(QStringLiteral("an HTTP request description"));
}

std::shared_ptr<ShortenerService> TinyccDotComIntegration::makeService(
    const TinyccDotComIntegrationConfiguration &configuration, bool displayUsername) {
    TinyccServiceEnvironment environment;
    environment.keychain = &keychain_;
    environment.http = &http_;
    return std::make_shared<TinyccDotComService>(configuration.configuration(), displayUsername, environment);
}

QCoro::Task<> TinyccDotComIntegration::removeConfigurationData(const IntegrationConfiguration &configuration) {
    const auto *typed = dynamic_cast<const TinyccDotComIntegrationConfiguration *>(&configuration);
    if (!typed) co_return;
    const QString user = typed->configuration().tinyccUser;
    co_await removeTinyccAPIKey(keychain_, service, user);
}

}  // namespace tessa
