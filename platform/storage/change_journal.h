#pragma once

#include "platform/clock/clock.h"
#include "platform/storage/journal.h"
#include "platform/storage/kept_changes.h"
#include "platform/storage/watched_json_file.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace tessa::platform {

// The journal of a kept file (see StoredFile): where its owner's changes
// go before they count as made, so that a crash before the file holds them
// loses nothing.
//
// - Its own in the machine's state folder (see journalFolder()) or, for an
//   owner that keeps none there, "<file>.tessaline-pending" beside the file
//   (see Journal). Each own one is named after the file and its owner, and
//   each process holds a lock among the journals for its life.
// - The start claims the journals found: this one's, one an older build
//   left beside the file, and those of processes that are gone, whatever
//   machine they ran on; a running process's are left to it. A process
//   whose journal was taken away all the same (by an older build) writes
//   what it keeps down again.
// - An owner that keeps its changes (the store) writes each down with
//   writeDown() and has it kept here (KeptChanges) as long as it counts.
//   Once a write that holds them is in, a mark (unsynced) names the file as
//   written and how many records it holds; the journal goes once it holds
//   nothing kept, or is written anew, shorter (settling). Its take-in at
//   the start gives the changes to make again, each with its writer.
// - An owner that keeps none (the settings) has the journal's records as
//   they are at the start (takeInPlain()), and clears it once its file
//   holds them.
// - While no journal can be written anywhere, writesDown() is false: the
//   owner writes each change to the file before it counts as made.
//
// Use on the application's thread only.
class ChangeJournal : public QObject {
    Q_OBJECT
public:
    // `knownStamp`: the file as last written or read here, which marks name.
    ChangeJournal(const QString &filePath, bool own, std::function<WatchedJsonFile::Stamp()> knownStamp, Clock &clock,
                  QObject *parent = nullptr);
    ~ChangeJournal() override;

    // The journal beside the file: the settings' own, and where an older
    // build kept the store's.
    static QString journalPathFor(const QString &filePath);
    // Where own journals are: the machine's state folder
    // ($XDG_STATE_HOME, ~/.local/state by default), never a folder a sync
    // tool carries to another machine. Each is named after the file (its
    // name and a digest of its path) and its owner: this machine's boot,
    // the process id and start time, and the object in the process, so
    // that no process takes another's records for its own.
    static QString journalFolder();
    // Where own journals go when the state folder cannot take them: the
    // machine's cache folder ($XDG_CACHE_HOME, ~/.cache by default). The
    // start takes in those of both.
    static QString secondJournalFolder();
    // Every journal of `filePath` there is, and what this machine last
    // wrote of it (tests clear them).
    static QStringList journalsOf(const QString &filePath);
    // Where this machine keeps a copy of what it last wrote of `filePath`:
    // the state folder, named after the file as its journals are.
    static QString lastWrittenPath(const QString &filePath);
    // While no journal can be written, the places are tried again at each
    // change and this often, and writesDown() turns true once one takes
    // what is kept.
    static constexpr std::chrono::milliseconds journalProbeInterval{10000};

    QString path() const { return place_.journal.path(); }
    bool writesDown() const { return !journalFailing_; }

    // -- The changes an owner keeps (see KeptChanges): each is an entry of a
    // key, which holds "at", when it was made.

    // Changes are kept for as long as `rules` say they count, and updates of
    // a key wait for the next write when `waiting` says so. Without rules, a
    // change goes once a written file holds it.
    void keepChanges(KeptRules rules, std::function<bool(const QString &key)> waiting);
    // Writes a change of `key` down and keeps it, made now; `update`: its
    // place among the key's updates waiting for a write (-1: a value set or
    // removed). Whether the journal has it.
    bool writeDown(const QString &key, QJsonObject entry, qsizetype update = -1);
    // Keeps what the quit finds pending (key -> entry), made now, on one
    // line; the record with the time in each entry, for the journal.
    QJsonObject keepAtQuit(QJsonObject pending);
    // The changes a file from outside must hold, by key in their order, but
    // for `except` (see KeptChanges::toHoldByKey).
    QHash<QString, QList<QJsonObject>> toHold(const QSet<QString> &except) const;
    // What a write composed now takes along.
    struct ForWrite {
        QHash<QString, QList<QJsonObject>> kept;  // toHold(except)
        QList<KeptChanges::Record> records;       // every change kept, in the order made
        quint64 recorded = 0;                     // the last of them
        qint64 now = 0;                           // wall time, ms since the epoch
    };
    ForWrite forWrite(const QSet<QString> &except) const;
    // A file from outside, whose writes record is `writes`, held the changes
    // of `keys`: those the rules say go (see
    // KeptRules::heldOutside), and the journal is settled when `settle`.
    void heldOutside(const QSet<QString> &keys, const QHash<QString, qint64> &writes, bool settle);
    // A write holds the changes numbered up to `recorded` (see
    // KeptChanges::markWritten): the journal is marked and settled so.
    void written(quint64 recorded, const QHash<QString, qsizetype> *lastMade = nullptr,
                 const QSet<QString> *updated = nullptr, const QSet<quint64> &found = {});
    // A write did not go through: the updates' changes wait for the next.
    void writeFailed();
    // A file came from outside: what was held long enough goes first, as
    // that file wins over it.
    void outsideChange();

    // The start: takes in the journals found, their changes kept here,
    // leaving out those a written file held that the rules call settled
    // (see KeptRules::settledAtStart), setting aside alone those `canMake`
    // refuses, and taking as held those a file whose writes record is
    // `writes` holds (see KeptRules::holds). Gives the changes to make again, in their
    // order; none when no journal could be taken in.
    std::optional<QList<KeptChanges::Record>> takeIn(const std::function<bool(const QJsonObject &)> &isValid,
                                                     const std::function<bool(const QJsonObject &entry)> &canMake,
                                                     const QHash<QString, qint64> &writes);
    // The entries of `key`'s kept changes numbered `numbers`, in order.
    QList<QJsonObject> entries(const QString &key, const QList<quint64> &numbers) const;
    // What became of a change taken in: made, or nothing (the file holds
    // it); or it could not be merged (it goes aside, out of the journal);
    // or it is left to the next start (see KeptChanges::Record::left).
    struct MadeAgain {
        QString key;
        quint64 number;
        bool made = false;
        bool unmerged = false;
        bool left = false;
    };
    void tookIn(const QList<MadeAgain> &changes);

    // -- The journal as its file writes it.

    // The start, for an owner that keeps no changes: takes in the journals
    // found, which this one holds from then on (it goes when they hold no
    // change), and gives their records in their order; none when no
    // journal could be taken in.
    std::optional<QList<QJsonObject>> takeInPlain(const std::function<bool(const QJsonObject &)> &isValid);
    // The file holds all the journal has, and nothing in it is kept: it goes.
    void clear();
    // A change that is not written down: what was kept at the quit no
    // longer holds everything.
    void changed() { keptAtQuit_ = false; }
    // Whether the journal holds all that was pending at the quit.
    bool keptAtQuit() const { return keptAtQuit_; }
    // Keeps what the quit could not write (`record`; empty: every pending
    // change is written down already), after what the journal holds; false,
    // with why, when it could not.
    bool keepPending(const QJsonObject &record, QString *problem);
    // Appends `record`, when the journal can take it.
    void append(const QJsonObject &record);
    // Wall time on the clock, in ms since the epoch.
    qint64 wallNow() const;
    // The last change written down: its writer and place among its
    // changes (empty and 0 when it has none).
    std::pair<QString, qint64> lastPlace() const {
        return sequence_ > 0 ? std::pair(owner_id_, sequence_) : std::pair(QString(), qint64(0));
    }

signals:
    // writesDown() changed.
    void writingDownChanged();
    // For the user, from the event loop.
    void problem(const QString &message);

private:
    // Writes `record` down before the change it tells counts as made, in
    // another place when this one fails. Whether it is in a journal (see
    // writesDown()).
    bool writeDown(const QJsonObject &record);
    // Takes the journal to the first place that takes what is kept (the
    // state folder, then the cache folder); false when none does.
    bool moveJournal();
    void setJournalFailing(bool failing);
    void probeJournalLater();
    // Forgets the changes held longer than keptFor; the journal goes once it
    // holds nothing kept, or is written anew when much longer.
    void settleKept(bool written);
    // A write holds the journal's first `records` records.
    void markWritten(qsizetype records);
    // Removes the journal once the file holds all it has and nothing in it
    // is kept; right after a write (`written`), one much longer than what
    // is kept (`kept`, every one held by the file) is written anew with that.
    void settleJournal(bool written, qsizetype kept, const std::function<QList<QJsonObject>()> &keptRecords);

    // The journals as the start finds them: this one's, one an older build
    // left beside the file, and those of processes that ended (taken over
    // here, so no other start takes them too; a running process's are left
    // to it). Their records without the marks, each journal's in its
    // order, and for each whether a written file held it. A record held,
    // for which `settled` is true (given its journal's writer, and whether
    // the file as it is now held it), is dropped as it is read, and so is a
    // change a later value set of its key in the same journal makes
    // anyway: the journal is read as a stream and only what is still
    // needed stays in memory.
    struct Found {
        Journal::Contents::State state = Journal::Contents::State::missing;
        QString problem;
        QList<QJsonObject> records;
        enum class Held : char { no, byAnEarlierFile, byTheFile };
        QList<Held> held;     // of each record
        QStringList writers;  // of each record: its journal's (see journal_keys::writer)
        QStringList taken;    // journals not this one's, removed once this one holds what is kept
        qsizetype lines = 0;  // records and marks in this one's
    };
    using Settled = std::function<bool(const QJsonObject &record, const QString &writer, bool byTheFile)>;
    Found openJournal(const std::function<bool(const QJsonObject &)> &isValid, const Settled &settled = {});
    // The journals taken in go, once this one holds what is kept of them.
    void removeTaken(const Found &found);
    // Takes the records found in as the journal's.
    void adoptJournal(const Found &found);
    // A journal that could not be read is kept aside as
    // "<file>.unmerged-<timestamp>", and reported.
    void setJournalAside(const Found &found);
    // Lines of the journal that cannot be made are kept aside alone, in a
    // new "<file>.unmerged-<timestamp>", and `why` is reported with its
    // name (%1); false when they could not be.
    bool keepAside(const QList<QByteArray> &lines, const QString &why);
    // Writes the journal anew with `records`, the file holding their first
    // `held`.
    // A failure is logged unless `quietly`.
    bool rewriteJournal(const QList<QJsonObject> &records, qsizetype held, bool quietly = false);
    // Writes the journal anew with the kept changes, numbered again from 1.
    bool rewriteKept(bool quietly = false);
    // The journal was moved away (taken by another start): the kept changes
    // are written down again before the next.
    void writeDownAgainIfTaken();

    QString filePath_;
    bool own_;
    std::function<WatchedJsonFile::Stamp()> knownStamp_;
    Clock &clock_;
    qint64 wallAtStart_ = 0;  // wall time on clock_
    Clock::TimePoint clockAtStart_;
    KeptRules rules_;
    std::function<bool(const QString &key)> waiting_;
    KeptChanges kept_;  // the changes written down, as long as they are kept

    QString owner_id_;     // this object's, in its journal's name (before the journal: it names it)
    qint64 sequence_ = 0;  // the place of the last change written down, among this object's
    // The journal and what this object knows it holds: one value, so that
    // a move to another place that fails puts it back whole.
    struct Place {
        Journal journal;
        bool exists = false;
        qsizetype lines = 0;                // records and marks in it
        qsizetype records = 0;              // records in it
        qsizetype marked = 0;               // of them, those its last mark says the file holds
        std::optional<QString> markedFile;  // the file then, as the mark gives it
    };
    Place place_;
    bool journalFailing_ = false;
    bool keptAtQuit_ = false;              // the journal holds what is pending
    std::optional<quint64> journalProbe_;  // while no journal can be written
};

}  // namespace tessa::platform
