#pragma once

#include "TessalineKit/async/worker_result.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/short_link.h"
#include "platform/cloud/cloud_store.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessa {

// A write to the cloud store was refused because the value stored there
// cannot be read: overwriting it would lose it.
class UnreadableCloudHistoryError : public LocalizedError {
public:
    explicit UnreadableCloudHistoryError(QString key) : key_(std::move(key)) {}

    const QString &key() const { return key_; }

    QString errorDescription() const override;
    std::optional<QString> recoverySuggestion() const override;

private:
    QString key_;
};

// A link was added in memory, but neither written down nor written to the
// store's file (the disk refused both): it is kept and written when the
// store can, and a crash or quit before that loses it.
class UnsavedLinkError : public LocalizedError {
public:
    QString errorDescription() const override;
    std::optional<QString> recoverySuggestion() const override;
};

// History and tags of a service without a remote history of its own (the
// user-defined and preset HTTP services, the read-only legacy storages),
// kept in the cloud key-value store that the user's machines share, as one
// value under "<id>-history":
//
//   {"history": [ShortLink...], "tags": [Tag...]}
//
// dates as seconds since 2001-01-01 UTC.
//
// Reading: at construction and whenever the store reports an outside change
// of the key, the lists are read from the store (empty when the key holds
// nothing). Each entry is decoded on its own: the lists hold the entries
// that decode. An entry that does not (another client's shape, a missing
// field), and a "history" or "tags" value that is not a list, is kept in
// the store as written and reported once through o11y. A missing or null
// list reads as empty. A value that is not a JSON object at all is reported
// through o11y, reads as empty lists, and stays in the store untouched.
//
// Writing: assigning either list takes it in memory at once and hands the
// store a write that merges it with the newest stored value, so that links
// that reached the store from another machine since the last read are not
// dropped. A store that writes in the background merges there, later (and
// announces what it took in as an outside change); until then history()
// and tags() hold the assigned lists merged with what was known, and a
// reload keeps them over the stored value. The merge rule:
//   - history: every link of the assigned list, in its order, with the
//     assigned version winning for an id present in both; then each stored
//     link whose id is not in the assigned list (first occurrence only) is
//     merged in keeping the stored order: the two sequences are interleaved
//     newest first by `date`, the assigned link first on equal dates. Two
//     newest-first lists give a newest-first result; otherwise each side
//     keeps its own order.
//   - tags: the assigned tags in their order, then each stored tag whose name
//     (exact, case-sensitive) is not among them, in stored order.
//   - entries that do not decode, and members other than the two lists,
//     are written back byte for byte, each after the entry it followed (at
//     the end of its list when that entry is gone). A stored entry written
//     back unchanged keeps its text too, fields unknown here included.
//   - nothing is ever removed by a write: a link or tag that is only in the
//     store survives. Taking links out is removeLinks(), nothing else. A
//     link the stored value held when it was last read here and lacks now
//     was taken out elsewhere: the write (and a reload while writes are
//     pending) leaves it out too. Of a link changed elsewhere since it was
//     read, the fields not changed here are taken from the stored value.
// After a write, history() and tags() return the merged lists; the owner
// reads them back to publish what is stored.
//
// Each write also hands the store what it changes, as a Change of its own
// kind: the links new or changed against what was known (found in one look
// along the lists, whatever their length), the tags when they changed, the
// short addresses removed and the ids of the links they took out. A store that writes later writes it down before
// the write returns, so that a crash before the store's write loses no
// link the owner went on to show; replay() makes it again at the next
// start, by the merge rule above.
//
// A write while the stored value is not a JSON object is refused: the store
// keeps those bytes, the in-memory lists stay as they were, the refusal is
// reported through o11y, and the assignment throws
// UnreadableCloudHistoryError. A store that writes in the background may
// refuse it later, after the assignment returned: that is reported through
// o11y and the store's storageError, and the reload that follows keeps the
// assigned lists rather than emptying them. A value that cannot be encoded
// is reported and not written (the store keeps its value; memory keeps the
// new lists).
//
// A large stored value may be decoded on a worker thread (Reading::large):
// the constructor then returns at once, and the lists arrive with
// reloaded(). The same when the store is still loading (its contents are
// then read once it is). Whoever reads or writes the lists before that
// waits for them.
//
// Use on the store's thread (the application's). The store must outlive the
// cache or be destroyed first; a cache whose store is gone reads and writes
// nothing.
class UbiquitousShortenerServiceCache : public QObject {
    Q_OBJECT
public:
    enum class Reading {
        now,    // the lists are read in the constructor
        large,  // a large value is read on a worker thread
    };

    UbiquitousShortenerServiceCache(QString id, platform::CloudStore &store, QObject *parent = nullptr,
                                    Reading reading = Reading::now);
    ~UbiquitousShortenerServiceCache() override;

    const QString &id() const { return id_; }
    // id + "-history"
    const QString &key() const { return key_; }

    const QList<ShortLink> &history() const {
        settle();
        return history_;
    }
    const QList<Tag> &tags() const {
        settle();
        return tags_;
    }
    // The stored value is still being read on a worker thread, or the store
    // is still loading.
    bool isReading() const { return reading_.isRunning() || awaitingStore_; }

    // Replace the list, then save(); throw UnreadableCloudHistoryError as
    // save() does.
    void setHistory(QList<ShortLink> history);
    // setHistory() with `link` put in front of the history. With a store
    // that writes in the background, the longer list is made when the
    // history is next read, and on the store's worker: handing a new link
    // on costs the same in front of a long history as of an empty one.
    // Where the store cannot write the link down, its file is written in
    // the background: see whenStored().
    void addLink(ShortLink link);
    // Ends at once where the store wrote the last change made down; where it
    // could not, once the store's write of it is over, throwing
    // UnsavedLinkError when that did not go through (the disk refused both).
    // The application's thread goes on meanwhile.
    QCoro::Task<> whenStored() const;
    void setTags(QList<Tag> tags);

    // Merges the lists with the stored value and writes the result.
    void save();

    // The one way to take links out: drops the links shown whose short
    // address is in `shortAddresses`, by id, from the stored and the
    // in-memory history; another link stored at the same address stays.
    // Throws UnreadableCloudHistoryError as save() does.
    void removeLinks(const QSet<QString> &shortAddresses);

    // Makes changes this cache wrote down again on the stored value, in
    // their order (the store's replay of its changes, after a crash before
    // their write).
    static std::optional<platform::CloudStore::Stored> replay(const std::optional<platform::CloudStore::Stored> &data,
                                                              const QList<QJsonValue> &changes);
    // The changes of several writers (processes that ended), each one's in
    // a run, made in one pass: the value is read and written once for all.
    static std::optional<platform::CloudStore::Stored> replayRuns(
        const std::optional<platform::CloudStore::Stored> &data, QList<platform::CloudStore::Run> &runs,
        const std::function<bool()> &stopped);

    // Two stored values that each hold links the other never saw, as one:
    // every link of either, newest first. A link on both sides takes each
    // field from the side `newer` names; where neither recorded a change
    // of it, the tags of both and the other side's fields where it has
    // them; the higher click count. The history's tags are those of both.
    // The store joins so (see CloudStore::Join), and takes out what was
    // recorded as removed with takeOut(). Throws when a side cannot be read.
    static std::optional<platform::CloudStore::Stored> join(const std::optional<platform::CloudStore::Stored> &ours,
                                                            const std::optional<platform::CloudStore::Stored> &theirs,
                                                            const platform::CloudStore::Newer &newer);
    // A stored value without the links of `ids`, the others as they are
    // written; none when it holds none of them. Throws when it cannot be
    // read.
    static std::optional<platform::CloudStore::Stored> takeOut(const platform::CloudStore::Stored &value,
                                                               const QSet<QString> &ids);
    // The fields a change changes of links that were there before, by id.
    static QHash<QString, QStringList> editsOf(const QJsonValue &change);

signals:
    // The lists were read again after an outside change of the key.
    void reloaded();

private:
    struct StoredValue;
    struct Written;

    // Reports the refusal of a write over an unreadable value and throws.
    [[noreturn]] void refuseWrite(const std::exception_ptr &reason);
    // Reports the entries kept as written, once for the same entries.
    void reportKept(const StoredValue &stored);
    // Why the last write handed to the store was refused there, when it
    // was and no later one succeeded; forgets the writes that are over.
    std::exception_ptr takeRefusal();
    // Reports writes refused (or about to be) over an unreadable value,
    // through o11y and the store's storageError.
    void reportUnwritten(const std::exception_ptr &reason);
    void reload();
    // Reads the stored value, a large one on a worker thread.
    void startReading();
    void readInBackground(QByteArray data);
    // Takes in a read still on a worker thread, waiting for it if need be,
    // and the links added since the history was last read.
    void settle() const;
    void settleReading() const;
    void takeInAdded() const;
    // Hands `handed`, which the store ran at once or took for later, back:
    // true when it ran, the lists then being what the store holds.
    bool finishWrite(const std::shared_ptr<Written> &handed);
    // The store's update for a write of `front` followed by `history`.
    platform::CloudStore::Update mergingUpdate(const std::shared_ptr<Written> &written, QList<ShortLink> front,
                                               QList<ShortLink> history, QList<Tag> tags);
    void finishReading(const StoredValue &stored, bool announce);
    void take(const StoredValue &stored);
    void write(QList<ShortLink> history, QList<Tag> tags);
    void onExternalChange(platform::CloudStore::ChangeReason reason, const QStringList &keys);

    QString id_;
    QString key_;
    QPointer<platform::CloudStore> store_;
    QList<ShortLink> history_;
    // The stored history as last read: a link of it that the stored value
    // lacks now was taken out elsewhere, and no write brings it back.
    QList<ShortLink> read_;
    // Links added in front of history_ since it was last read, newest first.
    QList<ShortLink> added_;
    QList<Tag> tags_;
    std::optional<size_t> reportedKept_;
    Reading reading_mode_;
    // The last write handed to the store; shared with the writes it runs.
    quint64 writes_ = 0;
    std::shared_ptr<std::atomic<quint64>> latestWrite_ = std::make_shared<std::atomic<quint64>>(0);
    bool storedUnreadable_ = false;  // as last read
    // Writes the store runs later, until they are over or told.
    std::vector<std::shared_ptr<Written>> handedOff_;
    // The lists hold what a refused write did not store; reloads keep them
    // until a write succeeds.
    bool holdsUnwritten_ = false;
    mutable WorkerResult<StoredValue> reading_;
    bool awaitingStore_ = false;  // startReading() once the store has loaded
};

}  // namespace tessa
