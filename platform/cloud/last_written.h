#pragma once

#include "platform/storage/watched_json_file.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace tessa::platform::last_written {

// What this machine last wrote of a store file, or took in of it since,
// kept in its state folder, never where a sync tool carries it. A copy put
// in the file's place while the app was stopped, made without some of what
// we wrote or took in (a link, or another machine's removal of one), is
// joined with it at the next start, however long ago that was: the journal
// keeps our changes only for minutes. Its first line is the writes record
// of what follows (the file's text), so that a start reads the whole only
// when the file in place lacks some of it. Beside it, a line of its own
// says what the last copy kept held, and how long it is: a copy gone, cut
// short or older than that is told, not taken for "nothing to join".

// Where the copy is kept.
QString copyPath(const QString &filePath);

// Keeps `text`, whose writes record is `writes`. A folder that cannot take
// it (or that others can change) leaves the last one kept, or none.
void keep(const QString &filePath, const QByteArray &text, const QHash<QString, qint64> &writes);
// Keeps the store file itself, taken in with nothing to write: copied as it
// is on disk, when it is still the file `stamp` tells (read at the start,
// or from outside), whose writes record is `writes`. Nothing when the copy
// kept holds that record already, or the file has changed since (what
// changed it is taken in, or written, and kept in turn). Any thread; a
// heavy user's file is never held in memory for it.
void keepFile(const QString &filePath, const WatchedJsonFile::Stamp &stamp, const QHash<QString, qint64> &writes);

// What is kept, as its records tell without reading the text.
struct Kept {
    // What the copy holds, or should: of each writer, up to which of its
    // changes. Empty when nothing is kept.
    QHash<QString, qint64> writes;
    // Why the copy cannot give what `writes` says it holds (gone, cut, its
    // first line unreadable, older than the last one kept); empty when it
    // can, or nothing is kept.
    QString problem;
};
Kept look(const QString &filePath);
// What is kept: the file's text. None, with why in `problem`, when it
// cannot be read whole.
std::optional<QByteArray> text(const QString &filePath, QString *problem = nullptr);

}  // namespace tessa::platform::last_written
