#pragma once

#include "platform/openapi/json_coding.h"
#include "platform/openapi/value_hash.h"

#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace tessa::api::schemas {

namespace openapi = tessa::platform::openapi;

// The raw strings of a string enumeration; specialised per enumeration with a
// `cases` array of (value, raw string).
template <typename E> struct EnumCases;

template <typename E> QString rawValue(E value) {
    for (const auto &[v, raw] : EnumCases<E>::cases)
        if (v == value) return QString::fromLatin1(raw);
    return {};
}

// Exact, case-sensitive; any other text gives no value.
template <typename E> std::optional<E> fromRawValue(const QString &text) {
    for (const auto &[v, raw] : EnumCases<E>::cases)
        if (text == QLatin1String(raw)) return v;
    return std::nullopt;
}

template <typename E> E readEnum(const openapi::JsonReader &reader) {
    const QString text = reader.asString();
    if (auto value = fromRawValue<E>(text)) return *value;
    reader.corrupted(QStringLiteral("Cannot initialize %1 from invalid String value %2")
                         .arg(QLatin1String(EnumCases<E>::name), text));
}

// Optional fields are left out when absent, never written as null.
template <typename T>
void writeOptional(QJsonObject &object, const QString &key, const std::optional<T> &value,
                   const openapi::DateTranscoder &dates) {
    if (value) object.insert(key, openapi::toJsonValue(*value, dates));
}

}  // namespace tessa::api::schemas
