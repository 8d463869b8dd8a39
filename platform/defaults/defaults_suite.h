#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace tessa::platform {

// A named store of small typed values under string keys (a "defaults suite").
// Values are Booleans, data (bytes), text, numbers or lists of text; each kind
// reads back as the same kind. Change notifications arrive on the thread that
// owns the suite (the main thread).
class DefaultsSuite : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The stored object under `key`, or nothing. A present QVariant holds one
    // of: bool, QByteArray, QString, qint64, double, QStringList.
    virtual std::optional<QVariant> object(const QString &key) const = 0;
    virtual void setObject(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    virtual QStringList keys() const = 0;

    bool contains(const QString &key) const { return object(key).has_value(); }

    // Typed reads; a missing key or an object of another kind gives the
    // stated fallback.
    bool boolValue(const QString &key) const;                  // false
    std::optional<QByteArray> data(const QString &key) const;  // nothing
    std::optional<QString> string(const QString &key) const;   // nothing
    std::optional<QStringList> stringList(const QString &key) const;
    std::optional<double> number(const QString &key) const;

    void setBool(const QString &key, bool value) { setObject(key, value); }
    void setData(const QString &key, const QByteArray &value) { setObject(key, value); }
    void setString(const QString &key, const QString &value) { setObject(key, value); }
    void setStringList(const QString &key, const QStringList &value) { setObject(key, value); }

signals:
    // A key was written or removed, by this process or (for suites backed by a
    // file) by another one.
    void changed(const QString &key);
    // The store could not be read or written; `message` says what and where.
    void storageError(const QString &message);
};

// Accepts only the value kinds the suites can store; anything else (or an
// invalid QVariant) is converted where that is lossless, else refused.
std::optional<QVariant> normalizedDefaultsValue(const QVariant &value);

}  // namespace tessa::platform
