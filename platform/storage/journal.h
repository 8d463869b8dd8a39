#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>

namespace tessa::platform {

// Changes not yet in a file, kept so that they outlive a crash:
// one JSON object a line, each on disk (synced) when append() returns. The
// file is private (0600) and never a link: a link in its place is refused,
// as is a folder another user can change (see isPrivateFolder()), and what
// is read is checked as opened.
// The owner merges the records into its file when it next writes it and at
// its next start.
class Journal {
public:
    explicit Journal(QString path) : path_(std::move(path)) {}

    const QString &path() const { return path_; }

    // Appends `record`; false, with why in `problem`, when it could not be
    // written.
    bool append(const QJsonObject &record, QString *problem = nullptr) const;
    // Appends `record` unsynced: it reaches the disk with the next record
    // appended. For what costs little when lost. Never creates the journal.
    void appendUnsynced(const QJsonObject &record) const;
    // Replaces the journal with `records`, on disk when it returns.
    bool rewrite(const QList<QJsonObject> &records, QString *problem = nullptr) const;
    // Replaces the file with the text of `parts` in turn, as it is,
    // private like a journal; on disk when it returns only when `synced`.
    bool rewriteText(std::initializer_list<QByteArrayView> parts, bool synced, QString *problem = nullptr) const;
    // The same, with `head` and then the `size` bytes the open file
    // `source` reads from where it stands; false when `source` changed while
    // it was copied.
    bool rewriteCopying(QByteArrayView head, int source, qint64 size, bool synced, QString *problem = nullptr) const;
    // The text of a private file at `path`, whole or its first line (without
    // its end); none when missing, unreadable, a link, or not private.
    static std::optional<QByteArray> readText(const QString &path, bool firstLineOnly = false);

    struct Contents {
        // refused: a link, or a file another user owns or can write.
        enum class State { missing, readable, unreadable, refused } state = State::missing;
        QList<QJsonObject> records;  // in the order appended, unless handed to `take`
        QList<QByteArray> badLines;  // lines that are no record `isValid` accepts
        QString problem;             // when unreadable
    };
    // Read as a stream, line by line: a line that is no object `isValid`
    // accepts is skipped and handed back alone in `badLines`; a last line
    // cut short (a process killed while appending) is no record and goes.
    // A file that is one object over several lines (as one written whole)
    // is one record. Each record goes to `take` when given.
    static Contents read(const QString &path, const std::function<bool(const QJsonObject &)> &isValid,
                         const std::function<void(QJsonObject)> &take = {});
    // Whether `path` may be appended to: ours, and no one else can write it.
    static bool isPrivate(int fd, QString *problem);
    // Makes `folder` and the missing folders above it, each 0700 whatever
    // the umask; folders that exist keep their mode.
    static bool makePrivateFolder(const QString &folder);
    // Whether only this user can put or move a file in `folder` (see
    // folderFaults()); why not in `problem`.
    static bool isPrivateFolder(const QString &folder, QString *problem = nullptr);

    // The records are settled: the journal goes.
    void remove() const;
    bool exists() const;

private:
    // Writes a new copy with `write` (0 or the error) and renames it into place.
    bool rewriteWith(const std::function<int(int fd)> &write, bool synced, QString *problem) const;

    QString path_;
};

}  // namespace tessa::platform
