#include "TessalineKit/services/rebrandly/rebrandly_integration.h"

namespace tessa {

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
