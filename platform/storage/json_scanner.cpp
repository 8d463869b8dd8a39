/*
 * Finds where JSON values end by following quotes and brackets, then lets Qt parse just the piece
 * found. valueEnd() hands strings to stringEnd(), so brackets inside text are not counted. Neither
 * checks the grammar: `[}` has an end, and only parsed() refuses it. An end is one past the value,
 * as parsed() and keyOf() take it.
 */
#include "platform/storage/json_scanner.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstring>

namespace tessa::platform {
namespace {

bool isStructural(char c) { return c != '\0' && std::strchr(",:[]{}\"", c) != nullptr; }

}  // namespace

qsizetype JsonScanner::stringEnd(qsizetype at) const {
    // Text runs long between quotes and escapes: looked through for them a
    // run at a time.
    const char *const data = text_.data();
    const char *const end = data + size();
    const char *quote = nullptr;
    for (const char *c = data + at + 1; c < end;) {
        // The quote found is kept until an escape passes it, so long text is not searched again
        // for each escape. In `"a\"b"` the quote at 3 is escaped: c becomes 4, the next quote is
        // at 5, the end is 6.
        if (!quote || quote < c) {
            quote = static_cast<const char *>(std::memchr(c, '"', end - c));
            if (!quote) return cut;
        }
        const char *escape = static_cast<const char *>(std::memchr(c, '\\', quote - c));
        if (!escape) return quote - data + 1;
        c = escape + 2;
    }
    return cut;
}

qsizetype JsonScanner::valueEnd(qsizetype at, int depth) const {
    if (at >= size()) return cut;
    const char first = text_[at];
    if (first == '"') return stringEnd(at);
    if (first == '{' || first == '[') {
        int level = 0;
        for (qsizetype i = at; i < size(); ++i) {
            const char c = text_[i];
            if (c == '"') {
                const qsizetype end = stringEnd(i);
                if (end == cut) return cut;
                i = end - 1;
            } else if (c == '{' || c == '[') {
                // From depth 0, 64 nested brackets pass and the 65th gives noValue.
                if (++level + depth > deepest) return noValue;
            } else if (c == '}' || c == ']') {
                if (--level == 0) return i + 1;
            }
        }
        return cut;
    }
    if (isStructural(first)) return noValue;
    // White space at `at` would give an empty value, so skipSpace() has to come first.
    qsizetype end = at;
    while (end < size() && !isSpace(text_[end]) && !isStructural(text_[end])) ++end;
    return end == size() ? cut : end;
}

std::optional<QJsonValue> JsonScanner::parsedText(QByteArrayView value) {
    QByteArray wrapped;
    wrapped.reserve(value.size() + 2);
    wrapped.append('[').append(value).append(']');
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    // One element exactly: empty text gives none, `1,2` gives two.
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) return std::nullopt;
    return document.array().first();
}

std::optional<QString> JsonScanner::keyOf(qsizetype from, qsizetype to) const {
    const QByteArrayView inner = text_.sliced(from + 1, to - from - 2);
    if (isPlainKey(inner)) return QString::fromLatin1(inner);
    const std::optional<QJsonValue> value = parsed(from, to);
    if (!value || !value->isString()) return std::nullopt;
    return value->toString();
}

bool JsonScanner::isPlainKey(QByteArrayView key) {
    // Bytes past ASCII fail whether char is signed or not.
    return std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; });
}

}  // namespace tessa::platform
