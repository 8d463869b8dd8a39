#include "platform/storage/stored_data_text.h"

#include "platform/storage/json_scanner.h"

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tessa::platform {
namespace {

// Values up to this size are parsed whole, and the small items of a larger
// one in runs of about this size: the tree Qt builds for them stays small,
// and its parser is not called for every item.
constexpr qsizetype kPiece = 64 * 1024;

const QLatin1String kJsonMarker("$json");
const QLatin1String kBase64Marker("$base64");

QByteArray compactText(const QJsonValue &value) {
    // QJsonDocument writes only containers: wrap in an array and strip it.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// The compact text of a value at [begin, end) of `text`, put together piece
// by piece; spelled out in a buffer of its own only once it differs from
// the text itself.
class CompactText {
public:
    CompactText(QByteArrayView text, qsizetype begin, qsizetype end)
        : text_(text), begin_(begin), size_(end - begin), end_(begin) {}

    // Text [from, to) is the compact text of what comes next.
    void keep(qsizetype from, qsizetype to) {
        if (same_ && from == end_) {
            end_ = to;
            return;
        }
        spell();
        out_.append(text_.sliced(from, to - from));
    }
    void add(QByteArrayView compact) {
        spell();
        out_.append(compact);
    }
    // Whether the value's text is its compact text.
    bool isText() const { return same_ && end_ == begin_ + size_; }
    QByteArray take() {
        spell();
        return std::move(out_);
    }

private:
    void spell() {
        if (!same_) return;
        same_ = false;
        out_.reserve(size_);
        out_.append(text_.sliced(begin_, end_ - begin_));
    }

    QByteArrayView text_;
    qsizetype begin_, size_;
    qsizetype end_;  // the text kept so far ends here
    bool same_ = true;
    QByteArray out_;
};

class Reader : JsonScanner {
public:
    explicit Reader(QByteArrayView text) : JsonScanner(text), text_(text) {}

    std::optional<QList<StoredDataMember>> members(QByteArray &text,
                                                   const std::function<bool(const QString &)> &keptAsText) const {
        QList<StoredDataMember> members;
        QSet<QString> keys;
        // Members whose data is a stretch of the text, copied out at the end.
        struct Stretch {
            qsizetype member, from, to;
        };
        QList<Stretch> stretches;
        qsizetype at = skipSpace(0);
        if (at >= size() || text_[at] != '{') return std::nullopt;
        at = skipSpace(at + 1);
        if (at < size() && text_[at] == '}') {
            if (skipSpace(at + 1) != size()) return std::nullopt;
            return members;
        }
        while (true) {
            if (at >= size() || text_[at] != '"') return std::nullopt;
            const qsizetype keyEnd = stringEnd(at);
            if (keyEnd < 0) return std::nullopt;
            std::optional<QString> key = keyOf(at, keyEnd);
            // A key twice: the whole parse tells what is wrong with it.
            if (!key || keys.contains(*key)) return std::nullopt;
            keys.insert(*key);
            at = skipSpace(keyEnd);
            if (at >= size() || text_[at] != ':') return std::nullopt;
            const qsizetype value = skipSpace(at + 1);
            const qsizetype valueEnd = this->valueEnd(value, 1);
            if (valueEnd < 0) return std::nullopt;
            qsizetype embedded = -1, embeddedEnd = -1;
            if (isLargeEmbedded(value, valueEnd, embedded, embeddedEnd)) {
                CompactText compact(text_, embedded, embeddedEnd);
                if (!addContainer(compact, embedded, embeddedEnd, 2)) {
                    if (!keptAsText || !keptAsText(*key)) return std::nullopt;
                    stretches.append({members.size(), embedded, embeddedEnd});
                    members.append({*key, {}, true});
                } else if (compact.isText()) {
                    stretches.append({members.size(), embedded, embeddedEnd});
                    members.append({*key, {}, true});
                } else {
                    members.append({*key, compact.take(), true});
                }
            } else {
                std::optional<StoredDataMember> member = parsedMember(value, valueEnd);
                if (!member) return std::nullopt;
                member->key = *key;
                members.append(std::move(*member));
            }
            at = skipSpace(valueEnd);
            if (at >= size()) return std::nullopt;
            if (text_[at] == '}') break;
            if (text_[at] != ',') return std::nullopt;
            at = skipSpace(at + 1);
        }
        if (skipSpace(at + 1) != size()) return std::nullopt;

        // The largest takes the text over; the others are copied out first.
        std::sort(stretches.begin(), stretches.end(),
                  [](const Stretch &a, const Stretch &b) { return a.to - a.from < b.to - b.from; });
        for (qsizetype i = 0; i + 1 < stretches.size(); ++i) {
            const Stretch &s = stretches.at(i);
            members[s.member].bytes = QByteArray(text.constData() + s.from, s.to - s.from);
        }
        if (!stretches.isEmpty()) {
            const Stretch &s = stretches.last();
            text.truncate(s.to);
            text.remove(0, s.from);
            members[s.member].bytes = std::move(text);
        }
        return members;
    }

    std::optional<QString> repeatedKey() const {
        QSet<QString> keys;
        int depth = 0;
        bool keyNext = false;  // the next string at the top level is a key
        for (qsizetype at = 0; at < size(); ++at) {
            switch (text_[at]) {
            case '"': {
                const qsizetype end = stringEnd(at);
                if (end < 0) return std::nullopt;
                if (keyNext) {
                    keyNext = false;
                    std::optional<QString> key = keyOf(at, end);
                    if (key && keys.contains(*key)) return key;
                    if (key) keys.insert(*std::move(key));
                }
                at = end - 1;
                break;
            }
            case '{': keyNext = ++depth == 1; break;
            case '[': ++depth; break;
            case '}':
            case ']': --depth; break;
            case ',': keyNext = depth == 1; break;
            default: break;
            }
        }
        return std::nullopt;
    }

    bool endsBeforeItsObject() const {
        const qsizetype first = skipSpace(0);
        if (first == size()) return true;
        if (text_[first] != '{') return false;
        int depth = 0;
        for (qsizetype at = first; at < size(); ++at) {
            switch (text_[at]) {
            case '"': {
                const qsizetype end = stringEnd(at);
                if (end < 0) return true;
                at = end - 1;
                break;
            }
            case '{':
            case '[': ++depth; break;
            case '}':
            case ']':
                if (--depth == 0) return false;
                break;
            default: break;
            }
        }
        return true;
    }

private:
    // A member's value at [from, to) in stored-data form, parsed whole.
    std::optional<StoredDataMember> parsedMember(qsizetype from, qsizetype to) const {
        const std::optional<QJsonValue> value = parsed(from, to);
        if (!value) return std::nullopt;
        std::optional<QByteArray> bytes = decodeStoredData(*value);
        if (!bytes) return std::nullopt;
        return StoredDataMember{{}, std::move(*bytes), isEmbeddedData(*value)};
    }

    // Whether the value at [from, to) is {"$json": <a large list or object>},
    // at [value, valueEnd).
    bool isLargeEmbedded(qsizetype from, qsizetype to, qsizetype &value, qsizetype &valueEnd) const {
        static constexpr QByteArrayView marker("\"$json\"");
        if (to - from <= kPiece || text_[from] != '{' || text_[to - 1] != '}') return false;
        qsizetype at = skipSpace(from + 1);
        if (!text_.sliced(at).startsWith(marker)) return false;
        at = skipSpace(at + marker.size());
        if (at >= to || text_[at] != ':') return false;
        value = skipSpace(at + 1);
        if (value >= to || (text_[value] != '{' && text_[value] != '[')) return false;
        valueEnd = this->valueEnd(value, 2);
        return valueEnd > 0 && skipSpace(valueEnd) == to - 1;
    }

    // Puts the compact text of the list or object at [begin, end) in `out`:
    // its large items one by one, the others in runs parsed together. False
    // when it is no JSON, or an object whose keys are not plain and in order.
    bool addContainer(CompactText &out, qsizetype begin, qsizetype end, int depth) const {
        const bool object = text_[begin] == '{';
        const char close = object ? '}' : ']';
        out.keep(begin, begin + 1);
        qsizetype at = skipSpace(begin + 1);
        if (at < end && text_[at] == close) {
            if (at != end - 1) return false;
            out.keep(at, end);
            return true;
        }
        // The run of small items not put in yet, and the comma before it.
        qsizetype runBegin = -1, runEnd = -1, comma = -1;
        const auto putRun = [&] {
            if (runBegin < 0) return true;
            const bool parsed = addParsed(out, runBegin, runEnd, object);
            runBegin = -1;
            return parsed;
        };
        QByteArrayView lastKey;
        bool first = true;
        while (true) {
            if (at >= end) return false;
            const qsizetype item = at;
            qsizetype keyEnd = -1, colon = -1;
            if (object) {
                if (text_[at] != '"') return false;
                keyEnd = stringEnd(at);
                if (keyEnd < 0 || keyEnd >= end) return false;
                const QByteArrayView key = text_.sliced(at + 1, keyEnd - at - 2);
                // In the order QJsonObject keeps, so that a run keeps its place.
                if (!isPlainKey(key) || (!first && !(lastKey < key))) return false;
                lastKey = key;
                first = false;
                colon = skipSpace(keyEnd);
                if (colon >= end || text_[colon] != ':') return false;
                at = skipSpace(colon + 1);
            }
            const qsizetype valueEnd = this->valueEnd(at, depth);
            if (valueEnd < 0 || valueEnd >= end) return false;
            if (valueEnd - at > kPiece && (text_[at] == '{' || text_[at] == '[')) {
                if (!putRun()) return false;
                if (comma >= 0) out.keep(comma, comma + 1);
                if (object) {
                    out.keep(item, keyEnd);
                    out.keep(colon, colon + 1);
                }
                if (!addContainer(out, at, valueEnd, depth + 1)) return false;
            } else {
                if (runBegin < 0) {
                    if (comma >= 0) out.keep(comma, comma + 1);
                    runBegin = item;
                }
                runEnd = valueEnd;
                if (runEnd - runBegin >= kPiece && !putRun()) return false;
            }
            at = skipSpace(valueEnd);
            if (at >= end) return false;
            if (text_[at] == close) {
                if (at != end - 1 || !putRun()) return false;
                out.keep(at, end);
                return true;
            }
            if (text_[at] != ',') return false;
            comma = at;
            at = skipSpace(at + 1);
        }
    }

    // Puts the compact text of the items at [from, to) of a list or an
    // object, as Qt parses and writes them, in `out`.
    bool addParsed(CompactText &out, qsizetype from, qsizetype to, bool object) const {
        const QByteArrayView items = text_.sliced(from, to - from);
        QByteArray wrapped;
        wrapped.reserve(items.size() + 2);
        wrapped.append(object ? '{' : '[').append(items).append(object ? '}' : ']');
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
        if (error.error != QJsonParseError::NoError) return false;
        const QByteArray compact = document.toJson(QJsonDocument::Compact);
        const QByteArrayView inner = QByteArrayView(compact).sliced(1, compact.size() - 2);
        if (inner == items)
            out.keep(from, to);
        else
            out.add(inner);
        return true;
    }

    QByteArrayView text_;
};

}  // namespace

QJsonValue encodeStoredData(const QByteArray &bytes) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + bytes + "]", &error);
    if (error.error == QJsonParseError::NoError && doc.isArray() && doc.array().size() == 1) {
        const QJsonValue value = doc.array().first();
        // Embedding is only safe when reading it back gives the same bytes.
        if (compactText(value) == bytes) return QJsonObject{{kJsonMarker, value}};
    }
    return QJsonObject{{kBase64Marker, QString::fromLatin1(bytes.toBase64())}};
}

std::optional<QByteArray> decodeStoredData(const QJsonValue &value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    if (object.size() != 1) return std::nullopt;
    if (object.contains(kJsonMarker)) return compactText(object.value(kJsonMarker));
    const QJsonValue base64 = object.value(kBase64Marker);
    if (!base64.isString()) return std::nullopt;
    const QString text = base64.toString();
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || QString::fromLatin1(text.toLatin1()) != text) return std::nullopt;
    return *decoded;
}

bool isStoredData(const QJsonValue &value) {
    if (!value.isObject()) return false;
    const QJsonObject object = value.toObject();
    if (object.size() != 1) return false;
    // Any embedded value has a compact text; base64 has to be decoded to know.
    return object.contains(kJsonMarker) || decodeStoredData(value).has_value();
}

bool embedsAsJson(const QByteArray &bytes) { return isEmbeddedData(encodeStoredData(bytes)); }

bool isEmbeddedData(const QJsonValue &fileForm) { return fileForm.toObject().contains(kJsonMarker); }

void JsonObjectText::add(const QString &key, const QJsonValue &value) {
    members_.append({key, compactText(key), compactText(value), false});
}

void JsonObjectText::addData(const QString &key, const QByteArray &bytes, bool embedded) {
    // Base64 text needs no escaping.
    members_.append({key, compactText(key), embedded ? bytes : "{\"$base64\":\"" + bytes.toBase64() + "\"}", embedded});
}

QByteArray JsonObjectText::text() const {
    static constexpr QByteArrayView kFirst("\n    "), kNext(",\n    "), kColon(": "), kEmbedOpen("{\"$json\": "),
        kEmbedClose("}");
    QList<const Member *> sorted;
    sorted.reserve(members_.size());
    qsizetype size = 4;
    for (const Member &member : members_) {
        sorted.append(&member);
        size += kNext.size() + member.keyText.size() + kColon.size() + member.valueText.size() +
                (member.embedded ? kEmbedOpen.size() + kEmbedClose.size() : 0);
    }
    // QString's order is QJsonObject's for the keys it builds.
    std::sort(sorted.begin(), sorted.end(), [](const Member *a, const Member *b) { return a->key < b->key; });
    Q_ASSERT(std::adjacent_find(sorted.begin(), sorted.end(),
                                [](const Member *a, const Member *b) { return a->key == b->key; }) == sorted.end());
    // One allocation: a large embedded value is copied once.
    QByteArray out;
    out.reserve(size);
    out += '{';
    for (const Member *member : std::as_const(sorted)) {
        out += member == sorted.first() ? kFirst : kNext;
        out += member->keyText;
        out += kColon;
        if (member->embedded) out += kEmbedOpen;
        out += member->valueText;
        if (member->embedded) out += kEmbedClose;
    }
    out += sorted.isEmpty() ? "}\n" : "\n}\n";
    return out;
}

std::optional<QList<StoredDataMember>> readStoredDataText(QByteArray &text,
                                                          const std::function<bool(const QString &key)> &keptAsText) {
    // `text` changes only once nothing looks at it any more.
    return Reader(text).members(text, keptAsText);
}

std::optional<QString> repeatedKey(QByteArrayView text) { return Reader(text).repeatedKey(); }

bool endsBeforeItsObject(QByteArrayView text) { return Reader(text).endsBeforeItsObject(); }

}  // namespace tessa::platform
