#include "TessalineKit/services/rebrandly/rebrandly_token_store.h"

#include "TessalineKit/json/json.h"
#include "TessalineKit/model/user_default_storage.h"

#include <QStringList>

#include <exception>

namespace tessa {

std::optional<QDateTime> RebrandlyConfiguration::tokenExpiryDate() const { return rebrandlyTokenExpiryDate(username); }

QJsonValue RebrandlyConfiguration::toJson() const {
    return json::Writer()
        .set(QStringLiteral("id"), id)
        .set(QStringLiteral("integrationID"), integrationID)
        .set(QStringLiteral("username"), username);
}

RebrandlyConfiguration RebrandlyConfiguration::fromJson(const QJsonValue &value) {
    const json::Reader reader(value);
    return {reader.required<QString>(QStringLiteral("id")), reader.required<QString>(QStringLiteral("integrationID")),
            reader.required<QString>(QStringLiteral("username"))};
}

RebrandlyClientCredentials rebrandlyClientCredentials() {
    // Built-in defaults: none registered yet.
    static const char *const builtInClientID = "";
    static const char *const builtInClientSecret = "";
    const auto setting = [](const char *variable, const char *fallback) {
        const QByteArray value = qgetenv(variable);
        return value.isEmpty() ? QString::fromUtf8(fallback) : QString::fromUtf8(value);
    };
    return {setting("TESSALINE_REBRANDLY_CLIENT_ID", builtInClientID),
            setting("TESSALINE_REBRANDLY_CLIENT_SECRET", builtInClientSecret)};
}

QString rebrandlyAccessTokenKey(const QString &account) { return account + QStringLiteral("-accessToken"); }
QString rebrandlyRefreshTokenKey(const QString &account) { return account + QStringLiteral("-refreshToken"); }
QString rebrandlyTokenExpiryKey(const QString &account) {
    return QStringLiteral("rebrandly-") + account + QStringLiteral("-tokenExpiryDate");
}

QCoro::Task<> storeRebrandlyTokens(platform::Keychain &keychain, QString accessToken, QString refreshToken,
                                   QDateTime expiryDate, QString account) {
    QString service = rebrandlyKeychainService;
    QString refreshKey = rebrandlyRefreshTokenKey(account);
    co_await keychain.set(service, std::move(refreshKey), std::move(refreshToken));
    QString accessKey = rebrandlyAccessTokenKey(account);
    co_await keychain.set(service, std::move(accessKey), std::move(accessToken));
    UserDefaultStorage<QDateTime>(rebrandlyTokenExpiryKey(account)).setValue(expiryDate);
}

namespace {
QCoro::Task<std::optional<QString>> readQuietly(platform::Keychain &keychain, QString key) {
    try {
        QString service = rebrandlyKeychainService;
        co_return co_await keychain.get(std::move(service), std::move(key));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}
}  // namespace

QCoro::Task<std::optional<QString>> rebrandlyAccessToken(platform::Keychain &keychain, QString account) {
    return readQuietly(keychain, rebrandlyAccessTokenKey(account));
}

QCoro::Task<std::optional<QString>> rebrandlyRefreshToken(platform::Keychain &keychain, QString account) {
    return readQuietly(keychain, rebrandlyRefreshTokenKey(account));
}

std::optional<QDateTime> rebrandlyTokenExpiryDate(const QString &account) {
    return UserDefaultStorage<QDateTime>(rebrandlyTokenExpiryKey(account)).value();
}

QCoro::Task<> removeRebrandlyTokens(platform::Keychain &keychain, QString account) {
    std::exception_ptr firstError;
    const QStringList keys = {rebrandlyAccessTokenKey(account), rebrandlyRefreshTokenKey(account)};
    for (const QString &key : keys) {
        try {
            QString service = rebrandlyKeychainService;
            QString item = key;
            co_await keychain.remove(std::move(service), std::move(item));
        } catch (...) {
            if (!firstError) firstError = std::current_exception();
        }
    }
    sharedDefaults().remove(rebrandlyTokenExpiryKey(account));
    if (firstError) std::rethrow_exception(firstError);
}

}  // namespace tessa
