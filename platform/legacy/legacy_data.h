#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tessa::platform {

// The previous product generation's data, read once to carry it over.
//
// On disk it is a folder (see legacyDataFolder()) of JSON files, one per
// kind; every file is optional and an absent file or folder reads as empty:
//
//   accounts.json   [{"accountType": 0, "identifier": "...", "username": "...",
//                     "accessToken": "...", "password": "..."}, ...]
//                   accountType required (0 Bitly, 3 Rebrandly, 5 Tinycc, other
//                   values are kept but belong to no list below); the four
//                   strings optional (absent or null). A Rebrandly account's
//                   password is its refresh token, a Tinycc account's its API key.
//   services.json   [{"name": "...", "httpMethod": 1, "contentType": 0,
//                     "url": "https://...", "headers": {...}, "body": {...},
//                     "longURLKeyword": "...", "customSuffixKeyword": "..."}, ...]
//                   headers, body and customSuffixKeyword optional; the rest
//                   required. headers/body are kept as given (any JSON values).
//   history.json    [{"shortURL": "...", "longURL": "...",
//                     "date": "2020-06-10T00:00:00Z", "accountIdentifier": "..."}, ...]
//                   date (ISO 8601 with zone) and accountIdentifier optional.
//                   The addresses are kept as text, unparsed.
//   defaults.json   {"selectedService": "...",
//                    "affiliateAccounts": [{"merchant": 0, "isActive": true,
//                        "name": "...", "token": "...", "campaign": "..."}, ...],
//                    "quickShortShortcut": {"carbonKeyCode": 9, "carbonFlags": 768},
//                    "openPopupShortcut": {...}, "toggleAutoShortShortcut": {...},
//                    "launchTessalineHelper": true, ...}
//                   any keys; affiliate name and campaign optional.
//
// A file that is not JSON of the expected shape is reported and read as
// empty; an entry of a list that lacks a required member or has one of the
// wrong type is reported and left out, the others are kept. Reports name
// the file, the entry and the member, never a value: the data holds tokens.

struct LegacyAccount {
    // 0 Bitly, 3 Rebrandly, 5 Tinycc.
    int accountType = 0;
    std::optional<QString> identifier;
    std::optional<QString> username;
    std::optional<QString> accessToken;
    std::optional<QString> password;
};

struct LegacyURLService {
    QString name;
    int httpMethod = 0;
    int contentType = 0;
    QString url;
    std::optional<QJsonObject> headers;
    std::optional<QJsonObject> body;
    QString longURLKeyword;
    std::optional<QString> customSuffixKeyword;
};

struct LegacyAffiliateAccount {
    int merchant = 0;
    bool isActive = false;
    std::optional<QString> name;
    QString token;
    std::optional<QString> campaign;
};

struct LegacyHistoryItem {
    QString shortURL;
    QString longURL;
    std::optional<QDateTime> date;
    std::optional<QString> accountIdentifier;
};

// An archived global shortcut: Carbon key code and modifier flags.
struct LegacyShortcut {
    int carbonKeyCode = 0;
    quint32 carbonFlags = 0;
};

// One thing that could not be read: the file, and where in it.
struct LegacyDataIssue {
    QString file;
    QString message;
};

// The legacy data as the migration reads it.
class LegacyDataSource {
public:
    static constexpr int bitlyAccountType = 0;
    static constexpr int rebrandlyAccountType = 3;
    static constexpr int tinyccAccountType = 5;

    virtual ~LegacyDataSource() = default;

    // Every account, of any type, in stored order.
    virtual QList<LegacyAccount> accounts() const = 0;
    virtual QList<LegacyURLService> customServices() const = 0;
    // In stored order.
    virtual QList<LegacyHistoryItem> historyItems() const = 0;
    // The defaults value under `key` as compact JSON bytes, or absent.
    virtual std::optional<QByteArray> dataForKey(const QString &key) const = 0;
    // Absent also when the value is not a string.
    virtual std::optional<QString> stringForKey(const QString &key) const = 0;
    // Absent also when the value is not a Boolean.
    virtual std::optional<bool> boolForKey(const QString &key) const = 0;
    // The accounts stored under "affiliateAccounts".
    virtual QList<LegacyAffiliateAccount> affiliateAccounts() const = 0;
    // The shortcut archived under `key`; absent when none is or it cannot be read.
    virtual std::optional<LegacyShortcut> archivedShortcut(const QString &key) const = 0;
    // What could not be read (empty for a clean or absent folder).
    virtual QList<LegacyDataIssue> issues() const = 0;

    QList<LegacyAccount> accountsOfType(int accountType) const;
    QList<LegacyAccount> bitlyAccounts() const { return accountsOfType(bitlyAccountType); }
    QList<LegacyAccount> rebrandlyAccounts() const { return accountsOfType(rebrandlyAccountType); }
    QList<LegacyAccount> tinyccAccounts() const { return accountsOfType(tinyccAccountType); }
    // The first account with that identifier.
    std::optional<LegacyAccount> accountWithIdentifier(const QString &identifier) const;
    // The first custom service with exactly that name.
    std::optional<LegacyURLService> customServiceWithName(const QString &name) const;
};

// $TESSALINE_LEGACY_DIR when set and not empty, else
// "<XDG data home>/Tessa Line Legacy".
QString legacyDataFolder();

// Reads the folder once, when first asked: once everything is carried over
// nothing asks, and its files (tokens among them) are left unread.
class FileLegacyDataSource : public LegacyDataSource {
public:
    explicit FileLegacyDataSource(const QString &folder = legacyDataFolder());

    QList<LegacyAccount> accounts() const override { return contents().accounts; }
    QList<LegacyURLService> customServices() const override { return contents().services; }
    QList<LegacyHistoryItem> historyItems() const override { return contents().history; }
    std::optional<QByteArray> dataForKey(const QString &key) const override;
    std::optional<QString> stringForKey(const QString &key) const override;
    std::optional<bool> boolForKey(const QString &key) const override;
    QList<LegacyAffiliateAccount> affiliateAccounts() const override { return contents().affiliateAccounts; }
    std::optional<LegacyShortcut> archivedShortcut(const QString &key) const override;
    QList<LegacyDataIssue> issues() const override { return contents().issues; }

private:
    struct Contents {
        QList<LegacyAccount> accounts;
        QList<LegacyURLService> services;
        QList<LegacyHistoryItem> history;
        QJsonObject defaults;
        QList<LegacyAffiliateAccount> affiliateAccounts;
        QList<LegacyDataIssue> issues;
    };
    const Contents &contents() const;
    static Contents read(const QString &folder);

    QString folder_;
    mutable std::optional<Contents> contents_;
};

// Data set directly, for tests and for a machine without legacy data.
class MemoryLegacyDataSource : public LegacyDataSource {
public:
    QList<LegacyAccount> accountList;
    QList<LegacyURLService> serviceList;
    QList<LegacyHistoryItem> historyList;
    QList<LegacyAffiliateAccount> affiliateAccountList;
    // Values by key: strings, Booleans, shortcuts as
    // {"carbonKeyCode", "carbonFlags"}, anything else JSON can hold.
    QJsonObject defaults;
    QList<LegacyDataIssue> issueList;

    QList<LegacyAccount> accounts() const override { return accountList; }
    QList<LegacyURLService> customServices() const override { return serviceList; }
    QList<LegacyHistoryItem> historyItems() const override { return historyList; }
    std::optional<QByteArray> dataForKey(const QString &key) const override;
    std::optional<QString> stringForKey(const QString &key) const override;
    std::optional<bool> boolForKey(const QString &key) const override;
    QList<LegacyAffiliateAccount> affiliateAccounts() const override { return affiliateAccountList; }
    std::optional<LegacyShortcut> archivedShortcut(const QString &key) const override;
    QList<LegacyDataIssue> issues() const override { return issueList; }
};

}  // namespace tessa::platform
