#pragma once

#include <QByteArrayView>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tessa::platform {

// A walk over JSON text that follows only its strings and brackets: where a
// value ends, without a tree of it. What a value holds is checked by its
// parse (parsed()), a piece at a time. The one scanner of the stored files'
// readers: the whole read (readStoredDataText) and the salvage of a text that
// does not read whole (salvageStoredData).
class JsonScanner {
public:
    // Deeper nesting is no stored value of ours, and is not followed.
    static constexpr int deepest = 64;
    // What valueEnd() and stringEnd() give where there is no end.
    static constexpr qsizetype cut = -1;      // the text stops inside the value
    static constexpr qsizetype noValue = -2;  // no value starts there, or it nests too deep

    explicit JsonScanner(QByteArrayView text) : text_(text) {}

    QByteArrayView text() const { return text_; }
    qsizetype size() const { return text_.size(); }
    char at(qsizetype i) const { return text_[i]; }

    // JSON's white space, as Qt's parser takes it.
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    qsizetype skipSpace(qsizetype at) const {
        while (at < size() && isSpace(text_[at])) ++at;
        return at;
    }

    // The end of the string whose opening quote is at `at`; cut when it has none.
    qsizetype stringEnd(qsizetype at) const;

    // The end of the value that starts at `at`, inside `depth` containers.
    // A number or a literal that the text ends in may have been longer: cut.
    qsizetype valueEnd(qsizetype at, int depth = 0) const;

    // The value at [from, to) as Qt parses it.
    std::optional<QJsonValue> parsed(qsizetype from, qsizetype to) const {
        return parsedText(text_.sliced(from, to - from));
    }
    static std::optional<QJsonValue> parsedText(QByteArrayView value);

    // The key whose string is at [from, to), escapes undone.
    std::optional<QString> keyOf(qsizetype from, qsizetype to) const;

    // A key whose text is its compact text and that orders byte by byte as
    // QJsonObject orders its keys: printable ASCII, nothing escaped.
    static bool isPlainKey(QByteArrayView key);

private:
    QByteArrayView text_;
};

}  // namespace tessa::platform
