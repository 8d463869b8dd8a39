#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace tessa::platform::last_written {

// What this machine last wrote of a store file, kept in its state folder,
// never where a sync tool carries it. A copy put in the file's place while
// the app was stopped, made without some of what we wrote, is joined with
// it at the next start, however long ago our changes were made: the journal
// keeps them only for minutes. Its first line is the writes record of what
// follows (the file's text), so that a start reads the whole only when the
// file in place lacks some of it.

// Keeps `text`, whose writes record is `writes`. A folder that cannot take
// it (or that others can change) leaves the last one kept, or none.
void keep(const QString &filePath, const QByteArray &text, const QHash<QString, qint64> &writes);
// The writes record of what is kept; empty when nothing is.
QHash<QString, qint64> writes(const QString &filePath);
// What is kept: the file's text.
std::optional<QByteArray> text(const QString &filePath);

}  // namespace tessa::platform::last_written
