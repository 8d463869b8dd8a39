#include "TessalineKit/services/tinycc/tinycc_integration.h"

#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/tinycc/tinycc_service.h"

#include <exception>

namespace tessa {

UnsupportedIntegrationOperationError::UnsupportedIntegrationOperationError(QString integration, QString operation)
    : integration_(std::move(integration)), operation_(std::move(operation)) {}

QString UnsupportedIntegrationOperationError::errorDescription() const {
    return QStringLiteral("%1 does not offer %2.").arg(integration_, operation_);
}

QCoro::Task<IntegrationConfigurationPtr> refuseIntegrationOperation(QString integration, QString operation) {
    o11y::logAndThrow(UnsupportedIntegrationOperationError(std::move(integration), std::move(operation)));
    co_return IntegrationConfigurationPtr();
}

namespace {

const QString service = QString::fromLatin1(tinyccKeychainService);

QCoro::Task<IntegrationConfigurationPtr> refuse(QString operation) {
    return refuseIntegrationOperation(QString::fromLatin1(tinyccHost), std::move(operation));
}

QCoro::Task<IntegrationConfigurationPtr> create(QString username, QString apiKey, TinyccAccountEnvironment env) {
    TinyccConfiguration configuration = co_await checkTinyccAccount(username, apiKey, std::nullopt, env);
    co_return std::make_shared<const TinyccIntegrationConfiguration>(std::move(configuration));
}

QCoro::Task<IntegrationConfigurationPtr> update(TinyccConfiguration edited, QString username, QString apiKey,
                                                TinyccAccountEnvironment env) {
    const std::optional<QString> editedID = edited.id;
    TinyccConfiguration configuration = co_await checkTinyccAccount(username, apiKey, editedID, env);
    if (configuration.tinyccUser != edited.tinyccUser) {
        // The key now lives under the new name; the old item would be a
        // forgotten secret. Failing to delete it does not undo the edit.
        try {
            co_await removeTinyccAPIKey(*env.keychain, service, edited.tinyccUser);
        } catch (...) {
            o11y::logError(std::current_exception());
        }
    }
    co_return std::make_shared<const TinyccIntegrationConfiguration>(std::move(configuration));
}

}  // namespace

QString TinyccIntegrationConfiguration::displayName() const { return QString::fromLatin1(tinyccHost); }

QCoro::Task<std::optional<QString>> TinyccIntegrationConfiguration::apiKey(platform::Keychain &keychain) const {
    return tinyccAPIKey(keychain, configuration_);
}

TinyccIntegrationConfiguration TinyccIntegrationConfiguration::fromJson(const QJsonValue &value) {
    return TinyccIntegrationConfiguration(TinyccConfiguration::fromJson(value));
}

TinyccIntegration::TinyccIntegration(platform::Keychain &keychain, platform::HttpClient &http)
    : keychain_(keychain), http_(http) {}

QString TinyccIntegration::name() const { return QString::fromLatin1(tinyccHost); }

IntegrationConfigurationType TinyccIntegration::configurationType() const {
    return IntegrationConfigurationType::credentials(
        IntegrationCredentials::fromList({IntegrationCredentials::username, IntegrationCredentials::apiKey}));
}

QCoro::Task<IntegrationConfigurationPtr> TinyccIntegration::createConfiguration(QString username, QString,
                                                                                QString apiKey) {
    return create(std::move(username), std::move(apiKey), TinyccAccountEnvironment{&keychain_, &http_});
}

QCoro::Task<IntegrationConfigurationPtr> TinyccIntegration::updateConfiguration(
    IntegrationConfigurationPtr configuration, QString username, QString, QString apiKey) {
    const auto *edited = dynamic_cast<const TinyccIntegrationConfiguration *>(configuration.get());
    if (!edited) return refuse(QStringLiteral("editing another integration's configuration"));
    return update(edited->configuration(), std::move(username), std::move(apiKey),
                  TinyccAccountEnvironment{&keychain_, &http_});
}

QCoro::Task<IntegrationConfigurationPtr> TinyccIntegration::createConfiguration(QUrl) {
    return refuse(QStringLiteral("a web sign-in"));
}

QCoro::Task<IntegrationConfigurationPtr> TinyccIntegration::createConfiguration(IntegrationHTTPRequest) {
    return refuse(QStringLiteral("an HTTP request description"));
}

QCoro::Task<IntegrationConfigurationPtr> TinyccIntegration::updateConfiguration(QString, IntegrationHTTPRequest) {
    return refuse(QStringLiteral("an HTTP request description"));
}

std::shared_ptr<ShortenerService> TinyccIntegration::makeService(const TinyccIntegrationConfiguration &configuration,
                                                                 bool displayUsername) {
    TinyccServiceEnvironment environment;
    environment.keychain = &keychain_;
    environment.http = &http_;
    return std::make_shared<TinyccService>(configuration.configuration(), displayUsername, environment);
}

QCoro::Task<> TinyccIntegration::removeConfigurationData(const IntegrationConfiguration &configuration) {
    const auto *typed = dynamic_cast<const TinyccIntegrationConfiguration *>(&configuration);
    if (!typed) co_return;
    const QString user = typed->configuration().tinyccUser;
    co_await removeTinyccAPIKey(keychain_, service, user);
}

}  // namespace tessa
