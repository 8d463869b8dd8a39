#pragma once

// The one strict JSON layer of the core library. A type takes part by
// declaring
//     QJsonValue toJson() const;
//     static T fromJson(const QJsonValue &value);   // throws JsonError
// and the helpers here handle texts, numbers, Booleans, addresses, optionals
// and lists around it. Reads fail on a missing required key or a wrong type,
// with the key path in the error.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <concepts>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace tessa::json {

class JsonError : public std::runtime_error {
public:
    explicit JsonError(const QString &message, const QString &path = QString());
    // "links[3].domain.name"; empty at the top level.
    QString path() const { return path_; }
    QString message() const { return message_; }
    // The same error, one level further out: `segment` is a key or "[i]".
    JsonError within(const QString &segment) const;

private:
    QString message_;
    QString path_;
};

template <typename T>
concept Codable = requires(const T &t, const QJsonValue &v) {
    { t.toJson() } -> std::convertible_to<QJsonValue>;
    { T::fromJson(v) } -> std::same_as<T>;
};

// Dates: the core library's stores write seconds (with fraction) since
// 2001-01-01 00:00:00 UTC; the wire formats say their own at each call site.
QJsonValue encodeReferenceDate(const QDateTime &date);
QDateTime decodeReferenceDate(const QJsonValue &value);  // throws JsonError

template <typename T> struct Coder;

template <typename T> QJsonValue encode(const T &value) { return Coder<T>::encode(value); }
template <typename T> T decode(const QJsonValue &value) { return Coder<T>::decode(value); }

template <Codable T> struct Coder<T> {
    static QJsonValue encode(const T &v) { return v.toJson(); }
    static T decode(const QJsonValue &v) { return T::fromJson(v); }
};

template <> struct Coder<QString> {
    static QJsonValue encode(const QString &v) { return v; }
    static QString decode(const QJsonValue &v);
};
template <> struct Coder<bool> {
    static QJsonValue encode(bool v) { return v; }
    static bool decode(const QJsonValue &v);
};
template <> struct Coder<qint64> {
    static QJsonValue encode(qint64 v) { return double(v); }
    static qint64 decode(const QJsonValue &v);  // integral numbers only
};
template <> struct Coder<int> {
    static QJsonValue encode(int v) { return v; }
    static int decode(const QJsonValue &v);
};
template <> struct Coder<double> {
    static QJsonValue encode(double v) { return v; }
    static double decode(const QJsonValue &v);
};
// Absolute address text; text that does not parse as an address fails.
template <> struct Coder<QUrl> {
    static QJsonValue encode(const QUrl &v) { return QString::fromUtf8(v.toEncoded()); }
    static QUrl decode(const QJsonValue &v);
};
// Reference-date seconds (the stores' form).
template <> struct Coder<QDateTime> {
    static QJsonValue encode(const QDateTime &v) { return encodeReferenceDate(v); }
    static QDateTime decode(const QJsonValue &v) { return decodeReferenceDate(v); }
};
template <typename T> struct Coder<QList<T>> {
    static QJsonValue encode(const QList<T> &list) {
        QJsonArray array;
        for (const T &item : list) array.append(json::encode(item));
        return array;
    }
    static QList<T> decode(const QJsonValue &v) {
        if (!v.isArray()) throw JsonError(QStringLiteral("expected an array"));
        const QJsonArray array = v.toArray();
        QList<T> out;
        out.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            try {
                out.append(json::decode<T>(array.at(i)));
            } catch (const JsonError &e) {
                throw e.within(QStringLiteral("[%1]").arg(i));
            }
        }
        return out;
    }
};
// A present optional is its value; an absent one is JSON null.
template <typename T> struct Coder<std::optional<T>> {
    static QJsonValue encode(const std::optional<T> &v) { return v ? json::encode(*v) : QJsonValue(); }
    static std::optional<T> decode(const QJsonValue &v) {
        if (v.isNull() || v.isUndefined()) return std::nullopt;
        return json::decode<T>(v);
    }
};

// Reading fields of an object.
class Reader {
public:
    explicit Reader(const QJsonValue &value);  // throws unless an object
    const QJsonObject &object() const { return object_; }

    // Missing or null fails.
    template <typename T> T required(const QString &key) const {
        const QJsonValue v = object_.value(key);
        if (v.isUndefined() || v.isNull()) throw JsonError(QStringLiteral("missing required key"), key);
        return at<T>(key, v);
    }
    // Missing or null reads as absent; a present value of the wrong type fails.
    template <typename T> std::optional<T> optional(const QString &key) const {
        const QJsonValue v = object_.value(key);
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        return at<T>(key, v);
    }
    // With a custom decoder (for call-site date formats and the like).
    template <typename F> auto required(const QString &key, F &&decoder) const {
        const QJsonValue v = object_.value(key);
        if (v.isUndefined() || v.isNull()) throw JsonError(QStringLiteral("missing required key"), key);
        try {
            return decoder(v);
        } catch (const JsonError &e) {
            throw e.within(key);
        }
    }
    template <typename F>
    auto optional(const QString &key, F &&decoder) const -> std::optional<decltype(decoder(QJsonValue()))> {
        const QJsonValue v = object_.value(key);
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        try {
            return decoder(v);
        } catch (const JsonError &e) {
            throw e.within(key);
        }
    }

private:
    template <typename T> T at(const QString &key, const QJsonValue &v) const {
        try {
            return json::decode<T>(v);
        } catch (const JsonError &e) {
            throw e.within(key);
        }
    }
    QJsonObject object_;
};

// Writing fields of an object; absent optionals are left out.
class Writer {
public:
    template <typename T> Writer &set(const QString &key, const T &value) {
        object_.insert(key, json::encode(value));
        return *this;
    }
    template <typename T> Writer &setIfPresent(const QString &key, const std::optional<T> &value) {
        if (value) object_.insert(key, json::encode(*value));
        return *this;
    }
    Writer &setValue(const QString &key, const QJsonValue &value) {
        object_.insert(key, value);
        return *this;
    }
    QJsonObject object() const { return object_; }
    operator QJsonValue() const { return object_; }

private:
    QJsonObject object_;
};

// Whole documents: compact text and back. parse() throws JsonError on text
// that is not JSON.
template <typename T> QByteArray toBytes(const T &value) {
    const QJsonValue v = encode(value);
    if (v.isObject()) return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    if (v.isArray()) return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
    // Scalars: wrap and strip, as QJsonDocument holds only containers.
    QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}
QJsonValue parse(const QByteArray &bytes);
template <typename T> T fromBytes(const QByteArray &bytes) { return decode<T>(parse(bytes)); }

}  // namespace tessa::json
