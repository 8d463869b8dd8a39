#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tessa::platform {

// Data values in the stored files (see WatchedJsonFile): bytes that are exactly the compact JSON text
// of a value are embedded as {"$json": <value>} so the file stays readable;
// any other bytes are {"$base64": "<base64>"}.
QJsonValue encodeStoredData(const QByteArray &bytes);
std::optional<QByteArray> decodeStoredData(const QJsonValue &value);
// Whether decodeStoredData reads `value`, without writing embedded values
// back out as text (the costly part for a large one).
bool isStoredData(const QJsonValue &value);
// Whether encodeStoredData embeds `bytes`. It parses them: an owner decides
// once per value and keeps the answer.
bool embedsAsJson(const QByteArray &bytes);
// Whether a data value in file form is an embedded one.
bool isEmbeddedData(const QJsonValue &fileForm);

// The text of one JSON object for StoredFile::save, built from its
// members rather than from a QJsonObject, so that data an owner holds as
// JSON text is copied in as it is instead of being parsed into a tree and
// written out again (costly for a large value). Members may be added in any
// order, each key once; the text has one member a line, keys in the order
// QJsonObject writes them, and parses to the object that QJsonDocument
// would have written for the same values.
class JsonObjectText {
public:
    // A member written as the value's compact JSON text.
    void add(const QString &key, const QJsonValue &value);
    // A data member in the form encodeStoredData gives it, where `embedded`
    // is embedsAsJson(bytes); embedded bytes are spliced in unchanged.
    void addData(const QString &key, const QByteArray &bytes, bool embedded);
    QByteArray text() const;

private:
    struct Member {
        QString key;
        QByteArray keyText;
        QByteArray valueText;  // the embedded bytes themselves when `embedded`
        bool embedded = false;
    };
    QList<Member> members_;
};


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
//
// A member `keptAsText` names whose large embedded value is in no form read
// a piece at a time keeps that value's text as it stands as its data (not
// its compact text), for an owner that reads it in any form; the file is not
// parsed whole for it.
std::optional<QList<StoredDataMember>> readStoredDataText(
    QByteArray &text, const std::function<bool(const QString &key)> &keptAsText = {});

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
