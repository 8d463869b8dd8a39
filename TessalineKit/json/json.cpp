#include "TessalineKit/json/json.h"

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace tessa::json {
namespace {
// 2001-01-01 00:00:00 UTC in Unix milliseconds.
constexpr qint64 referenceEpochMs = 978307200000LL;

QString describe(const QJsonValue &v) {
    switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a Boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: return QStringLiteral("nothing");
    }
    return QString();
}

JsonError typeError(const char *expected, const QJsonValue &got) {
    return JsonError(QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), describe(got)));
}
}  // namespace

JsonError::JsonError(const QString &message, const QString &path)
    : std::runtime_error((path.isEmpty() ? message : path + QStringLiteral(": ") + message).toStdString()),
      message_(message),
      path_(path) {}

JsonError JsonError::within(const QString &segment) const {
    QString joined = segment;
    if (!path_.isEmpty()) joined += path_.startsWith('[') ? path_ : QStringLiteral(".") + path_;
    return JsonError(message_, joined);
}

QJsonValue encodeReferenceDate(const QDateTime &date) {
    return double(date.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

QDateTime decodeReferenceDate(const QJsonValue &value) {
    if (!value.isDouble()) throw typeError("a number of seconds", value);
    const double seconds = value.toDouble();
    if (!std::isfinite(seconds)) throw JsonError(QStringLiteral("not a finite number"));
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMs + qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

QString Coder<QString>::decode(const QJsonValue &v) {
    if (!v.isString()) throw typeError("a string", v);
    return v.toString();
}

bool Coder<bool>::decode(const QJsonValue &v) {
    if (!v.isBool()) throw typeError("a Boolean", v);
    return v.toBool();
}

qint64 Coder<qint64>::decode(const QJsonValue &v) {
    if (!v.isDouble()) throw typeError("an integer", v);
    const double d = v.toDouble();
    if (d != std::floor(d) || std::fabs(d) > 9007199254740992.0) throw typeError("an integer", v);
    return qint64(d);
}

int Coder<int>::decode(const QJsonValue &v) {
    const qint64 wide = Coder<qint64>::decode(v);
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        throw JsonError(QStringLiteral("integer out of range"));
    return int(wide);
}

double Coder<double>::decode(const QJsonValue &v) {
    if (!v.isDouble()) throw typeError("a number", v);
    return v.toDouble();
}

QUrl Coder<QUrl>::decode(const QJsonValue &v) {
    if (!v.isString()) throw typeError("an address", v);
    const QString text = v.toString();
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid()) throw JsonError(QStringLiteral("not a valid address: \"%1\"").arg(text));
    return url;
}

Reader::Reader(const QJsonValue &value) {
    if (!value.isObject()) throw typeError("an object", value);
    object_ = value.toObject();
}

QJsonValue parse(const QByteArray &bytes) {
    // QJsonDocument reads only containers; wrap to accept scalars too.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + bytes + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw JsonError(QStringLiteral("not valid JSON: %1").arg(error.errorString()));
    return doc.array().at(0);
}

}  // namespace tessa::json
