#pragma once

#include "platform/clock/clock.h"
#include "platform/defaults/defaults_suite.h"
#include "platform/storage/stored_file.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>

namespace tessa::platform {

// A defaults suite kept as one JSON file, "<suite name>.json" under the
// app's config folder (QStandardPaths::AppConfigLocation), shared by every
// process of the app that opens the same suite.
//
// File form: one JSON object, suite key -> value:
//   Boolean      true / false
//   text         "text"
//   integer      123
//   text list    ["a", "b"]
//   double       {"$double": 1.5}   ("nan", "inf", "-inf" for those)
//   data         {"$json": <value>} when the bytes are exactly the compact
//                JSON text of a value (what the app stores), else
//                {"$base64": "..."}
//
// Every write and removal is written at once, by the rules of StoredFile
// (atomic and private, retried on the clock and told once when it fails,
// written at the quit); writing the value a key already holds leaves the
// file as it is. `changed` fires for every write and removal here, and for
// exactly the keys whose values differ when another process rewrote the
// file. A file that cannot be read is moved aside
// ("<file>.corrupt-<timestamp>"), reported through `storageError` and a
// warning, and the suite starts empty. A write that fails keeps the file's
// previous contents and the value in memory.
//
// What the quit could not write (a full disk, or a file another program
// rewrites in place that does not parse in time) is kept in the journal,
// this suite's own in the machine's state folder (see
// ChangeJournal::journalFolder()): key -> {"value": the value in file form, or
// null when removed, "at": ms since the epoch}, one line a quit. The next
// start takes in those of processes that ended, and one an older build
// kept beside the file ("<file>.tessaline-pending"), in that order, over
// what the file holds, and writes it; a journal goes once the file holds
// what it kept. A line that does not read is kept as
// "<file>.unmerged-<timestamp>" and reported.
//
// Use on the application's thread only.
class FileDefaultsSuite : public DefaultsSuite {
    Q_OBJECT
public:
    static constexpr QLatin1StringView standardSuiteName{"standard"};
    static constexpr QLatin1StringView sharedGroupSuiteName{"group.QVBURLShortenerKit.SharedUserDefaults"};

    explicit FileDefaultsSuite(const QString &filePath, QObject *parent = nullptr, Clock &clock = Clock::system());
    ~FileDefaultsSuite() override;

    // The process-wide suites, opened on first use and owned by the
    // application object.
    static FileDefaultsSuite &standard();
    static FileDefaultsSuite &sharedGroup();
    // Where the suite `name` is kept.
    static QString pathForSuite(const QString &name);

    QString filePath() const;

    std::optional<QVariant> object(const QString &key) const override;
    void setObject(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    QStringList keys() const override;
    // Writes what a failed save left unwritten, now; false when something
    // still is. Runs when the application quits.
    bool synchronize();

private:
    void applyOutsideChange(const QJsonObject &contents);
    void save();
    void retrySave();
    // What is not written yet, as a journal record; none when nothing is.
    std::optional<QJsonObject> pendingRecord() const;
    void takeInPending();
    // values_ in file form, written from the values: a large data value is
    // never held or re-encoded as a JSON tree.
    QByteArray fileText() const;

    ChangeJournal journal_;  // what the quit could not write, until the file holds it
    StoredFile file_;
    QHash<QString, QVariant> values_;
    QSet<QString> embedded_;  // data keys whose bytes are the compact text of a value, written as such
    QSet<QString> unsaved_;   // keys changed here that the file does not have yet
};

}  // namespace tessa::platform
