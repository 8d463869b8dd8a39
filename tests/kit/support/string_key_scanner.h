#pragma once

#include <QList>
#include <QSet>
#include <QString>

namespace tessa::test {

// A C++ or QML source file; the language follows the path's extension
// (.qml and .js are QML/JavaScript, anything else C++).
struct SourceFile {
    QString path;
    QString text;
};

// A string-table key a source passes to the table, where it does so, and
// through what: the function or constructor it is an argument of, the
// error function that returns it, or the struct field or variable it is
// kept in until it is looked up.
struct KeyUse {
    QString key;
    QString path;
    int line = 0;
    QString via;

    friend bool operator==(const KeyUse &, const KeyUse &) = default;
};

// Finds the keys a source file uses, from what the code shows rather than
// from what a text looks like:
// - the first argument of localized() and localizedFormat() (in QML,
//   Strings.localized());
// - every argument of LocalizedErrorWithKey;
// - what errorDescription() and recoverySuggestion() definitions return;
// - a struct field or a variable that a localized() argument reads, through
//   that field's place in the file's tables of the struct or that variable's
//   initialiser.
// Only whole literals count (QStringLiteral("k"), QLatin1String("k"),
// "k"_s, "k", also as either branch of a ?:); a literal that is
// concatenated, formatted with .arg() or passed through another function is
// not a key.
QList<KeyUse> findStringKeys(const SourceFile &file);

// The uses whose key is not in `table`.
QList<KeyUse> missingKeys(const QList<KeyUse> &uses, const QSet<QString> &table);

}  // namespace tessa::test
