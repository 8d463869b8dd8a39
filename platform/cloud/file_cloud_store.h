#pragma once

#include "platform/clock/clock.h"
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
// With Writing::now every set, removal and update is written at once
// (atomically, mode 0600), so synchronize() only retries what failed. With
// Writing::background (the shared store) a change is taken in memory at
// once and written on a worker thread shortly after, changes made meanwhile
// folded into one write: the caller never waits for the file. That write
// reads the file again only when its size, modification time or inode
// changed, merges what came from outside (updates are applied to the newest
// value), and looks once more right before its copy replaces the file,
// starting over when it changed. A failed write is retried (after 1 s, then
// up to every 30 s) and reported once through `storageError`; whatever is
// pending is written before the application quits. In either mode the file
// keeps its previous contents on a failure and the value stays in memory.
// A file that does not parse is waited for while another writer may still
// be at it; if it stays so, it is moved aside
// ("<file>.corrupt-<timestamp>") and reported. One found at the start is
// moved aside at once, and the store starts empty.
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
    enum class Writing { now, background };

    explicit FileCloudStore(const QString &filePath, QObject *parent = nullptr, Loading loading = Loading::now,
                            Writing writing = Writing::now, Clock &clock = Clock::system());
    ~FileCloudStore() override;

    // The process-wide store at defaultPath(), opened on first use and owned
    // by the application object.
    static FileCloudStore &shared();
    static QString defaultPath();

    QString filePath() const;

    std::optional<QByteArray> data(const QString &key) const override;
    void setData(const QString &key, const QByteArray &value) override;
    void update(const QString &key, const Update &update) override;
    bool hasPendingUpdates(const QString &key) const override;
    void remove(const QString &key) override;
    QStringList keys() const override;
    // Picks up outside changes and writes anything not yet on disk, waiting
    // for a background write; false when something is still unwritten.
    bool synchronize() override;
    bool isLoaded() const override { return loading_ == nullptr; }

    // Runs on the writing thread right before a written copy replaces the
    // file (tests change the file from outside there).
    void setBeforeReplacing(std::function<void()> hook) { beforeReplacing_ = std::move(hook); }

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

    struct Job;
    struct JobResult;

    static Contents decode(const QJsonObject &contents);
    static QByteArray fileText(const QHash<QString, Value> &values, const QSet<QString> &embedded);
    static JobResult runJob(const Job &job);
    void scheduleFlush(Clock::Duration delay);
    // Hands what is pending to a write; on this thread when `here`.
    void flush(bool here);
    void finishJob(JobResult result);
    // Waits for a background write and takes it in.
    void awaitJob();
    void onMovedAside();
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

    Writing writing_;
    Clock &clock_;
    // Updates not yet handed to a write, in the order made.
    QHash<QString, QList<Update>> updates_;
    // Bumped whenever a key changes here or from outside: a write's result
    // for a key changed since it started is not taken in.
    QHash<QString, quint64> generations_;
    quint64 generation_ = 0;
    QFutureWatcher<JobResult> *job_ = nullptr;
    QHash<QString, QList<Update>> jobUpdates_;  // those of the running write
    std::optional<quint64> flushTimer_;
    Clock::Duration retryDelay_{0};
    bool failing_ = false;  // told once until a write succeeds
    std::function<void()> beforeReplacing_;
};

}  // namespace tessa::platform
