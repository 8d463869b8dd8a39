#include "TessalineKit/services/rebrandly/rebrandly_integration.h"

#include "TessalineKit/integrations/unsupported_operation_error.h"

namespace tessa {

namespace {

[[noreturn]] void unsupported(const char *operation) {
    throw UnsupportedIntegrationOperationError(QStringLiteral("rebrandly"), QString::fromLatin1(operation));
}

}  // namespace

RebrandlyIntegration::RebrandlyIntegration(RebrandlyContext context) : context_(std::move(context)) {}

IntegrationConfigurationType RebrandlyIntegration::configurationType() const {
    if (!session_ || !authorization_.hasPendingAttempt())
        session_ = IntegrationWebSession{authorization_.begin(), rebrandlyCallbackRoute};
    return IntegrationConfigurationType::webSession(*session_);
}

QCoro::Task<IntegrationConfigurationPtr> RebrandlyIntegration::createConfiguration(QUrl callbackURL) {
    // The state is checked before the first suspension; nothing of `this` is
    // used after it.
    RebrandlyConfiguration configuration = co_await completeRebrandlySignIn(
        authorization_, callbackURL.toString(QUrl::FullyEncoded), context_.http, context_.keychain, context_.now);
    co_return std::make_shared<RebrandlyIntegrationConfiguration>(std::move(configuration));
}

QCoro::Task<IntegrationConfigurationPtr> RebrandlyIntegration::createConfiguration(QString, QString, QString) {
    unsupported("createConfiguration(username, password, apiKey)");
    co_return IntegrationConfigurationPtr();
}

QCoro::Task<IntegrationConfigurationPtr> RebrandlyIntegration::updateConfiguration(IntegrationConfigurationPtr,
                                                                                   QString, QString, QString) {
    unsupported("updateConfiguration(configuration, username, password, apiKey)");
    co_return IntegrationConfigurationPtr();
}

QCoro::Task<IntegrationConfigurationPtr> RebrandlyIntegration::createConfiguration(IntegrationHTTPRequest) {
    unsupported("createConfiguration(httpRequest)");
    co_return IntegrationConfigurationPtr();
}

QCoro::Task<IntegrationConfigurationPtr> RebrandlyIntegration::updateConfiguration(QString, IntegrationHTTPRequest) {
    unsupported("updateConfiguration(id, httpRequest)");
    co_return IntegrationConfigurationPtr();
}

std::shared_ptr<ShortenerService> RebrandlyIntegration::makeService(
    const RebrandlyIntegrationConfiguration &configuration, bool displayUsername) {
    return std::make_shared<RebrandlyService>(configuration.value(), displayUsername, context_);
}

QCoro::Task<> RebrandlyIntegration::removeConfigurationData(const IntegrationConfiguration &configuration) {
    const auto *rebrandly = dynamic_cast<const RebrandlyIntegrationConfiguration *>(&configuration);
    if (!rebrandly) co_return;
    platform::Keychain &keychain = context_.keychain;
    co_await removeRebrandlyTokens(keychain, rebrandly->value().username);
}

}  // namespace tessa
