#include "platform/storage/salvage.h"

#include "platform/storage/watched_json_file.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>
#include <optional>

namespace tessa::platform {
namespace {

// Deeper nesting is no stored value of ours, and is not followed.
constexpr int kDeepest = 64;
constexpr qsizetype kCut = -1;      // the text stops inside the value
constexpr qsizetype kNoValue = -2;  // no value starts there

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isStructural(char c) { return c != '\0' && std::strchr(",:[]{}\"", c) != nullptr; }

class Scanner {
public:
    explicit Scanner(QByteArrayView text) : text_(text) {}

    qsizetype size() const { return text_.size(); }
    char at(qsizetype i) const { return text_[i]; }

    qsizetype skipSpace(qsizetype at) const {
        while (at < size() && isSpace(text_[at])) ++at;
        return at;
    }

    // The end of the string whose quote is at `at`; kCut when it has none.
    qsizetype stringEnd(qsizetype at) const {
        for (qsizetype i = at + 1; i < size(); ++i) {
            if (text_[i] == '\\')
                ++i;
            else if (text_[i] == '"')
                return i + 1;
        }
        return kCut;
    }

    // The end of the value at `at`. Only strings and brackets are followed:
    // what the value holds is checked by its parse. A number or a literal
    // that the text ends in may have been longer: cut.
    qsizetype valueEnd(qsizetype at) const {
        if (at >= size()) return kCut;
        const char first = text_[at];
        if (first == '"') return stringEnd(at);
        if (first == '{' || first == '[') {
            int level = 0;
            for (qsizetype i = at; i < size(); ++i) {
                const char c = text_[i];
                if (c == '"') {
                    i = stringEnd(i);
                    if (i == kCut) return kCut;
                    --i;
                } else if (c == '{' || c == '[') {
                    if (++level > kDeepest) return kNoValue;
                } else if (c == '}' || c == ']') {
                    if (--level == 0) return i + 1;
                }
            }
            return kCut;
        }
        if (isStructural(first)) return kNoValue;
        qsizetype end = at;
        while (end < size() && !isSpace(text_[end]) && !isStructural(text_[end])) ++end;
        return end == size() ? kCut : end;
    }

    // The value at [from, to) as Qt parses it.
    std::optional<QJsonValue> parsed(qsizetype from, qsizetype to) const {
        return parsedText(text_.sliced(from, to - from));
    }

    static std::optional<QJsonValue> parsedText(QByteArrayView value) {
        QByteArray wrapped;
        wrapped.reserve(value.size() + 2);
        wrapped.append('[').append(value).append(']');
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
        if (error.error != QJsonParseError::NoError || document.array().size() != 1) return std::nullopt;
        return document.array().first();
    }

    // The text of the list or object at `at` that the text stops in, closed
    // after what of it is whole: a list keeps its whole items, an object its
    // whole members and the one cut short where something of it is kept.
    // Empty when nothing is kept (a text, a number cut short), or when what
    // comes before the cut is no JSON.
    QByteArray closedCut(qsizetype at, int depth) const {
        if (depth > kDeepest || at >= size() || (text_[at] != '{' && text_[at] != '[')) return {};
        const bool object = text_[at] == '{';
        const char close = object ? '}' : ']';
        qsizetype wholeEnd = at + 1;
        for (qsizetype i = skipSpace(at + 1); i < size();) {
            qsizetype value = i;
            if (object) {
                if (text_[i] != '"') return {};
                const qsizetype keyEnd = stringEnd(i);
                if (keyEnd == kCut) break;
                i = skipSpace(keyEnd);
                if (i >= size()) break;
                if (text_[i] != ':') return {};
                value = skipSpace(i + 1);
            }
            const qsizetype end = valueEnd(value);
            if (end == kCut) {
                // A part of an item would stand for another item.
                if (!object) break;
                const QByteArray inner = closedCut(value, depth + 1);
                if (inner.isEmpty()) break;
                return text_.sliced(at, value - at).toByteArray() + inner + close;
            }
            if (end == kNoValue) return {};
            wholeEnd = end;
            i = skipSpace(end);
            if (i >= size()) break;
            if (text_[i] != ',') return {};
            i = skipSpace(i + 1);
        }
        return text_.sliced(at, wholeEnd - at).toByteArray() + close;
    }

    // The stored data at `at` that the text stops in, up to the cut; none
    // when nothing of it reads.
    std::optional<QJsonValue> cutData(qsizetype at) const {
        static constexpr QByteArrayView marker("\"$base64\"");
        qsizetype i = skipSpace(at + 1);
        if (text_.sliced(i).startsWith(marker)) {
            i = skipSpace(i + marker.size());
            if (i >= size() || text_[i] != ':') return std::nullopt;
            i = skipSpace(i + 1);
            if (i >= size() || text_[i] != '"') return std::nullopt;
            // The whole groups of four: the bytes before the cut.
            QByteArray groups = text_.sliced(i + 1).toByteArray();
            groups.truncate(groups.size() / 4 * 4);
            const auto bytes = QByteArray::fromBase64Encoding(groups, QByteArray::AbortOnBase64DecodingErrors);
            if (!bytes) return std::nullopt;
            const Scanner inner(*bytes);
            const QByteArray closed = inner.closedCut(inner.skipSpace(0), 1);
            if (closed.isEmpty() || !parsedText(closed)) return std::nullopt;
            return encodeStoredData(closed);
        }
        const QByteArray closed = closedCut(at, 0);
        if (closed.isEmpty()) return std::nullopt;
        return parsedText(closed);
    }

private:
    QByteArrayView text_;
};

}  // namespace

Salvaged salvageStoredData(QByteArrayView text, const std::function<bool(const QString &key)> &keepsCut,
                           const QStringList &skipped) {
    Salvaged out;
    QHash<QString, int> read;  // of each key, the values read
    const auto add = [&](const QString &key, const std::optional<QJsonValue> &value, bool cut) {
        if (!value || !isStoredData(*value)) return;
        const int n = read[key]++;
        if (n == 1) ++out.twice;
        while (out.parts.size() <= n) out.parts.append(QJsonObject());
        out.parts[n].insert(key, *value);
        ++(cut ? out.cut : out.values);
    };
    const Scanner s(text);
    qsizetype at = s.skipSpace(0);
    if (at >= s.size() || s.at(at) != '{') return out;
    at = s.skipSpace(at + 1);
    while (at < s.size() && s.at(at) == '"') {
        const qsizetype keyEnd = s.stringEnd(at);
        if (keyEnd == kCut) break;
        const std::optional<QJsonValue> key = s.parsed(at, keyEnd);
        if (!key || !key->isString()) break;
        at = s.skipSpace(keyEnd);
        if (at >= s.size() || s.at(at) != ':') break;
        const qsizetype value = s.skipSpace(at + 1);
        const qsizetype end = s.valueEnd(value);
        const bool wanted = !skipped.contains(key->toString());
        if (end == kCut) {
            if (wanted && value < s.size() && s.at(value) == '{' && keepsCut && keepsCut(key->toString()))
                add(key->toString(), s.cutData(value), true);
            break;
        }
        if (end == kNoValue) break;
        if (wanted) add(key->toString(), s.parsed(value, end), false);
        at = s.skipSpace(end);
        if (at < s.size() && s.at(at) == ',') at = s.skipSpace(at + 1);
    }
    return out;
}

}  // namespace tessa::platform
