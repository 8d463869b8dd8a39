#include "platform/defaults/memory_defaults_suite.h"

namespace tessa::platform {

std::optional<QVariant> MemoryDefaultsSuite::object(const QString &key) const {
    auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    return *it;
}

void MemoryDefaultsSuite::setObject(const QString &key, const QVariant &value) {
    const auto normalized = normalizedDefaultsValue(value);
    if (!normalized) {
        emit storageError(QStringLiteral("Cannot store a value of type %1 under \"%2\"")
                              .arg(QString::fromLatin1(value.typeName()), key));
        return;
    }
    values_.insert(key, *normalized);
    emit changed(key);
}

void MemoryDefaultsSuite::remove(const QString &key) {
    if (values_.remove(key)) emit changed(key);
}

QStringList MemoryDefaultsSuite::keys() const { return values_.keys(); }

}  // namespace tessa::platform
