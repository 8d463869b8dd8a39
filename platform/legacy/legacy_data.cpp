#include "platform/legacy/legacy_data.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStandardPaths>
#include <QStringList>

#include <cmath>
#include <limits>

namespace tessa::platform {

namespace {

const QString accountsFile = QStringLiteral("accounts.json");
const QString servicesFile = QStringLiteral("services.json");
const QString historyFile = QStringLiteral("history.json");
const QString defaultsFile = QStringLiteral("defaults.json");
const QString affiliateAccountsKey = QStringLiteral("affiliateAccounts");
const QStringList shortcutKeys = {QStringLiteral("quickShortShortcut"), QStringLiteral("openPopupShortcut"),
                                  QStringLiteral("toggleAutoShortShortcut")};
const QStringList stringKeys = {QStringLiteral("selectedService")};
const QStringList boolKeys = {QStringLiteral("launchTessalineHelper")};

// A member that is there but unusable; carries the member's name only.
struct BadMember {
    QString member;
    QString expected;
};

// Reads the members of one entry; throws BadMember. Messages never carry
// a value.
class Entry {
public:
    explicit Entry(const QJsonObject &object) : object_(object) {}

    QString string(const QString &key) const {
        const QJsonValue value = object_.value(key);
        if (!value.isString()) throw BadMember{key, QStringLiteral("a string")};
        return value.toString();
    }
    std::optional<QString> optionalString(const QString &key) const {
        const QJsonValue value = object_.value(key);
        if (value.isUndefined() || value.isNull()) return std::nullopt;
        if (!value.isString()) throw BadMember{key, QStringLiteral("a string")};
        return value.toString();
    }
    qint64 integer(const QString &key) const {
        const QJsonValue value = object_.value(key);
        const double number = value.toDouble(std::numeric_limits<double>::quiet_NaN());
        if (!value.isDouble() || std::trunc(number) != number || std::abs(number) > 9007199254740992.0)
            throw BadMember{key, QStringLiteral("an integer")};
        return static_cast<qint64>(number);
    }
    int int32(const QString &key) const {
        const qint64 number = integer(key);
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            throw BadMember{key, QStringLiteral("an integer")};
        return static_cast<int>(number);
    }
    bool boolean(const QString &key) const {
        const QJsonValue value = object_.value(key);
        if (!value.isBool()) throw BadMember{key, QStringLiteral("a Boolean")};
        return value.toBool();
    }
    std::optional<QJsonObject> optionalObject(const QString &key) const {
        const QJsonValue value = object_.value(key);
        if (value.isUndefined() || value.isNull()) return std::nullopt;
        if (!value.isObject()) throw BadMember{key, QStringLiteral("an object")};
        return value.toObject();
    }
    std::optional<QDateTime> optionalDate(const QString &key) const {
        const std::optional<QString> text = optionalString(key);
        if (!text) return std::nullopt;
        QDateTime date = QDateTime::fromString(*text, Qt::ISODateWithMs);
        // A date without zone would depend on the machine reading it.
        if (!date.isValid() || date.timeSpec() == Qt::LocalTime)
            throw BadMember{key, QStringLiteral("an ISO 8601 date with zone")};
        return date;
    }

private:
    QJsonObject object_;
};

// Reads one file of the folder, noting what it reports.
class Loader {
public:
    Loader(QString folder, QList<LegacyDataIssue> &issues, bool &readable)
        : folder_(std::move(folder)), issues_(issues), readable_(readable) {}

    // The parsed file; absent when the file is missing or unreadable (the
    // latter reported).
    std::optional<QJsonDocument> document(const QString &file) const {
        QFile handle(QDir(folder_).filePath(file));
        if (!handle.exists()) return std::nullopt;
        if (!handle.open(QIODevice::ReadOnly)) {
            reportUnreadable(file, QStringLiteral("cannot be opened: %1").arg(handle.errorString()));
            return std::nullopt;
        }
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(handle.readAll(), &error);
        if (error.error != QJsonParseError::NoError) {
            reportUnreadable(
                file, QStringLiteral("is not JSON (%1 at offset %2)").arg(error.errorString()).arg(error.offset));
            return std::nullopt;
        }
        return document;
    }

    template <typename T, typename Decode> QList<T> list(const QString &file, Decode decode) const {
        const std::optional<QJsonDocument> doc = document(file);
        if (!doc) return {};
        if (!doc->isArray()) {
            reportUnreadable(file, QStringLiteral("does not hold a list"));
            return {};
        }
        return entries<T>(file, QString(), doc->array(), decode);
    }

    // `where` prefixes the entry's position ("affiliateAccounts" -> "affiliateAccounts[2]").
    template <typename T, typename Decode>
    QList<T> entries(const QString &file, const QString &where, const QJsonArray &array, Decode decode) const {
        QList<T> result;
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QString position = QStringLiteral("%1[%2]").arg(where).arg(i);
            if (!array.at(i).isObject()) {
                report(file, QStringLiteral("entry %1 is not an object; skipped").arg(position));
                continue;
            }
            try {
                result.append(decode(Entry(array.at(i).toObject())));
            } catch (const BadMember &bad) {
                report(file, QStringLiteral("entry %1: \"%2\" is missing or not %3; skipped")
                                 .arg(position, bad.member, bad.expected));
            }
        }
        return result;
    }

    void report(const QString &file, const QString &message) const { issues_.append({file, message}); }
    // Nothing of the file could be taken.
    void reportUnreadable(const QString &file, const QString &message) const {
        readable_ = false;
        report(file, message);
    }

private:
    QString folder_;
    QList<LegacyDataIssue> &issues_;
    bool &readable_;
};

LegacyAccount decodeAccount(const Entry &e) {
    return {e.int32(QStringLiteral("accountType")), e.optionalString(QStringLiteral("identifier")),
            e.optionalString(QStringLiteral("username")), e.optionalString(QStringLiteral("accessToken")),
            e.optionalString(QStringLiteral("password"))};
}

LegacyURLService decodeService(const Entry &e) {
    return {e.string(QStringLiteral("name")),
            e.int32(QStringLiteral("httpMethod")),
            e.int32(QStringLiteral("contentType")),
            e.string(QStringLiteral("url")),
            e.optionalObject(QStringLiteral("headers")),
            e.optionalObject(QStringLiteral("body")),
            e.string(QStringLiteral("longURLKeyword")),
            e.optionalString(QStringLiteral("customSuffixKeyword"))};
}

LegacyHistoryItem decodeHistoryItem(const Entry &e) {
    return {e.string(QStringLiteral("shortURL")), e.string(QStringLiteral("longURL")),
            e.optionalDate(QStringLiteral("date")), e.optionalString(QStringLiteral("accountIdentifier"))};
}

LegacyAffiliateAccount decodeAffiliateAccount(const Entry &e) {
    return {e.int32(QStringLiteral("merchant")), e.boolean(QStringLiteral("isActive")),
            e.optionalString(QStringLiteral("name")), e.string(QStringLiteral("token")),
            e.optionalString(QStringLiteral("campaign"))};
}

LegacyShortcut decodeShortcut(const Entry &e) {
    const qint64 flags = e.integer(QStringLiteral("carbonFlags"));
    if (flags < 0 || flags > std::numeric_limits<quint32>::max())
        throw BadMember{QStringLiteral("carbonFlags"), QStringLiteral("an unsigned 32-bit integer")};
    return {e.int32(QStringLiteral("carbonKeyCode")), static_cast<quint32>(flags)};
}

std::optional<QByteArray> valueData(const QJsonObject &defaults, const QString &key) {
    const QJsonValue value = defaults.value(key);
    if (value.isUndefined()) return std::nullopt;
    // Wrapped so that scalars encode too; the caller gets the value alone.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

std::optional<LegacyShortcut> shortcutIn(const QJsonObject &defaults, const QString &key) {
    const QJsonValue value = defaults.value(key);
    if (!value.isObject()) return std::nullopt;
    try {
        return decodeShortcut(Entry(value.toObject()));
    } catch (const BadMember &) {
        return std::nullopt;
    }
}

std::optional<QString> stringIn(const QJsonObject &defaults, const QString &key) {
    const QJsonValue value = defaults.value(key);
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

std::optional<bool> boolIn(const QJsonObject &defaults, const QString &key) {
    const QJsonValue value = defaults.value(key);
    if (!value.isBool()) return std::nullopt;
    return value.toBool();
}

}  // namespace

QList<LegacyAccount> LegacyDataSource::accountsOfType(int accountType) const {
    QList<LegacyAccount> result;
    for (const LegacyAccount &account : accounts())
        if (account.accountType == accountType) result.append(account);
    return result;
}

std::optional<LegacyAccount> LegacyDataSource::accountWithIdentifier(const QString &identifier) const {
    for (const LegacyAccount &account : accounts())
        if (account.identifier == identifier) return account;
    return std::nullopt;
}

std::optional<LegacyURLService> LegacyDataSource::customServiceWithName(const QString &name) const {
    for (const LegacyURLService &service : customServices())
        if (service.name == name) return service;
    return std::nullopt;
}

QString legacyDataFolder() {
    const QString fromEnvironment = qEnvironmentVariable("TESSALINE_LEGACY_DIR");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tessa Line Legacy");
}

// FileLegacyDataSource

FileLegacyDataSource::FileLegacyDataSource(const QString &folder)
    : folder_(folder),
      accounts_(&readAccounts),
      services_(&readServices),
      history_(&readHistory),
      defaults_(&readDefaults) {}

FileLegacyDataSource::Reading<QList<LegacyAccount>> FileLegacyDataSource::readAccounts(const QString &folder) {
    Reading<QList<LegacyAccount>> r;
    r.value = Loader(folder, r.issues, r.readable).list<LegacyAccount>(accountsFile, decodeAccount);
    return r;
}

FileLegacyDataSource::Reading<QList<LegacyURLService>> FileLegacyDataSource::readServices(const QString &folder) {
    Reading<QList<LegacyURLService>> r;
    r.value = Loader(folder, r.issues, r.readable).list<LegacyURLService>(servicesFile, decodeService);
    return r;
}

FileLegacyDataSource::Reading<QList<LegacyHistoryItem>> FileLegacyDataSource::readHistory(const QString &folder) {
    Reading<QList<LegacyHistoryItem>> r;
    r.value = Loader(folder, r.issues, r.readable).list<LegacyHistoryItem>(historyFile, decodeHistoryItem);
    return r;
}

FileLegacyDataSource::Reading<FileLegacyDataSource::Defaults> FileLegacyDataSource::readDefaults(
    const QString &folder) {
    Reading<Defaults> r;
    const Loader loader(folder, r.issues, r.readable);
    const std::optional<QJsonDocument> doc = loader.document(defaultsFile);
    if (!doc) return r;
    if (!doc->isObject()) {
        loader.reportUnreadable(defaultsFile, QStringLiteral("does not hold an object"));
        return r;
    }
    QJsonObject &defaults = r.value.values;
    defaults = doc->object();

    // Keys the migration reads, checked now so that a bad one is reported
    // once and then reads as absent.
    const auto drop = [&](const QString &key, const QString &expected) {
        loader.report(defaultsFile, QStringLiteral("\"%1\" is not %2; ignored").arg(key, expected));
        defaults.remove(key);
    };
    for (const QString &key : stringKeys)
        if (defaults.contains(key) && !defaults.value(key).isString()) drop(key, QStringLiteral("a string"));
    for (const QString &key : boolKeys)
        if (defaults.contains(key) && !defaults.value(key).isBool()) drop(key, QStringLiteral("a Boolean"));
    for (const QString &key : shortcutKeys)
        if (defaults.contains(key) && !shortcutIn(defaults, key)) drop(key, QStringLiteral("a shortcut"));
    if (defaults.contains(affiliateAccountsKey)) {
        const QJsonValue value = defaults.value(affiliateAccountsKey);
        if (value.isArray())
            r.value.affiliateAccounts = loader.entries<LegacyAffiliateAccount>(defaultsFile, affiliateAccountsKey,
                                                                               value.toArray(), decodeAffiliateAccount);
        else
            drop(affiliateAccountsKey, QStringLiteral("a list"));
    }
    return r;
}

QList<LegacyDataIssue> FileLegacyDataSource::issues() const {
    return accounts_.get(folder_).issues + services_.get(folder_).issues + history_.get(folder_).issues +
           defaults_.get(folder_).issues;
}

std::optional<QByteArray> FileLegacyDataSource::dataForKey(const QString &key) const {
    return valueData(defaults_.get(folder_).value.values, key);
}

std::optional<QString> FileLegacyDataSource::stringForKey(const QString &key) const {
    return stringIn(defaults_.get(folder_).value.values, key);
}

std::optional<bool> FileLegacyDataSource::boolForKey(const QString &key) const {
    return boolIn(defaults_.get(folder_).value.values, key);
}

std::optional<LegacyShortcut> FileLegacyDataSource::archivedShortcut(const QString &key) const {
    return shortcutIn(defaults_.get(folder_).value.values, key);
}

// MemoryLegacyDataSource

std::optional<QByteArray> MemoryLegacyDataSource::dataForKey(const QString &key) const {
    return valueData(defaults, key);
}

std::optional<QString> MemoryLegacyDataSource::stringForKey(const QString &key) const {
    return stringIn(defaults, key);
}

std::optional<bool> MemoryLegacyDataSource::boolForKey(const QString &key) const { return boolIn(defaults, key); }

std::optional<LegacyShortcut> MemoryLegacyDataSource::archivedShortcut(const QString &key) const {
    return shortcutIn(defaults, key);
}

}  // namespace tessa::platform
