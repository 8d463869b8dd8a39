#include "TessalineKit/services/tinycc/tinycc_configuration.h"

#include "TessalineKit/json/json.h"
#include "TessalineKit/services/tinycc/tinycc_request.h"
#include "TessalineKit/services/tinycc/tinycc_wire_types.h"

namespace tessa {

namespace {

template <typename C> QJsonValue configurationJson(const C &c) {
    return json::Writer()
        .set(QStringLiteral("id"), c.id)
        .set(QStringLiteral("integrationID"), c.integrationID)
        .set(QStringLiteral("tinyccUser"), c.tinyccUser);
}

template <typename C> C configurationFromJson(const QJsonValue &value) {
    const json::Reader r(value);
    C c;
    c.id = r.required<QString>(QStringLiteral("id"));
    c.integrationID = r.required<QString>(QStringLiteral("integrationID"));
    c.tinyccUser = r.required<QString>(QStringLiteral("tinyccUser"));
    return c;
}

}  // namespace

QJsonValue TinyccConfiguration::toJson() const { return configurationJson(*this); }
TinyccConfiguration TinyccConfiguration::fromJson(const QJsonValue &value) {
    return configurationFromJson<TinyccConfiguration>(value);
}
QJsonValue TinyccDotComConfiguration::toJson() const { return configurationJson(*this); }
TinyccDotComConfiguration TinyccDotComConfiguration::fromJson(const QJsonValue &value) {
    return configurationFromJson<TinyccDotComConfiguration>(value);
}

namespace {

// Both APIs check an account alike: the account call with the key, then the
// key stored under the user name the provider reports.
template <typename Configuration>
QCoro::Task<Configuration> checkAccount(TinyccAPI api, QString keychainService, QString idPrefix, QString username,
                                        QString apiKey, std::optional<QString> editedID, TinyccAccountEnvironment env) {
    const auto reply = co_await tinyccAPIRequest<tinycc_wire::AccountInfoResponse>(
        std::move(api), QStringLiteral("account"), username, apiKey, "GET");
    const QString user = reply.account.username;
    co_await storeTinyccAPIKey(*env.keychain, keychainService, user, apiKey);
    Configuration configuration;
    configuration.id = editedID.value_or(idPrefix + user);
    configuration.tinyccUser = user;
    co_return configuration;
}

}  // namespace

QCoro::Task<TinyccConfiguration> checkTinyccAccount(QString username, QString apiKey, std::optional<QString> editedID,
                                                    TinyccAccountEnvironment env) {
    return checkAccount<TinyccConfiguration>(TinyccAPI::tinycc(env.http), QString::fromLatin1(tinyccKeychainService),
                                             QStringLiteral("tinycc-"), std::move(username), std::move(apiKey),
                                             std::move(editedID), env);
}

QCoro::Task<TinyccDotComConfiguration> checkTinyccDotComAccount(QString username, QString apiKey,
                                                                std::optional<QString> editedID,
                                                                TinyccAccountEnvironment env) {
    return checkAccount<TinyccDotComConfiguration>(
        TinyccAPI::tinyccDotCom(env.http), QString::fromLatin1(tinyccDotComKeychainService),
        QStringLiteral("tinycc-dot-com-"), std::move(username), std::move(apiKey), std::move(editedID), env);
}

QCoro::Task<std::optional<QString>> tinyccAPIKey(platform::Keychain &keychain, TinyccConfiguration configuration) {
    co_return co_await readTinyccAPIKey(keychain, QString::fromLatin1(tinyccKeychainService), configuration.tinyccUser);
}

QCoro::Task<std::optional<QString>> tinyccDotComAPIKey(platform::Keychain &keychain,
                                                       TinyccDotComConfiguration configuration) {
    co_return co_await readTinyccAPIKey(keychain, QString::fromLatin1(tinyccDotComKeychainService),
                                        configuration.tinyccUser);
}

}  // namespace tessa
