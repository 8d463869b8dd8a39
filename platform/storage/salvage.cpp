#include "platform/storage/salvage.h"

#include "platform/storage/json_scanner.h"
#include "platform/storage/stored_data_text.h"

#include <QHash>
#include <QJsonDocument>

#include <optional>

namespace tessa::platform {
namespace {

class Scanner : public JsonScanner {
public:
    using JsonScanner::JsonScanner;

    // The text of the list or object at `at` that the text stops in, closed
    // after what of it is whole: a list keeps its whole items, an object its
    // whole members and the one cut short where something of it is kept.
    // Empty when nothing is kept (a text, a number cut short), or when what
    // comes before the cut is no JSON.
    QByteArray closedCut(qsizetype at, int depth) const {
        if (depth > deepest || at >= size() || (this->at(at) != '{' && this->at(at) != '[')) return {};
        const bool object = this->at(at) == '{';
        const char close = object ? '}' : ']';
        qsizetype wholeEnd = at + 1;
        for (qsizetype i = skipSpace(at + 1); i < size();) {
            qsizetype value = i;
            if (object) {
                if (this->at(i) != '"') return {};
                const qsizetype keyEnd = stringEnd(i);
                if (keyEnd == cut) break;
                i = skipSpace(keyEnd);
                if (i >= size()) break;
                if (this->at(i) != ':') return {};
                value = skipSpace(i + 1);
            }
            const qsizetype end = valueEnd(value, depth);
            if (end == cut) {
                // A part of an item would stand for another item.
                if (!object) break;
                const QByteArray inner = closedCut(value, depth + 1);
                if (inner.isEmpty()) break;
                return text().sliced(at, value - at).toByteArray() + inner + close;
            }
            if (end == noValue) return {};
            wholeEnd = end;
            i = skipSpace(end);
            if (i >= size()) break;
            if (this->at(i) != ',') return {};
            i = skipSpace(i + 1);
        }
        return text().sliced(at, wholeEnd - at).toByteArray() + close;
    }

    // The stored data at `at` that the text stops in, up to the cut; none
    // when nothing of it reads.
    std::optional<QJsonValue> cutData(qsizetype at) const {
        static constexpr QByteArrayView marker("\"$base64\"");
        qsizetype i = skipSpace(at + 1);
        if (text().sliced(i).startsWith(marker)) {
            i = skipSpace(i + marker.size());
            if (i >= size() || this->at(i) != ':') return std::nullopt;
            i = skipSpace(i + 1);
            if (i >= size() || this->at(i) != '"') return std::nullopt;
            // The whole groups of four: the bytes before the cut.
            QByteArray groups = text().sliced(i + 1).toByteArray();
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
};

// `value` (stored data) with only the members `members` names, where it
// holds an object.
QJsonValue withMembers(const QJsonValue &value, const QStringList &members) {
    if (members.isEmpty()) return value;
    const std::optional<QByteArray> bytes = decodeStoredData(value);
    if (!bytes) return value;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject()) return value;
    QJsonObject object = document.object();
    bool left = false;
    for (auto it = object.begin(); it != object.end();) {
        if (members.contains(it.key())) {
            ++it;
        } else {
            it = object.erase(it);
            left = true;
        }
    }
    if (!left) return value;
    return encodeStoredData(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Where the values of one key are in the text.
struct Found {
    struct Text {
        qsizetype from, to;
        bool cut;
    };
    QList<Text> kept;  // the first, then the last few
    int seen = 0;
};

}  // namespace

Salvaged salvageStoredData(QByteArrayView text, const Salvaging &rules) {
    Salvaged out;
    if (text.size() > Salvaged::maxText) {
        text = text.first(Salvaged::maxText);
        out.tooLong = true;
    }
    // First where each key's values are, by their texts alone: a key
    // written a million times is parsed a few times only.
    QHash<QString, Found> found;
    QStringList order;
    const auto add = [&](const QString &key, qsizetype from, qsizetype to, bool cut) {
        Found &f = found[key];
        if (f.seen++ == 0) order << key;
        if (f.seen == 2) ++out.twice;
        const QByteArrayView value = text.sliced(from, to - from);
        for (qsizetype i = 0; i < f.kept.size(); ++i) {
            const Found::Text &k = f.kept.at(i);
            if (!cut && !k.cut && text.sliced(k.from, k.to - k.from) == value) {
                // The same again: its latest place counts.
                if (i > 0) f.kept.move(i, f.kept.size() - 1);
                ++out.leftOut;
                return;
            }
        }
        f.kept.append({from, to, cut});
        if (f.kept.size() > Salvaged::maxValues) {
            f.kept.removeAt(1);
            ++out.leftOut;
        }
    };
    const Scanner s(text);
    qsizetype at = s.skipSpace(0);
    if (at >= s.size() || s.at(at) != '{') return out;
    at = s.skipSpace(at + 1);
    while (at < s.size() && s.at(at) == '"') {
        const qsizetype keyEnd = s.stringEnd(at);
        if (keyEnd == JsonScanner::cut) break;
        const std::optional<QString> key = s.keyOf(at, keyEnd);
        if (!key) break;
        at = s.skipSpace(keyEnd);
        if (at >= s.size() || s.at(at) != ':') break;
        const qsizetype value = s.skipSpace(at + 1);
        const qsizetype end = s.valueEnd(value);
        const bool wanted = !rules.skipped.contains(*key);
        if (end == JsonScanner::cut) {
            if (wanted && value < s.size() && s.at(value) == '{' && rules.keepsCut && rules.keepsCut(*key))
                add(*key, value, s.size(), true);
            break;
        }
        if (end == JsonScanner::noValue) break;
        if (wanted) add(*key, value, end, false);
        at = s.skipSpace(end);
        if (at < s.size() && s.at(at) == ',') at = s.skipSpace(at + 1);
    }
    // Then the values kept, parsed.
    for (const QString &key : std::as_const(order)) {
        const QStringList members = rules.members ? rules.members(key) : QStringList();
        qsizetype n = 0;
        for (const Found::Text &kept : found.value(key).kept) {
            const std::optional<QJsonValue> value = kept.cut ? s.cutData(kept.from) : s.parsed(kept.from, kept.to);
            if (!value || !isStoredData(*value)) continue;
            while (out.parts.size() <= n) out.parts.append(QJsonObject());
            out.parts[n++].insert(key, withMembers(*value, members));
            ++(kept.cut ? out.cut : out.values);
        }
    }
    return out;
}

}  // namespace tessa::platform
