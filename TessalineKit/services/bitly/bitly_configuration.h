#pragma once

#include <QJsonValue>
#include <QString>

namespace tessa {

// One connected Bitly account as the integration stores it.
struct BitlyConfiguration {
    // "bitly-" followed by the account's login; also the service's id and
    // the key of its cache.
    QString id;
    QString integrationID;  // "bitly"
    // The account's display name (or its login when Bitly gave no name).
    QString username;
    QString organizationID;
    // The group whose links and tags the service handles and where new links go.
    QString groupID;

    static constexpr auto idPrefix = "bitly-";

    // The account's login: the id without its "bitly-" prefix. Unlike the
    // display name it is unique per account, so the access token is kept
    // under it.
    QString login() const;

    friend bool operator==(const BitlyConfiguration &, const BitlyConfiguration &) = default;

    // The keys are the member names; all five are required.
    QJsonValue toJson() const;
    static BitlyConfiguration fromJson(const QJsonValue &value);
};

}  // namespace tessa
