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
// empty (isHistoryReadable() tells the history apart from an empty one); an
// entry of a list that lacks a required member or has one of the wrong type
// is reported and left out, the others are kept. Reports name the file, the
// entry and the member, never a value: the data holds tokens.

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
    // False when the history is there but could not be read: historyItems()
    // is then empty although the history may not be.
    virtual bool isHistoryReadable() const = 0;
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

// Reads each file once, when first asked what it holds: a question about
// the defaults opens only defaults.json, and once everything is carried over
// nothing asks, so the files (tokens among them) are left unread. issues()
// reads them all.
class FileLegacyDataSource : public LegacyDataSource {
public:
    explicit FileLegacyDataSource(const QString &folder = legacyDataFolder());

    QList<LegacyAccount> accounts() const override { return accounts_.get(folder_).value; }
    QList<LegacyURLService> customServices() const override { return services_.get(folder_).value; }
    QList<LegacyHistoryItem> historyItems() const override { return history_.get(folder_).value; }
    bool isHistoryReadable() const override { return history_.get(folder_).readable; }
    std::optional<QByteArray> dataForKey(const QString &key) const override;
    std::optional<QString> stringForKey(const QString &key) const override;
    std::optional<bool> boolForKey(const QString &key) const override;
    QList<LegacyAffiliateAccount> affiliateAccounts() const override {
        return defaults_.get(folder_).value.affiliateAccounts;
    }
    std::optional<LegacyShortcut> archivedShortcut(const QString &key) const override;
    QList<LegacyDataIssue> issues() const override;

private:
    struct Defaults {
        QJsonObject values;
        QList<LegacyAffiliateAccount> affiliateAccounts;
    };
    // What one file gave.
    template <typename T> struct Reading {
        T value;
        bool readable = true;  // false: there, but reported unreadable
        QList<LegacyDataIssue> issues;
    };
    static Reading<QList<LegacyAccount>> readAccounts(const QString &folder);
    static Reading<QList<LegacyURLService>> readServices(const QString &folder);
    static Reading<QList<LegacyHistoryItem>> readHistory(const QString &folder);
    static Reading<Defaults> readDefaults(const QString &folder);

    // One file, read at its first question.
    template <typename T> class File {
    public:
        using Read = Reading<T> (*)(const QString &folder);
        explicit File(Read read) : read_(read) {}
        const Reading<T> &get(const QString &folder) const {
            if (!reading_) reading_ = read_(folder);
            return *reading_;
        }

    private:
        Read read_;
        mutable std::optional<Reading<T>> reading_;
    };

    QString folder_;
    File<QList<LegacyAccount>> accounts_;
    File<QList<LegacyURLService>> services_;
    File<QList<LegacyHistoryItem>> history_;
    File<Defaults> defaults_;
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
    bool historyReadable = true;

    QList<LegacyAccount> accounts() const override { return accountList; }
    QList<LegacyURLService> customServices() const override { return serviceList; }
    QList<LegacyHistoryItem> historyItems() const override { return historyList; }
    bool isHistoryReadable() const override { return historyReadable; }
    std::optional<QByteArray> dataForKey(const QString &key) const override;
    std::optional<QString> stringForKey(const QString &key) const override;
    std::optional<bool> boolForKey(const QString &key) const override;
    QList<LegacyAffiliateAccount> affiliateAccounts() const override { return affiliateAccountList; }
    std::optional<LegacyShortcut> archivedShortcut(const QString &key) const override;
    QList<LegacyDataIssue> issues() const override { return issueList; }
};

}  // namespace tessa::platform
