#include "platform/telemetry/redaction.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace tessa::platform::telemetry {
namespace {

// The words of a property name: split at non-letters and at camel-case steps.
QStringList keyWords(const QString &key) {
    QStringList words;
    QString word;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (!c.isLetterOrNumber()) {
            if (!word.isEmpty()) words << word.toLower();
            word.clear();
            continue;
        }
        if (c.isUpper() && !word.isEmpty() &&
            (word.back().isLower() || (i + 1 < key.size() && key.at(i + 1).isLower()))) {
            words << word.toLower();
            word.clear();
        }
        word += c;
    }
    if (!word.isEmpty()) words << word.toLower();
    return words;
}

const QRegularExpression &addressPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]+)"));
    return pattern;
}

}  // namespace

QUrl redactedUrl(const QUrl &url) {
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

QString redactedText(const QString &text) {
    if (!text.contains(QLatin1String("://"))) return text;
    QString out;
    qsizetype last = 0;
    auto matches = addressPattern().globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        out += text.mid(last, match.capturedStart() - last);
        // Cut the address at its user info, query and fragment without
        // parsing it: a malformed one must not keep its secrets.
        QString address = match.captured();
        const qsizetype schemeEnd = address.indexOf(QLatin1String("://")) + 3;
        qsizetype cut = address.size();
        for (const QChar stop : {u'?', u'#'}) {
            const qsizetype at = address.indexOf(stop, schemeEnd);
            if (at >= 0) cut = std::min(cut, at);
        }
        address.truncate(cut);
        const qsizetype pathStart = address.indexOf(u'/', schemeEnd);
        const qsizetype at = address.lastIndexOf(u'@', pathStart < 0 ? -1 : pathStart);
        if (at >= schemeEnd) address.remove(schemeEnd, at + 1 - schemeEnd);
        out += address;
        last = match.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

bool isSecretKey(const QString &key) {
    // Inside a word too ("accesstoken"); "code" only as a word of its own,
    // or "encoded" would go.
    static const QStringList secretParts = {
        QStringLiteral("token"),         QStringLiteral("secret"), QStringLiteral("password"), QStringLiteral("passwd"),
        QStringLiteral("authorization"), QStringLiteral("apikey"), QStringLiteral("cookie"),
    };
    const QStringList words = keyWords(key);
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (words[i] == QLatin1String("code")) return true;
        for (const QString &secret : secretParts)
            if (words[i].contains(secret)) return true;
        if (words[i] == QLatin1String("api") && i + 1 < words.size() && words[i + 1] == QLatin1String("key"))
            return true;
    }
    return false;
}

QVariant carryableValue(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QUrl:
    case QMetaType::QDateTime:
    case QMetaType::QDate: return value;
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant &item : value.toList()) out << carryableValue(item);
        return out;
    }
    case QMetaType::QVariantMap: {
        QVariantMap out;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) out.insert(it.key(), carryableValue(it.value()));
        return out;
    }
    default: return QVariant();
    }
}

QJsonValue redactedJsonValue(const QVariant &value) {
    const QVariant carried = carryableValue(value);
    switch (carried.typeId()) {
    case QMetaType::Bool: return carried.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return carried.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = carried.toDouble();
        return std::isfinite(number) ? QJsonValue(number) : QJsonValue();
    }
    case QMetaType::QString: return redactedText(carried.toString());
    case QMetaType::QUrl: return redactedUrl(carried.toUrl()).toString();
    case QMetaType::QDateTime: return carried.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    case QMetaType::QDate: return carried.toDate().toString(Qt::ISODate);
    case QMetaType::QVariantList: {
        QJsonArray out;
        for (const QVariant &item : carried.toList()) out.append(redactedJsonValue(item));
        return out;
    }
    case QMetaType::QVariantMap: return redactedJsonObject(carried.toMap());
    default: return QJsonValue();
    }
}

QJsonObject redactedJsonObject(const QVariantMap &properties) {
    QJsonObject out;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        if (isSecretKey(it.key())) continue;
        out.insert(it.key(), redactedJsonValue(it.value()));
    }
    return out;
}

}  // namespace tessa::platform::telemetry
