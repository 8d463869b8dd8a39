#pragma once

#include "platform/clock/clock.h"
#include "platform/defaults/defaults_suite.h"
#include "platform/storage/save_retry.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>

namespace tessa::platform {

class WatchedJsonFile;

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
// Writes are atomic and private (mode 0600; a folder created here gets 0700);
// writing the value a key already holds leaves the file as it is.
// `changed` fires for every write and removal here, and for exactly the keys
// whose values differ when another process rewrote the file. A file that
// cannot be read is moved aside ("<file>.corrupt-<timestamp>"), reported
// through `storageError` and a warning, and the suite starts empty. A write
// that fails keeps the file's previous contents and the value in memory; it
// is tried again on the clock (after 1 s, then up to every 30 s) and when
// the application quits, and reported once through `storageError` until a
// save succeeds (the retries only log).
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
    void flushAtQuit();
    // values_ in file form, written from the values: a large data value is
    // never held or re-encoded as a JSON tree.
    QByteArray fileText() const;

    WatchedJsonFile *file_;
    QHash<QString, QVariant> values_;
    QSet<QString> embedded_;  // data keys whose bytes are the compact text of a value, written as such
    QSet<QString> unsaved_;   // keys changed here that the file does not have yet
    SaveRetry retry_;
    bool quiet_ = false;  // while a save that failed before is tried again
};

}  // namespace tessa::platform
