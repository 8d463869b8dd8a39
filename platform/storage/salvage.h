#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace tessa::platform {

// What can still be read of a file of stored data (see encodeStoredData)
// that does not read whole: a key written twice or many times, a text cut
// short, a member that is no stored data. Bounded whatever the file: of a
// key, a few values; of the text, the first maxText bytes.
struct Salvaged {
    // Each an object of stored data: the first value of every key read,
    // then the second value read of each key written more than once, and so
    // on; maxValues parts at most.
    QList<QJsonObject> parts;
    int values = 0;        // read whole
    int cut = 0;           // read up to where the text stops
    int twice = 0;         // keys written more than once
    int leftOut = 0;       // values of such keys not read, past the few kept
    bool tooLong = false;  // the text goes on past maxText, left unread

    // Of a key written many times, the first value and the last ones
    // (distinct texts) up to this many: a text merge that wrote the key
    // twice gives both, one gone wrong again and again no more.
    static constexpr int maxValues = 3;
    static constexpr qsizetype maxText = qsizetype(256) * 1024 * 1024;
};

struct Salvaging {
    // Whether a value of `key` that the text stops in may stand in part (a
    // joined value, whose links are each a value of their own).
    std::function<bool(const QString &key)> keepsCut;
    // The members a value of `key` is known to have where it is an object;
    // others (what a damaged text made of it) are left out. Empty: any.
    std::function<QStringList(const QString &key)> members;
    // Keys not read.
    QStringList skipped;
};

// Reads every top-level member of `text` that is whole and stored data, up
// to the first place where the text is no object any more. A value the text
// stops in is read only where `keepsCut` says a part of it may stand beside
// the whole: up to the cut, with the whole items of each list cut short; an
// item cut short, a text or a number cut short are left out. A data value in
// base64 is read as the bytes its whole groups hold. Of a value that is an
// object, only the members `members` names are kept.
Salvaged salvageStoredData(QByteArrayView text, const Salvaging &rules);

}  // namespace tessa::platform
