#pragma once

#include "platform/http/http_client.h"
#include "platform/keychain/keychain.h"

#include <QJsonValue>
#include <QString>
#include <QCoro/QCoroTask>

#include <optional>

namespace tessa {

// A connected account of the first Tinycc service. Its API key lives only in
// the keychain (service "tinycc", key `tinyccUser`).
struct TinyccConfiguration {
    QString id;  // "tinycc-" + the user name first returned
    QString integrationID = QStringLiteral("tinycc");
    QString tinyccUser;  // as the last account check returned it

    bool operator==(const TinyccConfiguration &) const = default;
    // "id", "integrationID", "tinyccUser", all required.
    QJsonValue toJson() const;
    static TinyccConfiguration fromJson(const QJsonValue &value);
};

// A connected account of the tinycc-dot-com service (keychain service
// "tinycc-dot-com", key `tinyccUser`).
struct TinyccDotComConfiguration {
    QString id;  // "tinycc-dot-com-" + the user name first returned
    QString integrationID = QStringLiteral("tinycc-dot-com");
    QString tinyccUser;

    bool operator==(const TinyccDotComConfiguration &) const = default;
    QJsonValue toJson() const;
    static TinyccDotComConfiguration fromJson(const QJsonValue &value);
};

// What the account checks talk to; the HTTP client defaults to the shared one.
struct TinyccAccountEnvironment {
    platform::Keychain *keychain = nullptr;  // required
    platform::HttpClient *http = nullptr;
};

// The account check of each integration: "GET account" with the user name
// and key as typed (no trimming), then the key stored under the user name
// the service returned. With `editedID` the configuration keeps that id
// (an edit); otherwise the id is built from the returned name. Errors of the
// request or of the keychain write are thrown and nothing is stored or
// returned. Removing the item of an earlier user name is the caller's
// decision (removeTinyccAPIKey).
QCoro::Task<TinyccConfiguration> checkTinyccAccount(QString username, QString apiKey, std::optional<QString> editedID,
                                                    TinyccAccountEnvironment env);
QCoro::Task<TinyccDotComConfiguration> checkTinyccDotComAccount(QString username, QString apiKey,
                                                                std::optional<QString> editedID,
                                                                TinyccAccountEnvironment env);

// The stored key of a configuration; none when there is no item or the
// keychain fails.
QCoro::Task<std::optional<QString>> tinyccAPIKey(platform::Keychain &keychain, TinyccConfiguration configuration);
QCoro::Task<std::optional<QString>> tinyccDotComAPIKey(platform::Keychain &keychain,
                                                       TinyccDotComConfiguration configuration);

}  // namespace tessa
