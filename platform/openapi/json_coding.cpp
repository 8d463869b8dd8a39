#include "platform/openapi/json_coding.h"

#include "platform/openapi/runtime_error.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace tessa::platform::openapi {
namespace {
QString typeName(const QJsonValue &v) {
    switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a Boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}
}  // namespace

JsonReader::JsonReader(QJsonValue value, const DateTranscoder *dates, QString codingPath)
    : value_(std::move(value)), dates_(dates), path_(std::move(codingPath)) {}

void JsonReader::fail(DecodingError::Kind kind, const QString &message) const {
    QString kindText;
    switch (kind) {
    case DecodingError::Kind::KeyNotFound: kindText = QStringLiteral("keyNotFound"); break;
    case DecodingError::Kind::ValueNotFound: kindText = QStringLiteral("valueNotFound"); break;
    case DecodingError::Kind::TypeMismatch: kindText = QStringLiteral("typeMismatch"); break;
    case DecodingError::Kind::DataCorrupted: kindText = QStringLiteral("dataCorrupted"); break;
    }
    throw DecodingError(
        kind,
        QStringLiteral("%1 at '%2': %3").arg(kindText, path_.isEmpty() ? QStringLiteral("<root>") : path_, message));
}

JsonReader JsonReader::child(const QString &key) const {
    const QJsonObject object = asObject();
    const QString childPath = path_.isEmpty() ? key : path_ + QLatin1Char('.') + key;
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        JsonReader(QJsonValue::Undefined, dates_, childPath)
            .fail(DecodingError::Kind::KeyNotFound, QStringLiteral("No value for key '%1'").arg(key));
    if (it->isNull())
        JsonReader(QJsonValue::Null, dates_, childPath)
            .fail(DecodingError::Kind::ValueNotFound, QStringLiteral("Expected a value but found null"));
    return JsonReader(*it, dates_, childPath);
}

std::optional<JsonReader> JsonReader::optionalChild(const QString &key) const {
    const QJsonObject object = asObject();
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull()) return std::nullopt;
    return JsonReader(*it, dates_, path_.isEmpty() ? key : path_ + QLatin1Char('.') + key);
}

std::optional<QString> JsonReader::optionalString(const QString &key) const {
    auto c = optionalChild(key);
    if (!c) return std::nullopt;
    return c->asString();
}

std::optional<double> JsonReader::optionalNumber(const QString &key) const {
    auto c = optionalChild(key);
    if (!c) return std::nullopt;
    return c->asNumber();
}

QString JsonReader::asString() const {
    if (!value_.isString())
        fail(DecodingError::Kind::TypeMismatch, QStringLiteral("Expected a string but found %1").arg(typeName(value_)));
    return value_.toString();
}

double JsonReader::asNumber() const {
    if (!value_.isDouble())
        fail(DecodingError::Kind::TypeMismatch, QStringLiteral("Expected a number but found %1").arg(typeName(value_)));
    return value_.toDouble();
}

bool JsonReader::asBoolean() const {
    if (!value_.isBool())
        fail(DecodingError::Kind::TypeMismatch,
             QStringLiteral("Expected a Boolean but found %1").arg(typeName(value_)));
    return value_.toBool();
}

QDateTime JsonReader::asDate() const {
    const QString text = asString();
    if (!dates_) corrupted(QStringLiteral("No date transcoder"));
    try {
        return dates_->decode(text);
    } catch (const RuntimeError &e) {
        corrupted(e.message());
    }
}

QJsonObject JsonReader::asObject() const {
    if (!value_.isObject())
        fail(DecodingError::Kind::TypeMismatch,
             QStringLiteral("Expected an object but found %1").arg(typeName(value_)));
    return value_.toObject();
}

QJsonArray JsonReader::arrayValue() const {
    if (!value_.isArray())
        fail(DecodingError::Kind::TypeMismatch, QStringLiteral("Expected an array but found %1").arg(typeName(value_)));
    return value_.toArray();
}

QJsonValue parseJson(const QByteArray &bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(
            DecodingError::Kind::DataCorrupted,
            QStringLiteral("dataCorrupted at '<root>': The given data was not valid JSON (%1 at offset %2)")
                .arg(error.errorString())
                .arg(error.offset));
    if (document.isArray()) return document.array();
    return document.object();
}

}  // namespace tessa::platform::openapi
