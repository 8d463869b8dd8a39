#include "TessalineKit/services/tinycc/tinycc_credentials_integration.h"

#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/tinycc/tinycc_dot_com_integration.h"
#include "TessalineKit/services/tinycc/tinycc_dot_com_service.h"
#include "TessalineKit/services/tinycc/tinycc_integration.h"
#include "TessalineKit/services/tinycc/tinycc_service.h"

#include <exception>

namespace tessa {

namespace {

// What sets the two services apart, by their stored configuration.
template <typename Stored> struct Provider;

template <> struct Provider<TinyccConfiguration> {
    static constexpr auto host = tinyccHost;
    static constexpr auto keychainService = tinyccKeychainService;
    static constexpr auto metatype = IntegrationConfigurationMetatype::tinycc;
    static constexpr auto checkAccount = &checkTinyccAccount;
    static constexpr auto apiKey = &tinyccAPIKey;
    using Service = TinyccService;
};

template <> struct Provider<TinyccDotComConfiguration> {
    static constexpr auto host = tinyccDotComHost;
    static constexpr auto keychainService = tinyccDotComKeychainService;
    static constexpr auto metatype = IntegrationConfigurationMetatype::tinyccDotCom;
    static constexpr auto checkAccount = &checkTinyccDotComAccount;
    static constexpr auto apiKey = &tinyccDotComAPIKey;
    using Service = TinyccDotComService;
};

// The stored configuration type behind an integration's configuration class.
template <typename C> using StoredOf = std::decay_t<decltype(std::declval<const C &>().configuration())>;

template <typename C> QCoro::Task<IntegrationConfigurationPtr> refuse(QString operation) {
    return refuseIntegrationOperation(QString::fromLatin1(Provider<StoredOf<C>>::host), std::move(operation));
}

template <typename C>
QCoro::Task<IntegrationConfigurationPtr> create(QString username, QString apiKey, TinyccAccountEnvironment env) {
    StoredOf<C> configuration = co_await Provider<StoredOf<C>>::checkAccount(username, apiKey, std::nullopt, env);
    co_return std::make_shared<const C>(std::move(configuration));
}

template <typename C>
QCoro::Task<IntegrationConfigurationPtr> update(StoredOf<C> edited, QString username, QString apiKey,
                                                TinyccAccountEnvironment env) {
    using P = Provider<StoredOf<C>>;
    const std::optional<QString> editedID = edited.id;
    StoredOf<C> configuration = co_await P::checkAccount(username, apiKey, editedID, env);
    if (configuration.tinyccUser != edited.tinyccUser) {
        // The key now lives under the new name; the old item would be a
        // forgotten secret. Failing to delete it does not undo the edit.
        try {
            co_await removeTinyccAPIKey(*env.keychain, QString::fromLatin1(P::keychainService), edited.tinyccUser);
        } catch (...) {
            o11y::logError(std::current_exception());
        }
    }
    co_return std::make_shared<const C>(std::move(configuration));
}

}  // namespace

template <typename Stored> IntegrationConfigurationMetatype TinyccCredentialsConfiguration<Stored>::metatype() const {
    return Provider<Stored>::metatype;
}

template <typename Stored> QString TinyccCredentialsConfiguration<Stored>::displayName() const {
    return QString::fromLatin1(Provider<Stored>::host);
}

template <typename Stored>
QCoro::Task<std::optional<QString>> TinyccCredentialsConfiguration<Stored>::apiKey(platform::Keychain &keychain) const {
    return Provider<Stored>::apiKey(keychain, configuration_);
}

template <typename C> QString TinyccCredentialsIntegration<C>::name() const {
    return QString::fromLatin1(Provider<StoredOf<C>>::host);
}

template <typename C> IntegrationConfigurationType TinyccCredentialsIntegration<C>::configurationType() const {
    return IntegrationConfigurationType::credentials(
        IntegrationCredentials::fromList({IntegrationCredentials::username, IntegrationCredentials::apiKey}));
}

template <typename C>
QCoro::Task<IntegrationConfigurationPtr> TinyccCredentialsIntegration<C>::createConfiguration(QString username, QString,
                                                                                              QString apiKey) {
    return create<C>(std::move(username), std::move(apiKey), TinyccAccountEnvironment{&keychain_, &http_});
}

template <typename C>
QCoro::Task<IntegrationConfigurationPtr> TinyccCredentialsIntegration<C>::updateConfiguration(
    IntegrationConfigurationPtr configuration, QString username, QString, QString apiKey) {
    const auto *edited = dynamic_cast<const C *>(configuration.get());
    if (!edited) return refuse<C>(QStringLiteral("editing another integration's configuration"));
    return update<C>(edited->configuration(), std::move(username), std::move(apiKey),
                     TinyccAccountEnvironment{&keychain_, &http_});
}

template <typename C>
std::shared_ptr<ShortenerService> TinyccCredentialsIntegration<C>::makeService(const C &configuration,
                                                                               bool displayUsername) {
    TinyccServiceEnvironment environment;
    environment.keychain = &keychain_;
    environment.http = &http_;
    return std::make_shared<typename Provider<StoredOf<C>>::Service>(configuration.configuration(), displayUsername,
                                                                     environment);
}

template <typename C>
QCoro::Task<> TinyccCredentialsIntegration<C>::removeConfigurationData(const IntegrationConfiguration &configuration) {
    const auto *typed = dynamic_cast<const C *>(&configuration);
    if (!typed) co_return;
    const QString user = typed->configuration().tinyccUser;
    co_await removeTinyccAPIKey(keychain_, QString::fromLatin1(Provider<StoredOf<C>>::keychainService), user);
}

template <typename C>
QCoro::Task<std::optional<QString>> TinyccCredentialsIntegration<C>::storedApiKey(
    IntegrationConfigurationPtr configuration) {
    const auto *typed = dynamic_cast<const C *>(configuration.get());
    if (!typed) co_return std::nullopt;
    co_return co_await typed->apiKey(keychain_);
}

template class TinyccCredentialsConfiguration<TinyccConfiguration>;
template class TinyccCredentialsConfiguration<TinyccDotComConfiguration>;
template class TinyccCredentialsIntegration<TinyccIntegrationConfiguration>;
template class TinyccCredentialsIntegration<TinyccDotComIntegrationConfiguration>;

}  // namespace tessa
