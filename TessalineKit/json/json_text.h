#pragma once

// The exact text of parts of a JSON document, for stores that must give back
// what they cannot read byte for byte. Pieces are views into the text passed
// in; keep it alive while they are used.

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace tessa::json {

struct MemberText {
    QString key;
    QByteArrayView value;  // the value's text, without surrounding white space
    QByteArrayView text;   // "key": value, as written
};

// The members of the object that `text` holds (white space around it
// allowed); nullopt when it is not one object. Each member's value is JSON
// text of its own; it is not otherwise checked.
std::optional<QList<MemberText>> objectMembers(QByteArrayView text);

// The elements of the array that `text` holds, each as written; nullopt when
// it is not one array.
std::optional<QList<QByteArrayView>> arrayElements(QByteArrayView text);

}  // namespace tessa::json
