#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

namespace tessa::platform {

// What can still be read of a file of stored data (see encodeStoredData)
// that does not read whole: a key written twice, a text cut short, a member
// that is no stored data.
struct Salvaged {
    // Each an object of stored data: the first value of every key read,
    // then the second value of each key written twice, and so on.
    QList<QJsonObject> parts;
    int values = 0;  // read whole
    int cut = 0;     // read up to where the text stops
    int twice = 0;   // keys written more than once, each value read
};

// Reads every top-level member of `text` that is whole and stored data, up
// to the first place where the text is no object any more. A value the text
// stops in is read only where `keepsCut` says a part of it may stand beside
// the whole (a joined value, whose links are each a value of their own): up
// to the cut, with the whole items of each list cut short; an item cut
// short, a text or a number cut short are left out. A data value in base64
// is read as the bytes its whole groups hold. `skipped` keys are not read.
Salvaged salvageStoredData(QByteArrayView text, const std::function<bool(const QString &key)> &keepsCut,
                           const QStringList &skipped = {});

}  // namespace tessa::platform
