#pragma once

#include "platform/keychain/keychain.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QCoro/QCoroTask>

#include <optional>

namespace tessa {

// One connected Rebrandly account. `username` keys its tokens and expiry.
struct RebrandlyConfiguration {
    QString id;  // "rebrandly-" + the account's id
    QString integrationID = QStringLiteral("rebrandly");
    QString username;

    QString displayName() const { return QStringLiteral("Rebrandly"); }
    QString resourceName() const { return username; }
    bool isEditable() const { return false; }
    // The stored expiry of the account's access token.
    std::optional<QDateTime> tokenExpiryDate() const;

    friend bool operator==(const RebrandlyConfiguration &, const RebrandlyConfiguration &) = default;

    // Exactly the keys "id", "integrationID", "username".
    QJsonValue toJson() const;
    static RebrandlyConfiguration fromJson(const QJsonValue &value);
};

// The application's registration with Rebrandly, from the settings
// TESSALINE_REBRANDLY_CLIENT_ID and TESSALINE_REBRANDLY_CLIENT_SECRET (empty
// by default). The secret only ever goes into token requests.
struct RebrandlyClientCredentials {
    QString clientID;
    QString clientSecret;
};
RebrandlyClientCredentials rebrandlyClientCredentials();

inline const QString rebrandlyKeychainService = QStringLiteral("rebrandly");
QString rebrandlyAccessTokenKey(const QString &account);
QString rebrandlyRefreshTokenKey(const QString &account);
QString rebrandlyTokenExpiryKey(const QString &account);

// Writes the refresh token, then the access token, then the expiry, so that
// a keychain failure half-way leaves a pair that still refreshes. A keychain
// error is thrown and stops the writes after it.
QCoro::Task<> storeRebrandlyTokens(platform::Keychain &keychain, QString accessToken, QString refreshToken,
                                   QDateTime expiryDate, QString account);

// The stored token, or nothing when absent or the keychain fails.
QCoro::Task<std::optional<QString>> rebrandlyAccessToken(platform::Keychain &keychain, QString account);
QCoro::Task<std::optional<QString>> rebrandlyRefreshToken(platform::Keychain &keychain, QString account);
std::optional<QDateTime> rebrandlyTokenExpiryDate(const QString &account);

// Forgets the account's tokens and expiry; for when its configuration is
// removed. Every item is tried; the first keychain error is then thrown.
QCoro::Task<> removeRebrandlyTokens(platform::Keychain &keychain, QString account);

}  // namespace tessa
