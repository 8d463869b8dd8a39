#pragma once

#include "platform/openapi/date_transcoder.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>
#include <type_traits>

namespace tessa::platform::openapi {

// A body that does not decode as its schema. The text names the kind of
// failure and the key path.
class DecodingError : public std::runtime_error {
public:
    enum class Kind { KeyNotFound, ValueNotFound, TypeMismatch, DataCorrupted };
    DecodingError(Kind kind, const QString &message) : std::runtime_error(message.toStdString()), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Strict reading of one JSON value under the wire coding rules: a required key
// that is missing, null or of the wrong type fails; a missing or null optional
// key reads as absent; undeclared keys are ignored. Schemas read themselves
// with `static T fromJson(const JsonReader &)`.
class JsonReader {
public:
    JsonReader(QJsonValue value, const DateTranscoder *dates, QString codingPath = {});

    const QJsonValue &value() const { return value_; }
    const QString &codingPath() const { return path_; }
    const DateTranscoder *dates() const { return dates_; }

    // The value under `key` of this object; throws when missing or null.
    JsonReader child(const QString &key) const;
    // Absent when missing or null.
    std::optional<JsonReader> optionalChild(const QString &key) const;

    QString string(const QString &key) const { return child(key).asString(); }
    double number(const QString &key) const { return child(key).asNumber(); }
    bool boolean(const QString &key) const { return child(key).asBoolean(); }
    QDateTime date(const QString &key) const { return child(key).asDate(); }
    std::optional<QString> optionalString(const QString &key) const;
    std::optional<double> optionalNumber(const QString &key) const;

    template <typename T> T decode(const QString &key) const { return read<T>(child(key)); }
    template <typename T> std::optional<T> optionalDecode(const QString &key) const {
        auto c = optionalChild(key);
        if (!c) return std::nullopt;
        return read<T>(*c);
    }
    template <typename T> QList<T> array(const QString &key) const { return child(key).template asArray<T>(); }
    template <typename T> std::optional<QList<T>> optionalArray(const QString &key) const {
        auto c = optionalChild(key);
        if (!c) return std::nullopt;
        return c->template asArray<T>();
    }

    QString asString() const;
    double asNumber() const;
    bool asBoolean() const;
    QDateTime asDate() const;
    QJsonObject asObject() const;
    template <typename T> QList<T> asArray() const {
        const QJsonArray elements = arrayValue();
        QList<T> out;
        out.reserve(elements.size());
        for (qsizetype i = 0; i < elements.size(); ++i) {
            const JsonReader element(elements.at(i), dates_, path_ + QStringLiteral("[%1]").arg(i));
            if (element.value_.isNull() || element.value_.isUndefined())
                element.fail(DecodingError::Kind::ValueNotFound, QStringLiteral("Expected a value but found null"));
            out.append(read<T>(element));
        }
        return out;
    }

    [[noreturn]] void fail(DecodingError::Kind kind, const QString &message) const;
    // A value of the right JSON type that is not one the schema allows.
    [[noreturn]] void corrupted(const QString &message) const { fail(DecodingError::Kind::DataCorrupted, message); }

private:
    template <typename T> static T read(const JsonReader &reader) {
        if constexpr (std::is_same_v<T, QString>)
            return reader.asString();
        else if constexpr (std::is_same_v<T, double>)
            return reader.asNumber();
        else if constexpr (std::is_same_v<T, bool>)
            return reader.asBoolean();
        else if constexpr (std::is_same_v<T, QDateTime>)
            return reader.asDate();
        else
            return T::fromJson(reader);
    }
    QJsonArray arrayValue() const;

    QJsonValue value_;
    const DateTranscoder *dates_;
    QString path_;
};

// Writing: schemas write themselves with `QJsonValue toJson(const
// DateTranscoder &) const`; these helpers cover the plain element types.
template <typename T> QJsonValue toJsonValue(const T &value, const DateTranscoder &dates) {
    if constexpr (std::is_same_v<T, QString>)
        return value;
    else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, bool>)
        return value;
    else if constexpr (std::is_same_v<T, QDateTime>)
        return dates.encode(value);
    else
        return value.toJson(dates);
}

template <typename T> QJsonArray toJsonArray(const QList<T> &values, const DateTranscoder &dates) {
    QJsonArray out;
    for (const auto &v : values) out.append(toJsonValue(v, dates));
    return out;
}

// Decodes a whole body as T (a schema, or a list of one).
template <typename T> struct JsonBodyDecoder {
    static T decode(const JsonReader &reader) { return T::fromJson(reader); }
};
template <typename T> struct JsonBodyDecoder<QList<T>> {
    static QList<T> decode(const JsonReader &reader) { return reader.template asArray<T>(); }
};

// Parses bytes as JSON; throws DecodingError when they are not JSON.
QJsonValue parseJson(const QByteArray &bytes);

}  // namespace tessa::platform::openapi
