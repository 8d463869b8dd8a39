#pragma once

#include "platform/defaults/defaults_suite.h"

#include <QHash>

namespace tessa::platform {

// In-memory suite for tests and previews.
class MemoryDefaultsSuite : public DefaultsSuite {
    Q_OBJECT
public:
    using DefaultsSuite::DefaultsSuite;

    std::optional<QVariant> object(const QString &key) const override;
    void setObject(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    QStringList keys() const override;

private:
    QHash<QString, QVariant> values_;
};

}  // namespace tessa::platform
