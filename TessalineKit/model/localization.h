#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace tessa {

// The text of the core library's string table for `key` in the user's
// language; the key itself when the table has no entry for it.
//
// Tables live in TessalineKit/resources/strings/<language>.json, a flat object
// of keys to texts; English (en.json) is the development language and the
// base every other language is laid over. The language is the first of the
// user's UI languages that has a table, chosen once per process.
//
// Placeholders: a text that takes values carries "%1", "%2", ... "%9" for its
// arguments in the order the caller passes them (numbers are passed as their
// decimal text). Fill it with formatted(), never with QString::arg chains,
// so that a "%" inside an argument stays literal.
QString localized(const QString &key);

// `templateText` with every "%N" (one digit, N from 1 to the number of
// arguments)
// replaced by argument N, in one pass: inserted text is never scanned again.
// No locale is involved. Other "%" sequences, and placeholders without an
// argument, stay as they are; a template without placeholders comes out
// unchanged.
QString formatted(const QString &templateText, const QStringList &arguments);

// localized(key) used as a template for formatted().
QString localizedFormat(const QString &key, const QStringList &arguments);

// The loaded string table: key to text.
using StringTable = QHash<QString, QString>;

// The table for the given UI languages ("de-DE", "en-US", ...): English with
// the first language that has a table of its own laid over it.
StringTable loadStringTable(const QStringList &uiLanguages);

// While alive, localized() answers from `table` instead of the shipped one.
// For tests only; create and destroy on the main thread, not nested.
class ScopedStringTable {
public:
    explicit ScopedStringTable(StringTable table);
    ~ScopedStringTable();
    ScopedStringTable(const ScopedStringTable &) = delete;
    ScopedStringTable &operator=(const ScopedStringTable &) = delete;

private:
    StringTable table_;
};

}  // namespace tessa
