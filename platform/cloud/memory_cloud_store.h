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
    bool isLoaded() const override { return loaded_; }

    // Plays a store that still reads its contents: isLoaded() is false
    // until finishLoading() (which emits loaded()) or the first call that
    // needs them (loaded() then follows from the event loop).
    void beginLoading() { loaded_ = false; }
    void finishLoading();

    // Sets (or, with nothing, removes) values as if synced from elsewhere and
    // announces the keys that changed.
    void simulateExternalChange(const QHash<QString, std::optional<QByteArray>> &changes,
                                ChangeReason reason = ChangeReason::ServerChange);

private:
    void settle() const;

    QHash<QString, QByteArray> values_;
    bool loaded_ = true;
};

}  // namespace tessa::platform
