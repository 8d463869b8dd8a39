#include "platform/defaults/defaults_suite.h"

#include <limits>

namespace tessa::platform {

std::optional<QVariant> normalizedDefaultsValue(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::QByteArray:
    case QMetaType::QString:
    case QMetaType::Double:
    case QMetaType::QStringList: return value;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short: return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
        return QVariant(value.toLongLong());
    case QMetaType::Float: return QVariant(value.toDouble());
    default: return std::nullopt;
    }
}

bool DefaultsSuite::boolValue(const QString &key) const {
    const auto v = object(key);
    if (!v) return false;
    switch (v->typeId()) {
    case QMetaType::Bool: return v->toBool();
    case QMetaType::LongLong:
    case QMetaType::Double: return v->toDouble() != 0;
    case QMetaType::QString: {
        const QString s = v->toString();
        return s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
               s.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 || s.toLongLong() != 0;
    }
    default: return false;
    }
}

std::optional<QByteArray> DefaultsSuite::data(const QString &key) const {
    const auto v = object(key);
    if (!v || v->typeId() != QMetaType::QByteArray) return std::nullopt;
    return v->toByteArray();
}

std::optional<QString> DefaultsSuite::string(const QString &key) const {
    const auto v = object(key);
    if (!v) return std::nullopt;
    if (v->typeId() == QMetaType::QString) return v->toString();
    if (v->typeId() == QMetaType::LongLong || v->typeId() == QMetaType::Double) return v->toString();
    return std::nullopt;
}

std::optional<QStringList> DefaultsSuite::stringList(const QString &key) const {
    const auto v = object(key);
    if (!v || v->typeId() != QMetaType::QStringList) return std::nullopt;
    return v->toStringList();
}

std::optional<double> DefaultsSuite::number(const QString &key) const {
    const auto v = object(key);
    if (!v) return std::nullopt;
    if (v->typeId() == QMetaType::LongLong || v->typeId() == QMetaType::Double) return v->toDouble();
    if (v->typeId() == QMetaType::Bool) return v->toBool() ? 1.0 : 0.0;
    return std::nullopt;
}

}  // namespace tessa::platform
