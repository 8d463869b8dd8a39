#include "platform/cloud/store_merge.h"

#include "platform/cloud/writes_record.h"
#include "platform/storage/journal_keys.h"
#include "platform/storage/watched_json_file.h"

#include <QBitArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <tuple>
#include <utility>

namespace tessa::platform::store_merge {

RecordsInAll &recordsInAll() {
    static RecordsInAll bound;
    return bound;
}

namespace {

using Replay = CloudStore::Replay;
using ReplayRuns = CloudStore::ReplayRuns;
using Run = CloudStore::Run;

// Values larger than this are kept deflated. Level 1: on a 10,000-link
// history it packs in under half the time of the default level, for about
// 6 bytes a link more.
constexpr qsizetype kPackAbove = 64 * 1024;
constexpr int kPackLevel = 1;
// The pending file: key -> {"value": stored data or null (removed),
// "base": the value an update was made on, or null when there was none;
// absent for a value set or removed here, which wins} (see KeptChanges).
std::optional<QByteArray> pendingData(const QJsonValue &value) {
    return value.isNull() ? std::nullopt : decodeStoredData(value);
}

QByteArray compactText(const QJsonValue &value) {
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

std::optional<QJsonValue> jsonValue(const QByteArray &text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1) return std::nullopt;
    return doc.array().first();
}

// Three-way merge of two values made from `base`: what one side alone
// changed is taken from it; where both changed, objects are merged member
// by member, lists keep what either side added and lose what either
// removed, and otherwise ours wins. Missing members are undefined values.
QJsonValue merged(const QJsonValue &base, const QJsonValue &ours, const QJsonValue &theirs) {
    if (ours == theirs || theirs == base) return ours;
    if (ours == base) return theirs;
    if (ours.isObject() && theirs.isObject()) {
        const QJsonObject b = base.toObject(), o = ours.toObject(), t = theirs.toObject();
        QJsonObject out = t;
        QStringList keys = o.keys() + t.keys() + b.keys();
        keys.removeDuplicates();
        for (const QString &key : std::as_const(keys)) {
            const QJsonValue value = merged(b.value(key), o.value(key), t.value(key));
            if (value.isUndefined())
                out.remove(key);
            else
                out.insert(key, value);
        }
        return out;
    }
    if (ours.isArray() && theirs.isArray()) {
        const QJsonArray b = base.toArray(), o = ours.toArray(), t = theirs.toArray();
        const auto texts = [](const QJsonArray &items) {
            QSet<QByteArray> out;
            for (const QJsonValue &item : items) out.insert(compactText(item));
            return out;
        };
        const QSet<QByteArray> inBase = texts(b), inOurs = texts(o), inTheirs = texts(t);
        // Their list, less what we removed, with what we added where we put it.
        QJsonArray out;
        for (const QJsonValue &item : t) {
            const QByteArray text = compactText(item);
            if (!inBase.contains(text) || inOurs.contains(text)) out.append(item);
        }
        for (qsizetype i = 0; i < o.size(); ++i) {
            const QByteArray text = compactText(o.at(i));
            if (!inBase.contains(text) && !inTheirs.contains(text)) out.insert(std::min(i, out.size()), o.at(i));
        }
        return out;
    }
    return ours;
}

bool sameValue(const std::optional<CloudStore::Stored> &a, const std::optional<CloudStore::Stored> &b) {
    return a.has_value() == b.has_value() && (!a || a->bytes == b->bytes);
}

// The store's own key: of each writer (a process's store), up to which of
// its changes the file holds them (see KeptChanges::heldThrough):
// {"<writer>": {"n": place, "at": ms since the epoch of the write}}. A file
// that says it holds a change of ours and lacks it had it taken out
// elsewhere; one that does not is an older copy. Any build carries it along
// as a key of its own; readers never see it.
writes_record::Record writesRecordOf(const std::optional<QByteArray> &bytes) {
    return bytes ? writes_record::read(*bytes) : writes_record::Record();
}

writes_record::Record writesRecordInFile(const QJsonObject &contents) {
    const QJsonValue stored = contents.value(writesKey);
    return writesRecordOf(stored.isUndefined() ? std::nullopt : decodeStoredData(stored));
}

QHash<QString, qint64> writesInFile(const QJsonObject &contents) {
    return writes_record::places(writesRecordInFile(contents));
}

using Removals = QHash<QString, QHash<QString, qint64>>;

// A record's names in the order QJsonObject keeps its keys, so that the
// text written is the compact text of what it reads as.
template <typename Hash> QList<typename Hash::const_iterator> inKeyOrder(const Hash &hash) {
    QList<typename Hash::const_iterator> order;
    order.reserve(hash.size());
    for (auto it = hash.constBegin(); it != hash.constEnd(); ++it) order.append(it);
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.key() < b.key(); });
    return order;
}

// `text` as a JSON string, as QJsonDocument writes it.
void appendString(QByteArray &out, const QString &text) {
    const bool plain = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\';
    });
    if (!plain) {
        out += compactText(QJsonValue(text));
        return;
    }
    out += '"';
    out += text.toLatin1();
    out += '"';
}

// The order a record's bound keeps its changes in: those dated by now,
// the latest first; then those dated ahead of the clock, the nearest first,
// so that no date ahead outranks one that has come.
bool keptBefore(qint64 a, qint64 b, qint64 now) {
    const bool aAhead = a > now, bAhead = b > now;
    if (aAhead != bAhead) return bAhead;
    return aAhead ? a < b : a > b;
}

// Of `order`, sorted by keptBefore, how many lead while whole changes (a
// run of one time) are no more than `entries` and `bytes`; only a first
// change larger than that is cut.
template <typename Items> qsizetype keptCount(const Items &order, qsizetype entries, qsizetype bytes) {
    qsizetype kept = 0, keptBytes = 0;
    while (kept < order.size()) {
        qsizetype end = kept, changeBytes = 0;
        while (end < order.size() && order.at(end).at == order.at(kept).at) changeBytes += order.at(end++).size;
        if (end <= entries && keptBytes + changeBytes <= bytes) {
            kept = end;
            keptBytes += changeBytes;
            continue;
        }
        if (kept == 0)
            while (kept < end && kept < entries && keptBytes + order.at(kept).size <= bytes)
                keptBytes += order.at(kept++).size;
        break;
    }
    return kept;
}

// Of one key's entries, whole changes (the entries of one change share its
// time), by keptBefore, while they are no more than removalsKeptPerKey
// entries and recordBytesPerKey bytes; of two changes at one time, both or
// neither. Only a single change larger than that is cut, by name.
template <typename Entries, typename At, typename Size>
void keepLatestChanges(Entries &entries, qint64 now, const At &at, const Size &size) {
    qsizetype bytes = 0;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) bytes += size(it.key(), *it);
    if (entries.size() <= removalsKeptPerKey && bytes <= recordBytesPerKey) return;
    struct Item {
        qint64 at;
        QString name;
        qsizetype size;
    };
    QList<Item> order;
    order.reserve(entries.size());
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        order.append({at(*it), it.key(), size(it.key(), *it)});
    std::sort(order.begin(), order.end(), [now](const Item &a, const Item &b) {
        return a.at != b.at ? keptBefore(a.at, b.at, now) : a.name < b.name;
    });
    const qsizetype kept = keptCount(order, removalsKeptPerKey, recordBytesPerKey);
    for (auto it = order.cbegin() + kept; it != order.cend(); ++it) entries.remove(it->name);
}

// Of a record's keys together (key -> entry -> what it holds), whole changes
// by keptBefore within recordsInAll, as keepLatestChanges keeps those of
// one key; keys left empty go.
template <typename Record, typename At, typename Size>
void keepLatestInAll(Record &record, qint64 now, const At &at, const Size &size) {
    const RecordsInAll bound = recordsInAll();
    qsizetype count = 0, bytes = 0;
    for (auto key = record.constBegin(); key != record.constEnd(); ++key) {
        count += key->size();
        for (auto it = key->constBegin(); it != key->constEnd(); ++it) bytes += size(it.key(), *it);
    }
    if (count <= bound.entries && bytes <= bound.bytes) return;
    struct Item {
        qint64 at;
        QString key, name;
        qsizetype size;
    };
    QList<Item> order;
    order.reserve(count);
    for (auto key = record.constBegin(); key != record.constEnd(); ++key)
        for (auto it = key->constBegin(); it != key->constEnd(); ++it)
            order.append({at(*it), key.key(), it.key(), size(it.key(), *it)});
    std::sort(order.begin(), order.end(), [now](const Item &a, const Item &b) {
        if (a.at != b.at) return keptBefore(a.at, b.at, now);
        return a.key != b.key ? a.key < b.key : a.name < b.name;
    });
    const qsizetype kept = keptCount(order, bound.entries, bound.bytes);
    for (auto it = order.cbegin() + kept; it != order.cend(); ++it) {
        const auto key = record.find(it->key);
        key->remove(it->name);
        if (key->isEmpty()) record.erase(key);
    }
}

// A removal's time and size, as a bound counts them.
qint64 removalAt(qint64 at) { return at; }
qsizetype removalSize(const QString &name, qint64) { return name.size() + qsizetype(20); }

// Whether a name can be an entry's or a field's: longer ones are not kept.
bool keptName(const QString &name) { return !name.isEmpty() && name.size() <= recordNameMax; }

// A record's JSON text read member by member, as it comes, with no tree
// of it built: a record from outside may be of any size, and only what a
// bound keeps of it is decoded. Any JSON reads; a part that is not what a
// record holds there is passed over.
class RecordReader {
public:
    explicit RecordReader(QByteArrayView text) : text_(text) {}
    bool failed() const { return failed_; }
    // Takes `c` after any white space, when it comes next.
    bool take(char c) {
        space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool expect(char c) { return take(c) || fail(); }
    // Where the reader is in the text.
    qsizetype position() const { return at_; }
    // The span of a string's text between its quotes, and whether it has
    // escapes.
    struct Span {
        qsizetype from = 0, size = 0;
        bool escaped = false;
    };
    std::optional<Span> string() {
        if (!take('"')) return fail(), std::nullopt;
        Span span{at_, 0, false};
        while (at_ < text_.size() && text_[at_] != '"') {
            if (text_[at_] == '\\') {
                span.escaped = true;
                ++at_;
            }
            ++at_;
        }
        if (at_ >= text_.size()) return fail(), std::nullopt;
        span.size = at_++ - span.from;
        return span;
    }
    QString text(const Span &span) const {
        const QByteArrayView raw = text_.sliced(span.from, span.size);
        if (!span.escaped) return QString::fromUtf8(raw);
        const std::optional<QJsonValue> value = jsonValue("\"" + raw.toByteArray() + "\"");
        return value ? value->toString() : QString();
    }
    QByteArrayView raw(const Span &span) const { return text_.sliced(span.from, span.size); }
    // A number, as an integer; none (and passed over) for another value.
    std::optional<qint64> integer() {
        space();
        const qsizetype from = at_;
        while (at_ < text_.size() && (std::isdigit(uchar(text_[at_])) || text_[at_] == '-' || text_[at_] == '+' ||
                                      text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E'))
            ++at_;
        if (at_ == from) {
            skip();
            return std::nullopt;
        }
        const QByteArrayView number = text_.sliced(from, at_ - from);
        bool ok = false;
        const qint64 whole = number.toLongLong(&ok);
        if (ok) return whole;
        const double real = number.toDouble(&ok);
        return ok ? std::optional(qint64(real)) : std::nullopt;
    }
    // Passes over one value, whatever it is.
    void skip() {
        space();
        if (at_ >= text_.size()) return void(fail());
        const char c = text_[at_];
        if (c == '"') return void(string());
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++at_;
            if (take(close)) return;
            do {
                if (c == '{') {
                    string();
                    expect(':');
                }
                skip();
            } while (!failed_ && take(','));
            expect(close);
            return;
        }
        while (at_ < text_.size() && !std::strchr(",}] \t\r\n", text_[at_])) ++at_;
    }
    // Runs `member` on each member of an object, with its name's span;
    // false when the value is not an object (passed over).
    template <typename Member> bool members(const Member &member) {
        space();
        if (at_ >= text_.size() || text_[at_] != '{') {
            skip();
            return false;
        }
        ++at_;
        if (take('}')) return true;
        do {
            const std::optional<Span> name = string();
            if (!name || !expect(':')) return false;
            member(*name);
        } while (!failed_ && take(','));
        return expect('}');
    }

private:
    void space() {
        while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) && text_[at_]) ++at_;
    }
    bool fail() {
        failed_ = true;
        at_ = text_.size();
        return false;
    }
    QByteArrayView text_;
    qsizetype at_ = 0;
    bool failed_ = false;
};

// Of entries read as spans (`at`, `size`, `span`), those a key's bound
// keeps, as keepLatestChanges keeps them; the others are dropped before
// any is decoded.
template <typename Item> void keepChangesRead(QList<Item> &items, qint64 now) {
    qsizetype bytes = 0;
    for (const Item &item : items) bytes += item.size;
    if (items.size() <= removalsKeptPerKey && bytes <= recordBytesPerKey) return;
    std::sort(items.begin(), items.end(), [now](const Item &a, const Item &b) {
        return a.at != b.at ? keptBefore(a.at, b.at, now) : a.order < b.order;
    });
    items.resize(keptCount(items, removalsKeptPerKey, recordBytesPerKey));
}

// The removals a record's text holds (see removedKey), of the keys this app
// joins, and of each what its bound keeps by `now` (none: all), but for
// dates: what has had its year still takes out what it names. A text
// that does not read holds none.
Removals removalsOf(const std::optional<QByteArray> &bytes, std::optional<qint64> now = std::nullopt) {
    Removals removals;
    if (!bytes) return removals;
    RecordReader reader(*bytes);
    // A record from outside may hold millions. Of each key, a first pass
    // takes each entry's date alone; where the bound cuts, those that may
    // rank within it (up to the date of the last it can keep, all of that
    // date) are taken with their sizes and the bound picks among them; then
    // only the names kept are decoded.
    struct Item {
        qint64 at;
        qint32 size;
        qint32 order;
    };
    const auto entries = [](RecordReader &in, const auto &entry) {
        in.members([&](const RecordReader::Span &name) {
            const std::optional<qint64> at = in.integer();
            if (at && name.size > 0 && name.size <= recordNameMax * 4) entry(name, *at);
        });
    };
    const bool read = reader.members([&](const RecordReader::Span &keySpan) {
        const QString key = reader.text(keySpan);
        if (!CloudStore::joinForKey(key)) return reader.skip();
        const QByteArrayView value = QByteArrayView(*bytes).sliced(reader.position());
        QList<qint64> dates;
        qsizetype bytesIn = 0;
        entries(reader, [&](const RecordReader::Span &name, qint64 at) {
            dates.append(at);
            bytesIn += name.size + 20;
        });
        const qsizetype count = dates.size();
        std::optional<QBitArray> kept;
        if (now && (count > removalsKeptPerKey || bytesIn > recordBytesPerKey)) {
            const qint64 clock = *now;
            const auto before = [clock](qint64 a, qint64 b) { return keptBefore(a, b, clock); };
            std::optional<qint64> last;
            if (count > removalsKeptPerKey) {
                std::nth_element(dates.begin(), dates.begin() + removalsKeptPerKey - 1, dates.end(), before);
                last = dates.at(removalsKeptPerKey - 1);
            }
            dates = {};
            QList<Item> items;
            RecordReader candidates(value);
            qint32 index = 0;
            entries(candidates, [&](const RecordReader::Span &name, qint64 at) {
                if (!last || at == *last || before(at, *last)) items.append({at, qint32(name.size + 20), index});
                ++index;
            });
            keepChangesRead(items, clock);
            kept.emplace(count);
            for (const Item &item : std::as_const(items)) kept->setBit(item.order);
        }
        dates = {};
        QHash<QString, qint64> &of = removals[key];
        of.reserve(kept ? kept->count(true) : count);
        RecordReader names(value);
        qsizetype index = 0;
        entries(names, [&](const RecordReader::Span &name, qint64 at) {
            if (kept && !kept->testBit(index++)) return;
            if (QString text = names.text(name); keptName(text)) of.insert(std::move(text), at);
        });
        if (of.isEmpty()) removals.remove(key);
    });
    if (!read || reader.failed()) return {};
    if (now) keepLatestInAll(removals, *now, removalAt, removalSize);
    return removals;
}

// Both records in one: every entry either names, at the later of its two
// dates. No clock moves a date back, so every side writes the same.
Removals unitedRemovals(Removals ours, const Removals &theirs) {
    for (auto key = theirs.constBegin(); key != theirs.constEnd(); ++key) {
        QHash<QString, qint64> &of = ours[key.key()];
        // Shared, not built again: a record from outside may be large.
        if (of.isEmpty()) {
            of = *key;
            continue;
        }
        of.reserve(of.size() + key->size());
        for (auto name = key->constBegin(); name != key->constEnd(); ++name) {
            auto it = of.find(name.key());
            if (it == of.end())
                of.insert(name.key(), name.value());
            else
                *it = std::max(*it, name.value());
        }
    }
    return ours;
}

// What of a record is kept: only the keys this app joins, each entry for
// removalsKeptMs from its date (a date ahead of `now` counts as now) but
// those a file joined names (`heldThere`, see removedKey), and of each key
// the latest whole changes within its bound.
Removals keptRemovals(Removals removals, qint64 now, const Removals *heldThere = nullptr) {
    static const QHash<QString, qint64> none;
    for (auto key = removals.begin(); key != removals.end();) {
        if (!CloudStore::joinForKey(key.key())) {
            key = removals.erase(key);
            continue;
        }
        const auto there = heldThere ? heldThere->constFind(key.key()) : Removals::const_iterator();
        const QHash<QString, qint64> &named = heldThere && there != heldThere->constEnd() ? *there : none;
        const auto gone = [now, &named](const QString &name, qint64 at) {
            return (now - at > removalsKeptMs && !named.contains(name)) || !keptName(name);
        };
        // Looked for first: a record shared with another is not copied to
        // lose nothing.
        bool any = false;
        for (auto it = std::as_const(*key).constBegin(); !any && it != std::as_const(*key).constEnd(); ++it)
            any = gone(it.key(), it.value());
        if (any) key->removeIf([&gone](const auto &entry) { return gone(entry.key(), entry.value()); });
        keepLatestChanges(*key, now, removalAt, removalSize);
        key = key->isEmpty() ? removals.erase(key) : std::next(key);
    }
    keepLatestInAll(removals, now, removalAt, removalSize);
    return removals;
}

// The newest time a writes record's text shows of any write. Read from
// the compact text alone: a name that holds the member's text has its
// quotes escaped there.
qint64 newestWrite(const QByteArray &text) {
    static const QByteArray member = QByteArrayLiteral("\"at\":");
    qint64 newest = 0;
    for (qsizetype at = text.indexOf(member); at >= 0; at = text.indexOf(member, at)) {
        at += member.size();
        qsizetype end = at;
        while (end < text.size() && text.at(end) >= '0' && text.at(end) <= '9') ++end;
        bool ok = false;
        const qint64 time = QByteArrayView(text).sliced(at, end - at).toLongLong(&ok);
        if (ok) newest = std::max(newest, time);
    }
    return newest;
}
// The newest time `values` show, by what their writes record says of each
// write: a removal or change made here is dated no earlier, so that a
// clock far behind does not shorten its year on the machines that hold
// the right time.
qint64 timeShown(const QHash<QString, Value> &values) {
    const auto stored = values.constFind(writesKey);
    return stored == values.constEnd() ? 0 : newestWrite(stored->unpack());
}

// A file whose newest write is this much behind the clock was written by
// clocks behind, or came late.
constexpr qint64 kFileBehindMs = qint64(24) * 3600 * 1000;

// Of a file whose newest write (`newest`) is more than
// kFileBehindMs behind `now`, and behind the newest this side knows of
// (`known`; none when it knows of none), the records dated no later than
// that write count from now by as much as they came before it: a machine
// whose clock is behind, and that never saw another's write, dated them
// by that clock, and a machine with the right time would let them go
// before their year. A file that came while this side was off is not
// behind what it knows. Dates only move on, and of one entry the later
// stands: every side comes to the same bytes. None moves past now.
template <typename Dated> void countFromArrival(qint64 newest, qint64 known, qint64 now, const Dated &dated) {
    if (newest <= 0 || now - newest <= kFileBehindMs || (known > 0 && newest >= known)) return;
    dated([&](qint64 &at) {
        if (at <= newest) at += now - newest;
    });
}

// Which change a field holds (see editedKey).
struct Stamp {
    QString by;
    qint64 n = 0;
    qint64 at = 0;
    bool operator==(const Stamp &other) const { return by == other.by && n == other.n; }
};
// key -> entry -> field -> stamp
using Edits = QHash<QString, QHash<QString, QHash<QString, Stamp>>>;

// An entry's change, as a bound counts it: its last, a date ahead ranking
// after any that came.
struct EditAt {
    qint64 now;
    qint64 operator()(const QHash<QString, Stamp> &stamps) const {
        qint64 latest = stamps.isEmpty() ? 0 : stamps.constBegin()->at;
        for (const Stamp &stamp : stamps)
            if (keptBefore(stamp.at, latest, now)) latest = stamp.at;
        return latest;
    }
};
qsizetype editSize(const QString &name, const QHash<QString, Stamp> &stamps) {
    qsizetype size = name.size() + 4;
    for (auto field = stamps.constBegin(); field != stamps.constEnd(); ++field)
        size += field.key().size() + field->by.size() + 48;
    return size;
}

// The removals a record holds, as removalsOf reads them, from the tree of
// a file from outside already parsed: its text is not written out again to
// be read.
Removals removalsOf(const QJsonObject &record, qint64 now) {
    Removals removals;
    struct Item {
        qint64 at;
        qsizetype size;
        qsizetype order;
    };
    QList<Item> items;
    for (auto key = record.constBegin(); key != record.constEnd(); ++key) {
        if (!key.value().isObject() || !CloudStore::joinForKey(key.key())) continue;
        const QJsonObject names = key.value().toObject();
        items.clear();
        items.reserve(names.size());
        qsizetype order = 0;
        for (auto name = names.constBegin(); name != names.constEnd(); ++name, ++order) {
            const QJsonValue at = name.value();
            const qsizetype size = name.key().size();
            if (at.isDouble() && size > 0 && size <= recordNameMax) items.append({at.toInteger(), size + 20, order});
        }
        keepChangesRead(items, now);
        QHash<QString, qint64> &of = removals[key.key()];
        of.reserve(items.size());
        for (const Item &item : std::as_const(items)) {
            const auto name = names.constBegin() + item.order;
            of.insert(name.key(), item.at);
        }
        if (of.isEmpty()) removals.remove(key.key());
    }
    keepLatestInAll(removals, now, removalAt, removalSize);
    return removals;
}

// The changes a record's text holds (see editedKey), of the keys this app
// joins, read as removalsOf reads: of an entry, the stamps of its last
// editedFieldsPerEntry fields changed, and of a key, what its bound keeps
// by `now` (none: all).
Edits editsOf(const std::optional<QByteArray> &bytes, std::optional<qint64> now = std::nullopt) {
    Edits edits;
    if (!bytes) return edits;
    RecordReader reader(*bytes);
    struct Field {
        qint64 at;
        qsizetype size;
        RecordReader::Span span;
        Stamp stamp;
    };
    QList<Field> fields;
    const bool read = reader.members([&](const RecordReader::Span &keySpan) {
        const QString key = reader.text(keySpan);
        if (!CloudStore::joinForKey(key)) return reader.skip();
        auto &ofKey = edits[key];
        reader.members([&](const RecordReader::Span &entry) {
            fields.clear();
            reader.members([&](const RecordReader::Span &field) {
                Stamp stamp;
                reader.members([&](const RecordReader::Span &member) {
                    const QByteArrayView name = reader.raw(member);
                    if (name == "by") {
                        if (const std::optional<RecordReader::Span> span = reader.string())
                            stamp.by = reader.text(*span);
                    } else if (name == "n") {
                        stamp.n = reader.integer().value_or(0);
                    } else if (name == "at") {
                        stamp.at = reader.integer().value_or(0);
                    } else {
                        reader.skip();
                    }
                });
                if (!stamp.by.isEmpty() && stamp.n > 0 && field.size > 0 && field.size <= recordNameMax * 4 &&
                    stamp.by.size() <= recordNameMax)
                    fields.append({stamp.at, field.size + stamp.by.size() + 48, field, std::move(stamp)});
            });
            if (fields.isEmpty() || entry.size > recordNameMax * 4) return;
            if (fields.size() > editedFieldsPerEntry) {
                std::sort(fields.begin(), fields.end(), [now = now.value_or(0)](const Field &a, const Field &b) {
                    return a.at != b.at ? keptBefore(a.at, b.at, now) : a.span.from < b.span.from;
                });
                fields.resize(editedFieldsPerEntry);
            }
            auto &ofEntry = ofKey[reader.text(entry)];
            for (Field &field : fields)
                if (QString name = reader.text(field.span); keptName(name))
                    ofEntry.insert(std::move(name), std::move(field.stamp));
        });
        if (now) keepLatestChanges(ofKey, *now, EditAt{*now}, editSize);
        ofKey.removeIf([](const auto &entry) { return entry->isEmpty(); });
        if (ofKey.isEmpty()) edits.remove(key);
    });
    if (!read || reader.failed()) return {};
    if (now) keepLatestInAll(edits, *now, EditAt{*now}, editSize);
    return edits;
}

// A record written in one pass (built member by member, one of many
// entries costs the square of their number), as the compact JSON it reads
// as. Empty levels are left out before.
void appendRecord(QByteArray &out, qint64 at) { out += QByteArray::number(at); }
void appendRecord(QByteArray &out, const Stamp &stamp) {
    // The members as QJsonObject orders them: "at", "by", "n".
    out += "{\"at\":";
    out += QByteArray::number(stamp.at);
    out += ",\"by\":";
    appendString(out, stamp.by);
    out += ",\"n\":";
    out += QByteArray::number(stamp.n);
    out += '}';
}
template <typename T> void appendRecord(QByteArray &out, const QHash<QString, T> &record) {
    out += '{';
    bool first = true;
    for (const auto &it : inKeyOrder(record)) {
        if (!std::exchange(first, false)) out += ',';
        appendString(out, it.key());
        out += ':';
        appendRecord(out, *it);
    }
    out += '}';
}
template <typename Record> QByteArray recordText(const Record &record) {
    QByteArray out;
    appendRecord(out, record);
    return out;
}

// Of two stamps of one field, whose change stands: the one the other side
// never saw, where the other side saw this one's or has none. Of two
// neither saw, each side decides alike whatever its clock: the one of the
// writer first by name stands (a field that holds a set keeps what both
// added). `ourHeld`, `theirHeld`: what each side's writes record holds.
CloudStore::Side newerOf(const Stamp *ours, const Stamp *theirs, const QHash<QString, qint64> &ourHeld,
                         const QHash<QString, qint64> &theirHeld) {
    using Side = CloudStore::Side;
    if (!ours && !theirs) return Side::unknown;
    if (ours && theirs && *ours == *theirs) return Side::same;
    const bool oursSeen = ours && theirHeld.value(ours->by) >= ours->n;
    const bool theirsSeen = theirs && ourHeld.value(theirs->by) >= theirs->n;
    if (ours && !oursSeen && (!theirs || theirsSeen)) return Side::ours;
    if (theirs && !theirsSeen && (!ours || oursSeen)) return Side::theirs;
    if (ours && theirs && !oursSeen && !theirsSeen)
        return std::tie(ours->by, ours->n) < std::tie(theirs->by, theirs->n) ? Side::bothOurs : Side::bothTheirs;
    // Each saw the other's: the side without a stamp changed it since
    // without recording (an older build), or holds the other's.
    return theirs ? Side::ours : Side::theirs;
}

// What of a record of changes is kept: only the keys this app joins, and
// of them the entries not taken out (`removals`); of an entry, the stamps
// of the last editedFieldsPerEntry fields changed, each for
// removalsKeptMs from its date (a date ahead of `now` counts as now) but
// those a file joined holds (`heldThere`, see removedKey); of each key,
// the latest whole changes within its bound, as of removals.
Edits keptEdits(Edits edits, const Removals &removals, qint64 now, const Edits *heldThere = nullptr) {
    for (auto key = edits.begin(); key != edits.end();) {
        if (!CloudStore::joinForKey(key.key())) {
            key = edits.erase(key);
            continue;
        }
        const auto removed = removals.constFind(key.key());
        for (auto entry = key->begin(); entry != key->end();) {
            if (!keptName(entry.key()) || (removed != removals.constEnd() && removed->contains(entry.key()))) {
                entry = key->erase(entry);
                continue;
            }
            const auto there = [&](const QString &field) {
                if (!heldThere) return false;
                const auto ofKey = heldThere->constFind(key.key());
                if (ofKey == heldThere->constEnd()) return false;
                const auto ofEntry = ofKey->constFind(entry.key());
                return ofEntry != ofKey->constEnd() && ofEntry->contains(field);
            };
            entry->removeIf([&](const auto &field) {
                return (now - field->at > removalsKeptMs && !there(field.key())) || !keptName(field.key()) ||
                       field->by.size() > recordNameMax;
            });
            if (entry->size() > editedFieldsPerEntry) {
                QList<std::pair<qint64, QString>> order;
                for (auto field = entry->constBegin(); field != entry->constEnd(); ++field)
                    order.append({field->at, field.key()});
                std::sort(order.begin(), order.end(), [now](const auto &a, const auto &b) {
                    return a.first != b.first ? keptBefore(a.first, b.first, now) : a.second < b.second;
                });
                for (auto it = order.cbegin() + editedFieldsPerEntry; it != order.cend(); ++it)
                    entry->remove(it->second);
            }
            entry = entry->isEmpty() ? key->erase(entry) : std::next(entry);
        }
        keepLatestChanges(*key, now, EditAt{now}, editSize);
        key = key->isEmpty() ? edits.erase(key) : std::next(key);
    }
    keepLatestInAll(edits, now, EditAt{now}, editSize);
    return edits;
}

// Both records in one: of each field, the stamp of the change that
// stands; what of it is kept (see keptEdits), `joining` a file whose
// record is `theirs`.
Edits joinedEdits(Edits ours, const Edits &theirs, const QHash<QString, qint64> &ourHeld,
                  const QHash<QString, qint64> &theirHeld, const Removals &removals, qint64 now, bool joining) {
    for (auto key = theirs.constBegin(); key != theirs.constEnd(); ++key) {
        auto &ofKey = ours[key.key()];
        for (auto entry = key->constBegin(); entry != key->constEnd(); ++entry) {
            auto &ofEntry = ofKey[entry.key()];
            for (auto field = entry->constBegin(); field != entry->constEnd(); ++field) {
                const auto mine = ofEntry.constFind(field.key());
                const Stamp *own = mine == ofEntry.constEnd() ? nullptr : &*mine;
                const CloudStore::Side side = newerOf(own, &*field, ourHeld, theirHeld);
                if (side == CloudStore::Side::theirs || side == CloudStore::Side::bothTheirs)
                    ofEntry.insert(field.key(), *field);
                else if (own && *own == *field && field->at > own->at)
                    // One change, dated apart (made again later): the
                    // later, as of a removal.
                    ofEntry[field.key()].at = field->at;
            }
        }
    }
    return keptEdits(std::move(ours), removals, now, joining ? &theirs : nullptr);
}


std::optional<QByteArray> fileValue(const QJsonObject &contents, const QString &key) {
    const QJsonValue stored = contents.value(key);
    return stored.isUndefined() ? std::nullopt : decodeStoredData(stored);
}
bool fileEmbeds(const QJsonObject &contents, const QString &key) { return isEmbeddedData(contents.value(key)); }
QStringList fileKeys(const QJsonObject &contents) { return contents.keys(); }
Removals fileRemovals(const QJsonObject &contents, qint64 now) {
    const QJsonObject stored = contents.value(removedKey).toObject();
    if (stored.size() == 1 && stored.value(QLatin1String("$json")).isObject())
        return removalsOf(stored.value(QLatin1String("$json")).toObject(), now);
    return removalsOf(fileValue(contents, removedKey), now);
}

// A file's values as decoded, not as its JSON object (see mergeOutside).
struct FileValues {
    const QHash<QString, Value> &values;
    const QSet<QString> &embedded;
    const QHash<QString, QByteArray> &plain;
};
std::optional<QByteArray> fileValue(const FileValues &file, const QString &key) {
    if (const auto plain = file.plain.constFind(key); plain != file.plain.constEnd()) return *plain;
    const auto value = file.values.constFind(key);
    return value == file.values.constEnd() ? std::nullopt : std::optional(value->unpack());
}
bool fileEmbeds(const FileValues &file, const QString &key) { return file.embedded.contains(key); }
QStringList fileKeys(const FileValues &file) { return file.values.keys(); }
writes_record::Record writesRecordInFile(const FileValues &file) { return writesRecordOf(fileValue(file, writesKey)); }
QHash<QString, qint64> writesInFile(const FileValues &file) { return writes_record::places(writesRecordInFile(file)); }
Removals fileRemovals(const FileValues &file, qint64 now) { return removalsOf(fileValue(file, removedKey), now); }

std::optional<QByteArray> shownValue(const QHash<QString, Value> &values, const QString &key) {
    const auto it = values.constFind(key);
    return it == values.constEnd() ? std::nullopt : std::optional(it->unpack());
}

}  // namespace

QHash<QString, QHash<QString, qint64>> removalsIn(const QHash<QString, Value> &values) {
    return removalsOf(shownValue(values, removedKey));
}

void noteAll(QHash<QString, Value> &values, QSet<QString> &embedded, const QList<Note> &notes) {
    if (notes.isEmpty()) return;
    const qint64 shown = timeShown(values);
    std::optional<Removals> removals;
    std::optional<Edits> edits;
    qint64 now = 0;
    for (const Note &note : notes) now = std::max(now, note.now);
    // Cut to their bounds as they are read: a file taken in at a start
    // (from a sync tool, while the app was off) may hold records of any size.
    for (const Note &note : notes) {
        const qint64 dated = std::max(std::min(note.at, note.now), shown);
        if (!note.removed.isEmpty()) {
            if (!removals) removals = removalsOf(shownValue(values, removedKey), now);
            QHash<QString, qint64> &of = (*removals)[note.key];
            for (const QString &name : note.removed) of[name] = std::max(of.value(name), dated);
            // What was changed of them counts no more.
            if (!edits && values.contains(editedKey)) edits = editsOf(shownValue(values, editedKey), now);
            if (edits)
                if (const auto ofKey = edits->find(note.key); ofKey != edits->end())
                    for (const QString &name : note.removed) ofKey->remove(name);
        }
        if (!note.edits.isEmpty() && !note.writer.isEmpty() && note.place > 0) {
            if (!edits) edits = editsOf(shownValue(values, editedKey), now);
            auto &ofKey = (*edits)[note.key];
            for (auto entry = note.edits.constBegin(); entry != note.edits.constEnd(); ++entry)
                for (const QString &field : entry.value())
                    ofKey[entry.key()].insert(field, Stamp{note.writer, note.place, dated});
        }
    }
    const auto put = [&](const QString &key, const auto &record) {
        if (record.isEmpty()) {
            values.remove(key);
            embedded.remove(key);
        } else {
            values.insert(key, {recordText(record), false});
            embedded.insert(key);
        }
    };
    if (removals) put(removedKey, keptRemovals(std::move(*removals), now));
    if (edits) put(editedKey, keptEdits(std::move(*edits), {}, now));
}

void noteRemoved(QHash<QString, Value> &values, QSet<QString> &embedded, const QString &key, const QStringList &names,
                 qint64 at, qint64 now) {
    noteAll(values, embedded, {Note{.key = key, .removed = names, .at = at, .now = now}});
}

std::optional<Stored> withoutRemoved(const QString &key, const Stored &value, const QHash<QString, qint64> &removed) {
    if (removed.isEmpty()) return std::nullopt;
    const std::optional<CloudStore::Join> join = CloudStore::joinForKey(key);
    if (!join || !join->takeOut) return std::nullopt;
    QSet<QString> names;
    names.reserve(removed.size());
    for (auto it = removed.keyBegin(); it != removed.keyEnd(); ++it) names.insert(*it);
    try {
        std::optional<Stored> made = join->takeOut(value, names);
        if (made && !made->compactJson) made->compactJson = embedsAsJson(made->bytes);
        return made;
    } catch (...) {
        // Left as it is: what cannot be read is not written over.
        return std::nullopt;
    }
}

void noteEdited(QHash<QString, Value> &values, QSet<QString> &embedded, const QString &key,
                const QHash<QString, QStringList> &edits, const QString &writer, qint64 place, qint64 at, qint64 now) {
    noteAll(values, embedded,
            {Note{.key = key, .edits = edits, .writer = writer, .place = place, .at = at, .now = now}});
}

namespace {

Seen seenByRecord(const writes_record::Record &file, bool seenBefore, const QHash<QString, Value> &shown,
                  const QList<KeptChanges::Record> &kept) {
    QHash<QString, qint64> held = heldIn(shown);
    for (const KeptChanges::Record &record : kept) {
        const qint64 place = record.entry.value(journal_keys::sequence).toInteger();
        const QString writer = record.entry.value(journal_keys::writer).toString();
        if (record.left || place <= 0 || writer.isEmpty()) continue;
        held.insert(writer, std::max(held.value(writer), place));
    }
    if (file.writers.isEmpty()) return held.isEmpty() ? Seen::unknown : Seen::apart;
    const qint64 floor = writesRecordOf(shownValue(shown, writesKey)).floor;
    // A writer only the file names, heard of there no later than the last
    // one this side let go, may be one it let go: the file is joined.
    bool fileAhead = false, hereAhead = false, unsure = false;
    for (auto it = file.writers.constBegin(); it != file.writers.constEnd(); ++it) {
        const auto ours = held.constFind(it.key());
        if (ours == held.constEnd() && it->place > 0 && floor > 0 && it->at <= floor)
            unsure = true;
        else
            fileAhead |= it->place > (ours == held.constEnd() ? 0 : *ours);
    }
    for (auto it = held.constBegin(); it != held.constEnd(); ++it) {
        const auto theirs = file.writers.constFind(it.key());
        hereAhead |= it.value() > (theirs == file.writers.constEnd() ? 0 : theirs->place);
    }
    if (fileAhead && hereAhead) return Seen::apart;
    if (hereAhead) return seenBefore ? Seen::less : Seen::apart;
    if (unsure) return Seen::apart;
    if (fileAhead) return Seen::more;
    return Seen::same;
}

}  // namespace

Seen seenBy(const QJsonObject &contents, bool seenBefore, const QHash<QString, Value> &shown,
            const QList<KeptChanges::Record> &kept) {
    return seenByRecord(writesRecordInFile(contents), seenBefore, shown, kept);
}

Seen seenBy(const QHash<QString, Value> &file, bool seenBefore, const QHash<QString, Value> &shown,
            const QList<KeptChanges::Record> &kept) {
    return seenByRecord(writesRecordOf(shownValue(file, writesKey)), seenBefore, shown, kept);
}

bool holds(const QHash<QString, qint64> &writes, const QJsonObject &entry) {
    const qint64 place = entry.value(journal_keys::sequence).toInteger();
    return place > 0 && writes.value(entry.value(journal_keys::writer).toString()) >= place;
}

KeptRules keptRules() {
    KeptRules rules;
    rules.holds = holds;
    rules.settled = [](const KeptChanges::Record &record, qint64 now) {
        return record.written && now - record.at >= ownChangesKeptMs;
    };
    // Held by a file from outside without its saying so: what that file
    // shows of them wins since. One it says it holds stays: a copy taken
    // before that file (a sync tool hands copies over out of order) may
    // still come, and lacks it without saying so.
    rules.heldOutside = [](const KeptChanges::Record &record, const QSet<QString> &keys,
                           const QHash<QString, qint64> &writes) {
        return record.written && keys.contains(record.key) && !holds(writes, record.entry);
    };
    // Held by the file as it is, or by one the file says it came from:
    // settled, never made again (what came from outside since wins). A
    // file that does not say so (one whose record never held it, or that
    // records nothing: made by hand, or by a build that kept no record)
    // lacks it unaware: it is made again, however old.
    rules.settledAtStart = [](const QJsonObject &entry, bool byTheFile, const QHash<QString, qint64> &writes) {
        return byTheFile || holds(writes, entry);
    };
    return rules;
}

QHash<QString, qint64> heldIn(const QHash<QString, Value> &values) {
    const auto stored = values.constFind(writesKey);
    return writes_record::places(
        writesRecordOf(stored == values.constEnd() ? std::nullopt : std::optional(stored->unpack())));
}

Value Value::of(QByteArray plain) {
    if (plain.size() <= kPackAbove) return {std::move(plain), false};
    return {qCompress(plain, kPackLevel), true};
}

void valuesOf(QList<StoredDataMember> members, QHash<QString, Value> &values, QSet<QString> &embedded) {
    values.reserve(values.size() + members.size());
    for (StoredDataMember &member : members) {
        if (member.embedded) embedded.insert(member.key);
        values.insert(std::move(member.key), Value{std::move(member.bytes), false});
    }
}

QByteArray Value::unpack() const {
    if (!packed) return bytes;
    QByteArray plain = qUncompress(bytes);
    Q_ASSERT(!plain.isEmpty());  // it was packed here: only corrupt memory fails
    return plain;
}

bool Value::holds(const QByteArray &plain) const {
    if (!packed) return bytes == plain;
    // qCompress puts the plain size first, big-endian.
    return plain.size() > kPackAbove && qFromBigEndian<quint32>(bytes.constData()) == quint32(plain.size()) &&
           unpack() == plain;
}

QList<QList<QJsonObject>> runsOf(const QList<QJsonObject> &entries) {
    QList<QList<QJsonObject>> runs;
    for (const QJsonObject &entry : entries) {
        const bool replayed = entry.contains(journal_keys::kind);
        // One writer's changes of one kind: a replay takes what a later one
        // shows of the value for those before it.
        if (replayed && !runs.isEmpty() && runs.last().first().contains(journal_keys::kind) &&
            runs.last().first().value(journal_keys::kind) == entry.value(journal_keys::kind) &&
            runs.last().first().value(journal_keys::writer) == entry.value(journal_keys::writer))
            runs.last().append(entry);
        else
            runs.append({entry});
    }
    return runs;
}

Made applyEntry(const std::optional<Stored> &stored, const QList<QJsonObject> &run, bool &unmerged) {
    const QJsonObject &entry = run.first();
    const std::optional<QByteArray> now = stored ? std::optional(stored->bytes) : std::nullopt;
    std::optional<QByteArray> ours;
    bool embedded = false;
    if (entry.contains(journal_keys::kind)) {
        // Changes made again from what they hold.
        const Replay replay = CloudStore::replayFor(entry.value(journal_keys::kind).toString());
        if (!replay) {
            unmerged = true;
            return {};
        }
        QList<QJsonValue> changes;
        for (const QJsonObject &made : run) changes.append(made.value(journal_keys::change));
        std::optional<Stored> made;
        try {
            made = replay(stored, changes);
        } catch (...) {
            unmerged = true;
            return {};
        }
        if (!made) return {};
        embedded = made->compactJson ? *made->compactJson : embedsAsJson(made->bytes);
        ours = std::move(made->bytes);
    } else {
        const QJsonValue value = entry.value(journal_keys::value);
        ours = pendingData(value);
        embedded = isEmbeddedData(value);
        // An update's result; one that made nothing adds nothing. A value
        // gone from the file is not taken for removed.
        const std::optional<QByteArray> base =
            entry.contains(journal_keys::base) ? pendingData(entry.value(journal_keys::base)) : std::nullopt;
        if (entry.contains(journal_keys::base) && !ours) return {};
        if (now != ours && entry.contains(journal_keys::base) && now && now != base) {
            // Changed in the file too: merged where both are JSON values.
            const std::optional<QJsonValue> o = embedded ? jsonValue(*ours) : std::nullopt;
            const std::optional<QJsonValue> t = embedsAsJson(*now) ? jsonValue(*now) : std::nullopt;
            const std::optional<QJsonValue> b = !base                 ? std::optional(QJsonValue(QJsonValue::Undefined))
                                                : embedsAsJson(*base) ? jsonValue(*base)
                                                                      : std::nullopt;
            if (!o || !t || !b) {
                unmerged = true;
                return {};
            }
            ours = compactText(merged(*b, *o, *t));
            embedded = true;
        }
    }
    if (now == ours) return {};
    Made made{true, std::nullopt};
    if (ours) made.value = Stored{std::move(*ours), embedded};
    return made;
}

Making makeEntries(std::optional<Stored> value, const QList<QJsonObject> &entries, const std::function<bool()> &stopped,
                   bool eachAlone) {
    Making making;
    const auto note = [&making](const QList<QJsonObject> &run, bool made, bool unmerged) {
        for (qsizetype i = 0; i < run.size(); ++i) {
            making.took.append(made);
            making.unmerged.append(unmerged);
        }
    };
    QList<QList<QJsonObject>> runs;
    if (eachAlone)
        for (const QJsonObject &entry : entries) runs.append({entry});
    else
        runs = runsOf(entries);
    for (qsizetype i = 0; i < runs.size();) {
        if (stopped && stopped()) {
            making.stopped = true;
            return making;
        }
        const QJsonObject &first = runs.at(i).first();
        // Other writers' runs of the same kind that follow: one pass for all.
        qsizetype end = i + 1;
        if (first.contains(journal_keys::kind))
            while (end < runs.size() &&
                   runs.at(end).first().value(journal_keys::kind) == first.value(journal_keys::kind))
                ++end;
        // One writer's run alone goes there too: it gives up at a quit.
        const ReplayRuns replay = first.contains(journal_keys::kind)
                                      ? CloudStore::runsReplayFor(first.value(journal_keys::kind).toString())
                                      : ReplayRuns();
        if (replay) {
            QList<Run> batch;
            for (qsizetype r = i; r < end; ++r) {
                Run run;
                for (const QJsonObject &entry : runs.at(r)) run.changes.append(entry.value(journal_keys::change));
                batch.append(std::move(run));
            }
            std::optional<Stored> made;
            bool failed = false;
            try {
                made = replay(value, batch, stopped);
            } catch (...) {
                // Made one by one below: the one that fails is set aside alone.
                failed = true;
            }
            if (stopped && stopped()) {
                making.stopped = true;
                return making;
            }
            if (!failed) {
                const bool changed = made && (!value || value->bytes != made->bytes);
                for (qsizetype r = i; r < end; ++r) note(runs.at(r), changed && batch.at(r - i).made, false);
                if (changed) {
                    if (!made->compactJson) made->compactJson = embedsAsJson(made->bytes);
                    value = std::move(made);
                    making.changed = true;
                }
                i = end;
                continue;
            }
        }
        for (; i < end; ++i) {
            bool unmerged = false;
            Made made = applyEntry(value, runs.at(i), unmerged);
            if (made.changed) {
                value = std::move(made.value);
                making.changed = true;
            }
            note(runs.at(i), made.changed, unmerged);
        }
    }
    making.value = std::move(value);
    return making;
}

std::optional<Stored> madeAgain(std::optional<Stored> value, const QList<QJsonObject> &entries) {
    // A change that does not merge stays as the file has it.
    return makeEntries(std::move(value), entries, {}).value;
}

KeyTaken makeAgainAtStart(std::optional<Stored> now, const QList<QJsonObject> &entries,
                          const std::function<bool()> &stopped, const QHash<QString, qint64> &removed,
                          const QString &key) {
    KeyTaken taken;
    Making made = makeEntries(std::move(now), entries, stopped);
    if (made.changed && made.value)
        if (std::optional<Stored> kept = withoutRemoved(key, *made.value, removed)) made.value = std::move(kept);
    taken.changed = made.changed;
    taken.took = std::move(made.took);
    taken.unmerged = std::move(made.unmerged);
    if (taken.changed && made.value) {
        taken.embedded = made.value->compactJson.value_or(false);
        taken.value = Value::of(std::move(made.value->bytes));
    }
    return taken;
}

void applyUpdates(QHash<QString, Value> &values, QSet<QString> &embedded, const QHash<QString, QList<Update>> &updates,
                  QHash<QString, qsizetype> *lastMade) {
    for (auto it = updates.constBegin(); it != updates.constEnd(); ++it) {
        std::optional<Stored> value;
        if (auto stored = values.constFind(it.key()); stored != values.constEnd())
            value = Stored{stored->unpack(), embedded.contains(it.key())};
        bool made = false;
        qsizetype last = -1;
        for (qsizetype i = 0; i < it.value().size(); ++i) {
            try {
                if (std::optional<Stored> next = it.value()[i](value)) {
                    value = std::move(next);
                    made = true;
                    last = i;
                }
            } catch (...) {
                // Left as it is; the owner knows why.
            }
        }
        if (lastMade) lastMade->insert(it.key(), last);
        if (!made) continue;
        // Parsing a large value to learn this costs more than all else.
        if (value->compactJson ? *value->compactJson : embedsAsJson(value->bytes))
            embedded.insert(it.key());
        else
            embedded.remove(it.key());
        values.insert(it.key(), {std::move(value->bytes), false});
    }
}

QSet<quint64> makeUpdatedAgain(QHash<QString, Value> &values, QSet<QString> &embedded,
                               const QList<KeptChanges::Record> &records, quint64 recorded,
                               const QHash<QString, qsizetype> &lastMade, const QHash<QString, qint64> &writes,
                               QStringList &madeAgain) {
    QSet<quint64> held;
    for (auto key = lastMade.constBegin(); key != lastMade.constEnd(); ++key) {
        // From the first change whose update ran here or waited for a later
        // one, the key's kept changes in their order: one made later here
        // (a link taken out again) is made after it.
        QList<const KeptChanges::Record *> run;
        bool unsure = false;
        for (const KeptChanges::Record &record : records) {
            if (record.key != key.key() || record.left || record.number > recorded) continue;
            const bool ranHere = !record.written && (record.update >= 0 || record.waiting);
            if (run.isEmpty() && !ranHere) continue;
            run.append(&record);
            // An update of its own that made something holds it.
            unsure = unsure || (ranHere && (record.waiting || record.update != key.value()));
        }
        if (!unsure) continue;
        QList<QJsonObject> entries;
        QList<quint64> numbers;
        for (const KeptChanges::Record *record : std::as_const(run)) {
            // Taken out elsewhere, maybe: the file says it holds it.
            if (holds(writes, record->entry)) {
                held.insert(record->number);
                continue;
            }
            entries.append(record->entry);
            numbers.append(record->number);
        }
        std::optional<Stored> now;
        if (auto value = values.constFind(key.key()); value != values.constEnd())
            now = Stored{value->unpack(), embedded.contains(key.key())};
        // Each alone: the update that ran last may show its own change and
        // lack those before it (a cache's write leaves out what it read
        // and the file lacks).
        Making made = makeEntries(now, entries, {}, true);
        for (qsizetype i = 0; i < numbers.size(); ++i)
            if (!made.unmerged.value(i)) held.insert(numbers.at(i));
        if (!made.changed || sameValue(made.value, now)) continue;
        if (made.value) {
            if ((made.value->compactJson ? *made.value->compactJson : embedsAsJson(made.value->bytes)))
                embedded.insert(key.key());
            else
                embedded.remove(key.key());
            values.insert(key.key(), {std::move(made.value->bytes), false});
        } else {
            values.remove(key.key());
            embedded.remove(key.key());
        }
        madeAgain << key.key();
    }
    return held;
}

QStringList makeKeptAgain(QHash<QString, Value> &values, QSet<QString> &embedded,
                          const QHash<QString, QList<QJsonObject>> &kept, const QStringList &changed,
                          const QHash<QString, qint64> &writes, QSet<QString> &held) {
    QStringList made;
    for (auto it = kept.constBegin(); it != kept.constEnd(); ++it) {
        const QString &key = it.key();
        // As shown here, these changes with it (maybe our own file).
        if (!changed.contains(key)) continue;
        // Those the file came from a file that held: what it shows of them
        // was done elsewhere since.
        QList<QJsonObject> lacking;
        for (const QJsonObject &entry : it.value())
            if (!holds(writes, entry)) lacking.append(entry);
        if (lacking.isEmpty()) {
            held.insert(key);
            continue;
        }
        std::optional<Stored> theirs;
        if (auto value = values.constFind(key); value != values.constEnd())
            theirs = Stored{value->unpack(), embedded.contains(key)};
        std::optional<Stored> ours = madeAgain(theirs, lacking);
        if (sameValue(ours, theirs)) {
            held.insert(key);
            continue;
        }
        if (ours) {
            if (ours->compactJson.value_or(false))
                embedded.insert(key);
            else
                embedded.remove(key);
            values.insert(key, {std::move(ours->bytes), false});
        } else {
            values.remove(key);
            embedded.remove(key);
        }
        made << key;
    }
    return made;
}

QHash<QString, qint64> continuing(QHash<QString, qint64> held, const QHash<QString, Value> &values,
                                  const QList<KeptChanges::Record> &records) {
    QHash<QString, qint64> first;
    for (const KeptChanges::Record &record : records) {
        const qint64 place = record.entry.value(journal_keys::sequence).toInteger();
        const QString writer = record.entry.value(journal_keys::writer).toString();
        if (place <= 0 || writer.isEmpty()) continue;
        auto it = first.find(writer);
        if (it == first.end())
            first.insert(writer, place);
        else
            *it = std::min(*it, place);
    }
    const QHash<QString, qint64> recorded = heldIn(values);
    // A writer the values record nothing of, whose first change they hold
    // is not its first: they came from a file that held none of its own.
    // Nor do they hold what lies between the place they record and the
    // first change kept here (a copy older than changes forgotten here).
    held.removeIf([&](const auto &writer) {
        const auto from = first.constFind(writer.key());
        const auto at = recorded.constFind(writer.key());
        if (at == recorded.constEnd()) return from == first.constEnd() || *from > 1;
        return from != first.constEnd() && *from > *at + 1;
    });
    return held;
}

bool boundWrites(QHash<QString, Value> &values, qint64 now) {
    const auto stored = values.find(writesKey);
    if (stored == values.end()) return false;
    writes_record::Record writes = writes_record::read(stored->unpack());
    if (writes.writers.size() <= writes_record::writersKept) return false;
    *stored = Value::of(writes_record::text(writes_record::bounded(std::move(writes), now)));
    return true;
}

void noteWrites(QHash<QString, Value> &values, QSet<QString> &embedded, const QHash<QString, qint64> &held,
                qint64 now) {
    const auto stored = values.constFind(writesKey);
    writes_record::Record writes =
        writesRecordOf(stored == values.constEnd() ? std::nullopt : std::optional(stored->unpack()));
    bool changed = false;
    for (auto it = held.constBegin(); it != held.constEnd(); ++it) {
        if (const auto was = writes.writers.constFind(it.key());
            was != writes.writers.constEnd() && was->place >= it.value())
            continue;
        writes.writers.insert(it.key(), {it.value(), now});
        changed = true;
    }
    if (!changed && writes.writers.size() <= writes_record::writersKept) return;
    // The writers this write holds furthest stay, whatever else the record names.
    QSet<QString> holding;
    for (auto it = held.constBegin(); it != held.constEnd(); ++it)
        if (writes.writers.value(it.key()).place <= it.value()) holding.insert(it.key());
    writes = writes_record::bounded(std::move(writes), now, holding);
    values.insert(writesKey, {writes_record::text(writes), false});
    embedded.insert(writesKey);
}

namespace {

// The writers of the changes kept here.
QSet<QString> keptWriters(const QHash<QString, QList<QJsonObject>> &kept) {
    QSet<QString> writers;
    for (const QList<QJsonObject> &entries : kept)
        for (const QJsonObject &entry : entries)
            if (const QString writer = entry.value(journal_keys::writer).toString(); !writer.isEmpty())
                writers.insert(writer);
    return writers;
}

template <typename File>
Merged mergeOutsideOf(const QHash<QString, Value> &shown, const QSet<QString> &shownEmbedded, const File &contents,
                      const QSet<QString> &setHere, const QHash<QString, QList<QJsonObject>> &kept, bool pack,
                      Seen seen, qint64 now) {
    Merged merged;
    if (seen == Seen::less) {
        // What is shown stays, and is written back over the copy.
        merged.values = shown;
        merged.embedded = shownEmbedded;
        const QStringList keys = fileKeys(contents);
        for (const QString &key : keys) {
            const auto current = shown.constFind(key);
            if (current == shown.constEnd() || !current->holds(*fileValue(contents, key))) merged.madeAgain << key;
        }
        for (auto it = shown.keyBegin(); it != shown.keyEnd(); ++it)
            if (!keys.contains(*it)) merged.madeAgain << *it;
        return merged;
    }
    const bool joining = seen == Seen::apart;
    // Every removal either side recorded, taken out before any is let go:
    // a record older than its year still takes out the entry it names.
    Removals theirRemovals = fileRemovals(contents, now);
    const qint64 fileNewest = [&] {
        const std::optional<QByteArray> writes = fileValue(contents, writesKey);
        return writes ? newestWrite(*writes) : 0;
    }();
    const qint64 known = timeShown(shown);
    countFromArrival(fileNewest, known, now, [&](const auto &move) {
        for (QHash<QString, qint64> &ofKey : theirRemovals)
            for (qint64 &at : ofKey) move(at);
    });
    const Removals removals = unitedRemovals(removalsOf(shownValue(shown, removedKey), now), theirRemovals);
    if (!joining) theirRemovals = {};
    // What each side saw: its writes record, ours with the changes kept here.
    const QHash<QString, qint64> theirHeld = writesInFile(contents);
    QHash<QString, qint64> ourHeld = heldIn(shown);
    for (const QList<QJsonObject> &entries : kept)
        for (const QJsonObject &entry : entries) {
            const qint64 place = entry.value(journal_keys::sequence).toInteger();
            const QString writer = entry.value(journal_keys::writer).toString();
            if (place > 0 && !writer.isEmpty()) ourHeld.insert(writer, std::max(ourHeld.value(writer), place));
        }
    const Edits ourEdits = editsOf(shownValue(shown, editedKey), now);
    Edits theirEdits = editsOf(fileValue(contents, editedKey), now);
    countFromArrival(fileNewest, known, now, [&](const auto &move) {
        for (auto &ofKey : theirEdits)
            for (auto &ofEntry : ofKey)
                for (Stamp &stamp : ofEntry) move(stamp.at);
    });
    // What either side holds of a joined key, less what was taken out; of
    // an entry both hold, each field as the side whose change the other
    // never saw has it.
    // Keys joined with what this side holds: what they hold of ours, we brought.
    QSet<QString> joinedKeys;
    const auto joined = [&](const QString &key, std::optional<Stored> ours,
                            std::optional<Stored> theirs) -> std::optional<Stored> {
        const std::optional<CloudStore::Join> join = CloudStore::joinForKey(key);
        if (!join) return theirs;
        if (ours) joinedKeys.insert(key);
        std::optional<Stored> made;
        const auto oursOf = ourEdits.constFind(key);
        const auto theirsOf = theirEdits.constFind(key);
        const auto stampOf = [](const auto &of, const auto &end, const QString &entry,
                                const QString &field) -> const Stamp * {
            if (of == end) return nullptr;
            const auto fields = of->constFind(entry);
            if (fields == of->constEnd()) return nullptr;
            const auto stamp = fields->constFind(field);
            return stamp == fields->constEnd() ? nullptr : &*stamp;
        };
        const CloudStore::Newer newer = [&](const QString &entry, const QString &field) {
            return newerOf(stampOf(oursOf, ourEdits.constEnd(), entry, field),
                           stampOf(theirsOf, theirEdits.constEnd(), entry, field), ourHeld, theirHeld);
        };
        try {
            made = join->join(ours, theirs, newer);
        } catch (...) {
            // A side that cannot be read: the file's, as it is.
            return theirs;
        }
        // What either side recorded as taken out goes, whatever its date.
        if (made)
            if (std::optional<Stored> kept = withoutRemoved(key, *made, removals.value(key))) made = std::move(kept);
        return made;
    };
    const auto insert = [&](const QString &key, QByteArray plain, bool embedded) {
        auto current = shown.constFind(key);
        if (current != shown.constEnd() && current->holds(plain)) {
            merged.values.insert(key, *current);  // not packed again
        } else if (pack) {
            Value value = Value::of(plain);
            if (value.packed) merged.plain.insert(key, std::move(plain));
            merged.values.insert(key, std::move(value));
            merged.changed << key;
        } else {
            merged.values.insert(key, Value{std::move(plain), false});
            merged.changed << key;
        }
        if (embedded) merged.embedded.insert(key);
    };
    // The file's values as read, when joining: what is written back is
    // told by them, without reading the file's text again.
    QHash<QString, QByteArray> fileTexts;
    for (const QString &key : fileKeys(contents)) {
        if (setHere.contains(key) || isOwnKey(key)) continue;  // a value set here wins
        QByteArray plain = *fileValue(contents, key);
        if (joining) fileTexts.insert(key, plain);
        bool embedded = fileEmbeds(contents, key);
        const auto current = shown.constFind(key);
        // A key only the file holds is joined too, for the removals this side recorded.
        if (joining && (current == shown.constEnd() || !current->holds(plain))) {
            const std::optional<Stored> ours =
                current == shown.constEnd() ? std::nullopt
                                            : std::optional(Stored{current->unpack(), shownEmbedded.contains(key)});
            if (std::optional<Stored> made = joined(key, ours, Stored{plain, embedded})) {
                embedded = (made->compactJson ? *made->compactJson : embedsAsJson(made->bytes));
                plain = std::move(made->bytes);
            }
        }
        insert(key, std::move(plain), embedded);
    }
    // A value set here and not written yet still wins over the file.
    for (const QString &key : setHere) {
        auto value = shown.constFind(key);
        if (value == shown.constEnd()) continue;
        merged.values.insert(key, *value);
        if (shownEmbedded.contains(key)) merged.embedded.insert(key);
    }
    for (auto it = shown.constBegin(); it != shown.constEnd(); ++it) {
        if (merged.values.contains(it.key()) || isOwnKey(it.key())) continue;
        // A key the file never saw is not taken for removed.
        if (joining) {
            const bool embedded = shownEmbedded.contains(it.key());
            const std::optional<Stored> made = joined(it.key(), Stored{it->unpack(), embedded}, std::nullopt);
            if (!made) {
                insert(it.key(), it->unpack(), embedded);
                continue;
            }
            insert(it.key(), made->bytes, (made->compactJson ? *made->compactJson : embedsAsJson(made->bytes)));
            continue;
        }
        merged.changed << it.key();
    }
    // The store's own keys: the writes record of each side, and every
    // removal either recorded.
    // Bounded as it comes (see writes_record::bounded), so that no file
    // holds this side to more than it keeps; those of our kept changes stay.
    // Joined, what the file names is not let go for its time (see removedKey).
    const std::optional<QByteArray> fileWrites = fileValue(contents, writesKey);
    std::optional<writes_record::Record> writes;
    std::optional<QSet<QString>> onlyHere;
    if (joining) {
        writes_record::Record ours = writesRecordOf(shownValue(shown, writesKey));
        const writes_record::Record theirs = writesRecordOf(fileWrites);
        onlyHere.emplace();
        for (auto it = ours.writers.keyBegin(); it != ours.writers.keyEnd(); ++it)
            if (!theirs.writers.contains(*it)) onlyHere->insert(*it);
        writes = writes_record::joined(std::move(ours), theirs);
    } else if (fileWrites) {
        writes = writesRecordOf(fileWrites);
    }
    if (writes)
        insert(writesKey,
               writes_record::text(
                   writes_record::bounded(std::move(*writes), now, keptWriters(kept), onlyHere ? &*onlyHere : nullptr)),
               true);
    else if (shown.contains(writesKey))
        merged.changed << writesKey;
    if (const Removals kept = keptRemovals(removals, now, joining ? &theirRemovals : nullptr); !kept.isEmpty())
        insert(removedKey, recordText(kept), true);
    else if (shown.contains(removedKey))
        merged.changed << removedKey;
    if (const Edits edits = joinedEdits(ourEdits, theirEdits, ourHeld, theirHeld, removals, now, joining);
        !edits.isEmpty())
        insert(editedKey, recordText(edits), true);
    else if (shown.contains(editedKey))
        merged.changed << editedKey;
    merged.fromFile = merged.changed;
    // Our own changes the file lacks (a copy taken before them, renamed in
    // after) are made again on it; one it holds is settled.
    merged.madeAgain = makeKeptAgain(merged.values, merged.embedded, kept, merged.changed, theirHeld, merged.held);
    // A joined value holds our changes because this side brought them, not
    // because the file did: they are still to be kept.
    merged.held -= joinedKeys;
    if (!merged.held.isEmpty()) merged.heldIn = theirHeld;
    // A change made again brings back nothing a removal either side
    // recorded took out (a writer the file no longer records makes
    // every change of it look unheld).
    for (const QString &key : std::as_const(merged.madeAgain)) {
        const auto removed = removals.constFind(key);
        const auto value = merged.values.find(key);
        if (removed == removals.constEnd() || value == merged.values.end()) continue;
        std::optional<Stored> made =
            withoutRemoved(key, Stored{value->unpack(), merged.embedded.contains(key)}, *removed);
        if (!made || value->holds(made->bytes)) continue;
        if (made->compactJson.value_or(false))
            merged.embedded.insert(key);
        else
            merged.embedded.remove(key);
        *value = {std::move(made->bytes), false};
    }
    for (const QString &key : std::as_const(merged.madeAgain)) {
        const auto was = shown.constFind(key);
        if (const auto made = merged.values.find(key); made != merged.values.end()) {
            if (was != shown.constEnd() && was->holds(made->bytes)) {
                *made = *was;
                merged.changed.removeAll(key);
            } else if (pack) {
                *made = Value::of(std::move(made->bytes));
            }
        } else if (was == shown.constEnd()) {
            merged.changed.removeAll(key);
        }
    }
    // Joined, the file lacks what this side adds: written back.
    if (joining)
        for (auto it = merged.values.constBegin(); it != merged.values.constEnd(); ++it) {
            if (merged.madeAgain.contains(it.key())) continue;
            const auto read = fileTexts.constFind(it.key());
            const std::optional<QByteArray> theirs = read != fileTexts.constEnd() ? std::optional(*read)
                                                                                  : fileValue(contents, it.key());
            if (!theirs || !it->holds(*theirs)) merged.madeAgain << it.key();
        }
    // A value made again is not the one packed from them.
    for (const QString &key : std::as_const(merged.madeAgain)) merged.plain.remove(key);
    return merged;
}

}  // namespace

Merged mergeOutside(const QHash<QString, Value> &shown, const QSet<QString> &shownEmbedded, const QJsonObject &contents,
                    const QSet<QString> &setHere, const QHash<QString, QList<QJsonObject>> &kept, bool pack, Seen seen,
                    qint64 now) {
    return mergeOutsideOf(shown, shownEmbedded, contents, setHere, kept, pack, seen, now);
}

Merged mergeOutside(const QHash<QString, Value> &shown, const QSet<QString> &shownEmbedded,
                    const QHash<QString, Value> &file, const QSet<QString> &fileEmbedded,
                    const QHash<QString, QByteArray> &filePlain, const QSet<QString> &setHere,
                    const QHash<QString, QList<QJsonObject>> &kept, bool pack, Seen seen, qint64 now) {
    return mergeOutsideOf(shown, shownEmbedded, FileValues{file, fileEmbedded, filePlain}, setHere, kept, pack, seen,
                          now);
}

}  // namespace tessa::platform::store_merge
