#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessa::platform {

// A key-value store that may be changed from outside this process (the user's
// own sync tools keep its folder in step across machines). Values are data.
class CloudStore : public QObject {
    Q_OBJECT
public:
    enum class ChangeReason { ServerChange, InitialSync, QuotaViolation, AccountChange };
    Q_ENUM(ChangeReason)

    using QObject::QObject;

    virtual std::optional<QByteArray> data(const QString &key) const = 0;
    virtual void setData(const QString &key, const QByteArray &value) = 0;
    virtual void remove(const QString &key) = 0;
    virtual QStringList keys() const = 0;
    // Writes pending changes now; false when that failed.
    virtual bool synchronize() = 0;

    // False while the store still reads its contents in the background.
    // Every call works meanwhile, waiting for them; a reader that must not
    // wait (one built before the tray icon shows) asks here and reads on
    // loaded().
    virtual bool isLoaded() const { return true; }

signals:
    // The contents read in the background are in; emitted once.
    void loaded();
    // The store changed from outside; `keys` are those whose values differ.
    void externallyChanged(ChangeReason reason, const QStringList &keys);
    void storageError(const QString &message);
};

}  // namespace tessa::platform
