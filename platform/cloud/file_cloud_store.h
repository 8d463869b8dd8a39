#pragma once

#include "platform/cloud/cloud_store.h"

#include <QFutureWatcher>
#include <QHash>
#include <QJsonObject>
#include <QSet>

namespace tessa::platform {

class WatchedJsonFile;

// The cloud key-value store as one JSON file, "cloud-store.json" under the
// app's data folder (QStandardPaths::AppDataLocation). The user's own sync
// tools keep that folder in step across machines; when they (or another
// process of the app) rewrite the file, `externallyChanged(ServerChange,
// keys)` names exactly the keys added, changed or removed.
//
// File form: one JSON object, key -> {"$json": <value>} when the data is
// exactly the compact JSON text of a value (what the app stores), else
// {"$base64": "..."}.
//
// Every set and removal is written at once (atomically, mode 0600), so
// synchronize() only retries what failed. A failed write is reported through
// `storageError`; the file keeps its previous contents and the value stays
// in memory. A file that cannot be read is moved aside
// ("<file>.corrupt-<timestamp>"), reported, and the store starts empty.
//
// With Loading::background (the shared store) the file is read and decoded
// on a worker thread and the constructor returns at once. Until that read is
// in, isLoaded() is false; every call (and every outside change) first
// waits for it, so a read answers from the file and a write is applied on
// top of it, in the order made. loaded() follows.
//
// A large value (a heavy user's history) is kept deflated in memory: it is
// read rarely, and its text would otherwise cost as much as the links read
// from it. The file holds it as any other value.
//
// Use on the application's thread only.
class FileCloudStore : public CloudStore {
    Q_OBJECT
public:
    enum class Loading { now, background };

    explicit FileCloudStore(const QString &filePath, QObject *parent = nullptr, Loading loading = Loading::now);
    ~FileCloudStore() override;

    // The process-wide store at defaultPath(), opened on first use and owned
    // by the application object.
    static FileCloudStore &shared();
    static QString defaultPath();

    QString filePath() const;

    std::optional<QByteArray> data(const QString &key) const override;
    void setData(const QString &key, const QByteArray &value) override;
    void remove(const QString &key) override;
    QStringList keys() const override;
    // Picks up outside changes and writes anything not yet on disk; false
    // when something is still unwritten.
    bool synchronize() override;
    bool isLoaded() const override { return loading_ == nullptr; }

private:
    struct Contents;
    // A value's bytes, deflated when large.
    struct Value {
        QByteArray bytes;
        bool packed = false;

        static Value of(QByteArray plain);
        QByteArray unpack() const;
        // Whether this is `plain`, without unpacking when the sizes differ.
        bool holds(const QByteArray &plain) const;
    };

    static Contents decode(const QJsonObject &contents);
    void take(Contents contents);
    // Takes in the background read, waiting for it if need be.
    void settle() const;
    void finishLoading(bool announce);
    void announceLoaded();
    void applyOutsideChange(const QJsonObject &contents);
    bool save();
    // values_ in file form, written from the bytes: a large value is never
    // held as a JSON object.
    QByteArray fileText() const;

    WatchedJsonFile *file_;
    QHash<QString, Value> values_;
    // Large values as the background read decoded them, handed to readers
    // until loaded() has been delivered: the caches read their history then,
    // and unpacking it here would hold up this thread right after the start.
    QHash<QString, QByteArray> asRead_;
    QSet<QString> embedded_;  // keys whose bytes are the compact text of a value, kept as such
    QSet<QString> unsaved_;   // keys changed here that the file does not have yet
    QFutureWatcher<Contents> *loading_ = nullptr;
};

}  // namespace tessa::platform
