#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace tessa::platform {

// One member of a file of stored data (see encodeStoredData): its key, its
// data as decodeStoredData gives it, and whether the file embeds it.
struct StoredDataMember {
    QString key;
    QByteArray bytes;
    bool embedded = false;
};

// The members of a file of stored data, read from its text without the JSON
// tree of the whole file: a large embedded value (a heavy user's history) is
// parsed a piece at a time, and where its text is already the value's
// compact text (as this app writes it) that text is the data. Gives what a
// parse of the whole file and decodeStoredData give, member by member.
//
// None when the text is not such a file, or is in a form read here only
// through that whole parse (keys out of order in a large value, a key twice,
// deep nesting); the caller then parses it as ever, which also tells what is
// wrong with it. With a result, `text` may have been taken over as the data
// of its largest value; without one it is as it was.
std::optional<QList<StoredDataMember>> readStoredDataText(QByteArray &text);

// A key that the JSON object `text` holds more than once at its top level,
// keys compared as they read (escapes undone); none when each is there once.
// For text that parses as an object: a parse keeps one value of such a key
// without a word, and a write of what it read would lose the others. A walk
// of the text that only follows its strings and brackets.
std::optional<QString> repeatedKey(QByteArrayView text);

// Whether `text` stops before the object it opens is closed, or holds
// nothing but spaces: what a writer that rewrites a file in place leaves
// between its writes, unlike a whole text that is wrong.
bool endsBeforeItsObject(QByteArrayView text);

}  // namespace tessa::platform
