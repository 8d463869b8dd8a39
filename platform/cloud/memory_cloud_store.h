#pragma once

#include "platform/cloud/cloud_store.h"

#include <QHash>

namespace tessa::platform {

// In-memory store for tests and previews; simulateExternalChange() plays the
// part of another machine.
class MemoryCloudStore : public CloudStore {
    Q_OBJECT
public:
    using CloudStore::CloudStore;

    std::optional<QByteArray> data(const QString &key) const override;
    void setData(const QString &key, const QByteArray &value) override;
    void remove(const QString &key) override;
    QStringList keys() const override;
    bool synchronize() override { return true; }

    // Sets (or, with nothing, removes) values as if synced from elsewhere and
    // announces the keys that changed.
    void simulateExternalChange(const QHash<QString, std::optional<QByteArray>> &changes,
                                ChangeReason reason = ChangeReason::ServerChange);

private:
    QHash<QString, QByteArray> values_;
};

}  // namespace tessa::platform
