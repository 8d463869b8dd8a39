#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"

#include "TessalineKit/json/json.h"
#include "TessalineKit/json/json_text.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/model/user_default_storage.h"

#include <QCoroSignal>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <tuple>
#include <type_traits>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tessa {

namespace {

const QString logCategory = QStringLiteral("service-cache");
// From this size (some hundred links) a value is worth a worker thread.
constexpr qsizetype largeValueBytes = 64 * 1024;
const QString historyKey = QStringLiteral("history");
const QString tagsKey = QStringLiteral("tags");
// A change as the store writes it down: {"links": [ShortLink...] (new or
// changed), "was": [ShortLink...] (the changed ones as they were before),
// "tags": [Tag...], "removed": [short address...]}.
const QString changeKind = QStringLiteral("service-history");
const QString changedLinksKey = QStringLiteral("links");
const QString wasKey = QStringLiteral("was");
const QString removedKey = QStringLiteral("removed");
// The ids of the links a removal took out, as known where it was made: the
// store records them so that every machine takes them out.
const QString removedIdsKey = QStringLiteral("ids");
// A link's fields, as it writes them.
const QString idField = QStringLiteral("id");
const QString titleField = QStringLiteral("title");
const QString tagsField = QStringLiteral("tags");
const QString clickCountField = QStringLiteral("clickCount");
const QString tagNameField = QStringLiteral("name");

// The links of `assigned` that are not in `known` as they are there: the
// front and the end both lists share are skipped, one look at each link
// (most of them the same object), so that a new link put in front of a
// large history costs no more than in front of an empty one.
// Those of them that were in `known` go to `was` as they were there.
QJsonArray changedLinks(const QList<ShortLink> &assigned, const QList<ShortLink> &known, QJsonArray *was) {
    const auto same = [](const ShortLink &a, const ShortLink &b) { return a.sharesFieldsWith(b) || a == b; };
    const qsizetype n = assigned.size(), m = known.size();
    qsizetype head = 0, tail = 0;
    while (head < n && head < m && same(assigned.at(head), known.at(head))) ++head;
    while (tail < n - head && tail < m - head && same(assigned.at(n - 1 - tail), known.at(m - 1 - tail))) ++tail;
    QHash<QString, qsizetype> before;
    for (qsizetype i = head; i < m - tail; ++i) before.insert(known.at(i).id(), i);
    QJsonArray links;
    for (qsizetype i = head; i < n - tail; ++i) {
        const ShortLink &link = assigned.at(i);
        const auto it = before.constFind(link.id());
        if (it != before.constEnd() && same(link, known.at(*it))) continue;  // moved only
        links.append(link.toJson());
        if (it != before.constEnd()) was->append(known.at(*it).toJson());
    }
    return links;
}

template <typename T> QList<T> decodedEach(const QJsonValue &list) {
    QList<T> out;
    for (const QJsonValue &item : list.toArray()) {
        try {
            out.append(T::fromJson(item));
        } catch (const std::exception &) {
            // Written from a decoded one: not expected; the others count.
        }
    }
    return out;
}

QString reasonText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const json::JsonError &e) {
        return e.path().isEmpty() ? e.message() : e.message() + QStringLiteral(" at ") + e.path();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString keyOf(const ShortLink &link) { return link.id(); }
QString keyOf(const Tag &tag) { return tag.name(); }

// Whether `stored` is the end of `ours`, id by id: a new link put in front of
// the stored history, the usual write, merges to `ours` without hashing it.
bool endsWith(const QList<ShortLink> &ours, const QList<ShortLink> &stored) {
    if (stored.size() > ours.size()) return false;
    const qsizetype offset = ours.size() - stored.size();
    // The same link object first: it needs no look at the link itself.
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const ShortLink &mine = ours.at(offset + i);
        if (!mine.sharesFieldsWith(stored.at(i)) && mine.id() != stored.at(i).id()) return false;
    }
    return true;
}

// The stored links `ours` lacks (by `idOf`), each once, merged in by date
// (`dateOf`), newest first; a stored list that is the end of ours
// (`sameAt`, position by position) adds nothing. Links are any handle the
// two functions read.
template <typename Link, typename SameAt, typename IdOf, typename DateOf>
QList<Link> mergedNewestFirst(QList<Link> ours, const QList<Link> &stored, const SameAt &sameAt, const IdOf &idOf,
                              const DateOf &dateOf) {
    if (stored.size() <= ours.size()) {
        const qsizetype offset = ours.size() - stored.size();
        qsizetype i = 0;
        while (i < stored.size() && sameAt(ours.at(offset + i), stored.at(i))) ++i;
        if (i == stored.size()) return ours;
    }
    QSet<QString> known;
    known.reserve(ours.size() + stored.size());
    for (const Link &link : std::as_const(ours)) known.insert(idOf(link));
    QList<Link> theirs;
    theirs.reserve(stored.size());
    for (const Link &link : stored) {
        const QString id = idOf(link);
        if (known.contains(id)) continue;
        known.insert(id);
        theirs.append(link);
    }
    known = {};
    if (theirs.isEmpty()) return ours;

    QList<Link> result;
    result.reserve(ours.size() + theirs.size());
    qsizetype i = 0, j = 0;
    while (i < ours.size() && j < theirs.size()) {
        if (dateOf(theirs.at(j)) > dateOf(ours.at(i)))
            result.append(theirs.at(j++));
        else
            result.append(ours.at(i++));
    }
    while (i < ours.size()) result.append(ours.at(i++));
    while (j < theirs.size()) result.append(theirs.at(j++));
    return result;
}

QList<ShortLink> mergedHistory(QList<ShortLink> ours, const QList<ShortLink> &stored) {
    // The same link object first: it needs no look at the link itself.
    return mergedNewestFirst(
        std::move(ours), stored,
        [](const ShortLink &mine, const ShortLink &theirs) {
            return mine.sharesFieldsWith(theirs) || mine.id() == theirs.id();
        },
        [](const ShortLink &link) { return link.id(); }, [](const ShortLink &link) { return link.date(); });
}

// Takes out of `links` those `read` held that `stored` lacks: taken out
// elsewhere since they were read, they are not brought back.
void dropTakenOut(QList<ShortLink> &links, const QList<ShortLink> &read, const QList<ShortLink> &stored) {
    if (read.isEmpty() || endsWith(stored, read)) return;
    QSet<QString> now;
    now.reserve(stored.size());
    for (const ShortLink &link : stored) now.insert(link.id());
    QSet<QString> gone;
    for (const ShortLink &link : read)
        if (!now.contains(link.id())) gone.insert(link.id());
    if (!gone.isEmpty()) links.removeIf([&gone](const ShortLink &link) { return gone.contains(link.id()); });
}

void applyEdit(QJsonObject &fields, const QJsonObject &was, const QJsonObject &now);

// Of each link of `links` that `stored` holds too, the fields not changed
// here since `read` are taken from `stored`: an edit made elsewhere since
// the read (a title, a tag) is kept, and one made here wins field by field.
void keepTheirFields(QList<ShortLink> &links, const QList<ShortLink> &read, const QList<ShortLink> &stored) {
    if (read.isEmpty() || stored.isEmpty()) return;
    QHash<QString, qsizetype> storedAt, readAt;
    storedAt.reserve(stored.size());
    readAt.reserve(read.size());
    for (qsizetype i = stored.size() - 1; i >= 0; --i) storedAt.insert(stored.at(i).id(), i);  // the first wins
    for (qsizetype i = read.size() - 1; i >= 0; --i) readAt.insert(read.at(i).id(), i);
    for (ShortLink &link : links) {
        const auto theirs = storedAt.constFind(link.id());
        const auto was = readAt.constFind(link.id());
        // A link not read here is ours as it is.
        if (theirs == storedAt.constEnd() || was == readAt.constEnd()) continue;
        const ShortLink &their = stored.at(*theirs);
        const ShortLink &before = read.at(*was);
        if (link == their || their == before) continue;
        if (link.sharesFieldsWith(before) || link == before) {
            link = their;
            continue;
        }
        // Both changed it: ours field by field, on theirs.
        QJsonObject fields = their.toJson().toObject();
        applyEdit(fields, before.toJson().toObject(), link.toJson().toObject());
        try {
            link = ShortLink::fromJson(fields);
        } catch (const std::exception &) {
            // Fields that no longer make a link together: ours as it is.
        }
    }
}

QList<Tag> mergedTags(QList<Tag> ours, const QList<Tag> &stored) {
    QSet<QString> names;
    for (const Tag &tag : ours) names.insert(tag.name());
    for (const Tag &tag : stored) {
        if (names.contains(tag.name())) continue;
        names.insert(tag.name());
        ours.append(tag);
    }
    return ours;
}

// `fields` (a link as it stands) with the fields an edit changed from `was`
// to `now`. Tags go by name: those the edit took out go, those it added
// come, and those added elsewhere since the edit began stay.
void applyEdit(QJsonObject &fields, const QJsonObject &was, const QJsonObject &now) {
    for (auto field = now.constBegin(); field != now.constEnd(); ++field) {
        if (was.value(field.key()) == field.value()) continue;
        if (field.key() != tagsField || !fields.value(tagsField).isArray()) {
            fields.insert(field.key(), field.value());
            continue;
        }
        try {
            const auto tagsOf = [](const QJsonValue &value) {
                QList<Tag> tags;
                for (const QJsonValue &tag : value.toArray()) tags.append(Tag::fromJson(tag));
                return tags;
            };
            QJsonArray tags;
            for (const Tag &tag :
                 tagsAfterEdit(tagsOf(fields.value(tagsField)), tagsOf(was.value(tagsField)), tagsOf(field.value())))
                tags.append(tag.toJson());
            fields.insert(tagsField, tags);
        } catch (const std::exception &) {
            // Tags that do not read: the edit's stand.
            fields.insert(field.key(), field.value());
        }
    }
    for (auto field = was.constBegin(); field != was.constEnd(); ++field)
        if (!now.contains(field.key())) fields.remove(field.key());
}

// One stored list, entry by entry. Entries that do not decode are kept as
// written, placed after the decoded entry they followed.
template <typename T> struct StoredList {
    struct Kept {
        std::optional<QString> after;  // key of the decoded entry before it; none at the start
        QByteArrayView text;
    };
    QList<T> items;               // the entries that decode, in stored order
    QList<QByteArrayView> texts;  // the text of each
    QList<QString> keys;          // read light: the key of each
    QList<QDateTime> dates;       // read light: the date of each link
    QList<Kept> kept;
    QString firstProblem;  // where the first kept entry fails to decode

    // False when the text is not JSON at all.
    // Gives up (false) once `stopped` says so, looked at every few entries.
    // `light`: `items` stays empty; each entry's key (and a link's date) is
    // kept instead, and decoded() decodes an entry again when it is needed.
    bool read(QByteArrayView text, const QString &name, const std::function<bool()> &stopped = {}, bool light = false) {
        if (text == "null") return true;
        const auto elements = json::arrayElements(text);
        if (!elements) {
            // Not a list: kept whole, as one entry.
            try {
                json::parse(text.toByteArray());
            } catch (const json::JsonError &) {
                return false;
            }
            keep(std::nullopt, text, name);
            return true;
        }
        std::optional<QString> last;
        for (qsizetype i = 0; i < elements->size(); ++i) {
            if (stopped && i % 1024 == 0 && stopped()) return false;
            const QByteArrayView element = elements->at(i);
            QJsonValue value;
            try {
                value = json::parse(element.toByteArray());
            } catch (const json::JsonError &) {
                return false;
            }
            try {
                T item = T::fromJson(value);
                last = keyOf(item);
                if (light) {
                    keys.append(*last);
                    if constexpr (std::is_same_v<T, ShortLink>) dates.append(item.date());
                } else {
                    items.append(std::move(item));
                }
                texts.append(element);
            } catch (const json::JsonError &e) {
                const QString where = name + QStringLiteral("[%1]").arg(i);
                keep(last, element, e.path().isEmpty() ? where : where + QLatin1Char('.') + e.path());
            } catch (const std::exception &) {
                keep(last, element, name + QStringLiteral("[%1]").arg(i));
            }
        }
        return true;
    }

    void keep(std::optional<QString> after, QByteArrayView text, const QString &where) {
        if (kept.isEmpty() && firstProblem.isEmpty()) firstProblem = where;
        kept.append({std::move(after), text});
    }

    // An entry that decoded, read light, decoded again.
    T decoded(qsizetype i) const { return T::fromJson(json::parse(texts.at(i).toByteArray())); }

    // `list` as stored text, appended to `out`: an entry stored unchanged
    // keeps its text, the kept entries go back where they were (at the end
    // when the entry they followed is gone).
    void write(QByteArray &out, const QList<T> &list) const {
        QHash<QString, qsizetype> storedIndex;
        for (qsizetype i = items.size() - 1; i >= 0; --i) storedIndex.insert(keyOf(items[i]), i);  // first one wins
        writeEntries(
            out, list.size(), [&list](qsizetype i) { return keyOf(list.at(i)); },
            [&](qsizetype i) {
                const T &item = list.at(i);
                const qsizetype index = storedIndex.value(keyOf(item), -1);
                if (index >= 0 && items[index] == item)
                    return QByteArray::fromRawData(texts[index].data(), texts[index].size());
                return detail::encodeStoredJson(item.toJson());
            });
    }

    // `count` entries, the key and the text of each given by `keyAt` and
    // `textAt`, with the kept ones around them.
    template <typename KeyAt, typename TextAt>
    void writeEntries(QByteArray &out, qsizetype count, const KeyAt &keyAt, const TextAt &textAt) const {
        const qsizetype start = out.size();
        out += '[';
        auto put = [&out, start](QByteArrayView entry) {
            if (out.size() > start + 1) out += ',';
            out += entry;
        };
        QHash<QString, QList<QByteArrayView>> keptAfter;
        for (const Kept &k : kept) {
            if (k.after)
                keptAfter[*k.after].append(k.text);
            else
                put(k.text);
        }
        for (qsizetype i = 0; i < count; ++i) {
            put(textAt(i));
            if (keptAfter.isEmpty()) continue;
            if (auto it = keptAfter.find(keyAt(i)); it != keptAfter.end()) {
                for (QByteArrayView entry : std::as_const(*it)) put(entry);
                keptAfter.erase(it);
            }
        }
        for (const Kept &k : kept)
            if (k.after && keptAfter.contains(*k.after)) put(k.text);
        out += ']';
    }
};

}  // namespace

QString UnreadableCloudHistoryError::errorDescription() const {
    return QStringLiteral("service-cache.unreadable-history-error");
}

std::optional<QString> UnreadableCloudHistoryError::recoverySuggestion() const {
    return QStringLiteral("service-cache.unreadable-history-error.recovery");
}

QString UnsavedLinkError::errorDescription() const { return QStringLiteral("service-cache.unsaved-link-error"); }

std::optional<QString> UnsavedLinkError::recoverySuggestion() const {
    return QStringLiteral("service-cache.unsaved-link-error.recovery");
}

struct UbiquitousShortenerServiceCache::StoredValue {
    enum class State { absent, readable, unreadable } state = State::absent;
    QByteArray bytes;  // what the views below point into
    StoredList<ShortLink> history;
    StoredList<Tag> tags;
    QList<QByteArrayView> otherMembers;  // as written
    QStringList otherKeys;               // theirs, in the same order
    std::exception_ptr error;            // why an unreadable value does not decode

    // `stopped`: see StoredList::read; the value then reads as unreadable.
    // `lightHistory`: the history is read light (see StoredList::read).
    static StoredValue read(QByteArray data, const std::function<bool()> &stopped = {}, bool lightHistory = false) {
        StoredValue result;
        result.bytes = std::move(data);
        result.state = State::readable;
        if (!result.readMembers(stopped, lightHistory)) {
            result.state = State::unreadable;
            result.error = std::make_exception_ptr(json::JsonError(QStringLiteral("not a JSON object")));
        }
        return result;
    }

    bool readMembers(const std::function<bool()> &stopped, bool lightHistory) {
        const auto members = json::objectMembers(bytes);
        if (!members) return false;
        bool sawHistory = false, sawTags = false;
        for (const json::MemberText &member : *members) {
            if (member.key == historyKey && !sawHistory) {
                sawHistory = true;
                if (!history.read(member.value, historyKey, stopped, lightHistory)) return false;
            } else if (member.key == tagsKey && !sawTags) {
                sawTags = true;
                if (!tags.read(member.value, tagsKey)) return false;
            } else {
                try {
                    json::parse(member.value.toByteArray());
                } catch (const json::JsonError &) {
                    return false;
                }
                otherMembers.append(member.text);
                otherKeys.append(member.key);
            }
        }
        return true;
    }

    qsizetype keptCount() const { return history.kept.size() + tags.kept.size(); }

    size_t keptSignature() const {
        size_t seed = 0;
        for (const auto &k : history.kept) seed = qHash(k.text, seed);
        for (const auto &k : tags.kept) seed = qHash(k.text, seed);
        return seed;
    }

    // Whether text() is the compact text of its JSON value, when this value
    // was (`compact`; none: not known): new entries are, kept ones are when
    // their value was, and the members must stay in QJsonObject's order.
    std::optional<bool> textIsCompact(std::optional<bool> compact) const {
        if (state == State::absent) return true;
        if (!compact || !*compact) return compact;
        QString previous = tagsKey;
        for (const QString &key : otherKeys) {
            if (!(previous < key)) return false;
            previous = key;
        }
        return true;
    }

    // The lists as stored text, around what is kept here.
    QByteArray text(const QList<ShortLink> &historyList, const QList<Tag> &tagList) const {
        return text([&](QByteArray &out) { history.write(out, historyList); }, tagList);
    }

    // The history list written into the text in place, by `writeHistory`:
    // a large one is not copied once more. `more`: what it adds beyond this
    // value's text, so that the text is not grown (and copied) on the way.
    template <typename WriteHistory>
    QByteArray text(const WriteHistory &writeHistory, const QList<Tag> &tagList, qsizetype more = 0) const {
        QByteArray out;
        out.reserve(bytes.size() + more + 4096);
        out += "{\"history\":";
        writeHistory(out);
        out += ",\"tags\":";
        tags.write(out, tagList);
        for (QByteArrayView member : otherMembers) {
            out += ',';
            out += member;
        }
        out += '}';
        return out;
    }
};

std::optional<platform::CloudStore::Stored> UbiquitousShortenerServiceCache::replay(
    const std::optional<platform::CloudStore::Stored> &data, const QList<QJsonValue> &changes) {
    QList<platform::CloudStore::Run> runs{{changes}};
    return replayRuns(data, runs, {});
}

std::optional<platform::CloudStore::Stored> UbiquitousShortenerServiceCache::replayRuns(
    const std::optional<platform::CloudStore::Stored> &data, QList<platform::CloudStore::Run> &runs,
    const std::function<bool()> &stopped) {
    const auto stop = [&stopped] { return stopped && stopped(); };
    // The stored links are read light, their ids and dates only: one is
    // decoded again where a change touches it, and the others are written
    // back as their text.
    StoredValue stored = data ? StoredValue::read(data->bytes, stopped, true) : StoredValue();
    // Kept, as a write over it is refused.
    if (stored.state == StoredValue::State::unreadable || stop()) return std::nullopt;
    const StoredList<ShortLink> &storedLinks = stored.history;
    const qsizetype storedCount = storedLinks.keys.size();
    // The stored links, and those the runs add, each once: a run's changes
    // are made on what the runs before it made, without writing the list
    // anew between runs. A link taken out is marked gone.
    QHash<qsizetype, ShortLink> editedStored;  // stored links an edit changed, as they are now
    const auto storedLink = [&](qsizetype j) {
        const auto it = editedStored.constFind(j);
        return it != editedStored.constEnd() ? *it : storedLinks.decoded(j);
    };
    const auto storedDate = [&](qsizetype j) {
        const auto it = editedStored.constFind(j);
        return it != editedStored.constEnd() ? it->date() : storedLinks.dates.at(j);
    };
    QList<Tag> tagList = stored.tags.items;
    QHash<QString, qsizetype> at;       // the last stored link of an id
    QHash<QString, qsizetype> firstAt;  // of an id stored more than once, the first
    at.reserve(storedCount);
    for (qsizetype i = 0; i < storedCount; ++i) {
        const QString &id = storedLinks.keys.at(i);
        if (const auto it = at.find(id); it != at.end()) {
            if (!firstAt.contains(id)) firstAt.insert(id, *it);
            *it = i;
        } else {
            at.insert(id, i);
        }
    }
    QList<bool> storedGone;
    QHash<QString, QList<qsizetype>> storedByAddress;  // made at the first removal
    QList<ShortLink> added;                            // by every run, oldest first
    QList<qsizetype> addedBy;                          // of each, its run
    QList<bool> addedGone;
    QHash<QString, qsizetype> addedAt;
    // What each run took out: by id, or by short address where a change
    // names no ids (written before removals carried them).
    QList<QSet<QString>> removedBy(runs.size()), removedIdsBy(runs.size());
    const auto takenOutBy = [&](qsizetype r, const QString &id, const QString &address) {
        return removedIdsBy.at(r).contains(id) || removedBy.at(r).contains(address);
    };
    // What the runs before showed: the stored links and those added, less those taken out.
    const auto shown = [&](const QString &id) {
        if (const qsizetype j = at.value(id, -1); j >= 0 && !(j < storedGone.size() && storedGone.at(j))) return true;
        const qsizetype k = addedAt.value(id, -1);
        return k >= 0 && !addedGone.at(k);
    };

    // Each change as it was: the links it added, the fields it edited, the
    // links it removed. The edited links of a change go in `was` as they
    // were before; every other link of it was added.
    struct Made {
        QList<ShortLink> added;
        QHash<QString, std::pair<QJsonObject, QJsonObject>> edited;  // id -> (before, after)
        QSet<QString> removed, removedIds;
        QList<Tag> tags;
    };
    bool changed = false;
    for (qsizetype r = 0; r < runs.size(); ++r) {
        if (stop()) return std::nullopt;
        QList<Made> made;
        made.reserve(runs.at(r).changes.size());
        for (const QJsonValue &change : runs.at(r).changes) {
            const QJsonObject change_ = change.toObject();
            Made one;
            QHash<QString, QJsonObject> before;
            for (const ShortLink &link : decodedEach<ShortLink>(change_.value(wasKey)))
                before.insert(link.id(), link.toJson().toObject());
            for (const ShortLink &link : decodedEach<ShortLink>(change_.value(changedLinksKey))) {
                if (const auto it = before.constFind(link.id()); it != before.constEnd())
                    one.edited.insert(link.id(), {*it, link.toJson().toObject()});
                else
                    one.added.append(link);
            }
            // A removal takes out the links it names, not others that have
            // the same short address (made elsewhere, later).
            if (const QJsonValue ids = change_.value(removedIdsKey); ids.isArray())
                for (const QJsonValue &id : ids.toArray()) one.removedIds.insert(id.toString());
            else
                for (const QJsonValue &address : change_.value(removedKey).toArray())
                    one.removed.insert(address.toString());
            one.tags = decodedEach<Tag>(change_.value(tagsKey));
            made.append(std::move(one));
        }
        // A value that shows a later change of this run (a link it added)
        // comes from a store that held it and every change before it: those
        // are not made again, so what was deleted or edited elsewhere since
        // stays so.
        qsizetype from = 0;
        for (qsizetype i = made.size() - 1; i >= 0 && from == 0; --i) {
            const QList<ShortLink> &links = made.at(i).added;
            if (!links.isEmpty() &&
                std::all_of(links.cbegin(), links.cend(), [&shown](const ShortLink &link) { return shown(link.id()); }))
                from = i + 1;
        }

        const qsizetype firstAdded = added.size();
        QSet<QString> addedHere;
        bool runChanged = false;
        for (qsizetype i = from; i < made.size(); ++i) {
            const Made &one = made.at(i);
            for (const ShortLink &link : one.added) {
                // Held already: a link added is never put over what is stored.
                if (shown(link.id()) || addedHere.contains(link.id())) continue;
                addedHere.insert(link.id());
                addedAt.insert(link.id(), added.size());
                added.append(link);
                addedBy.append(r);
                addedGone.append(false);
            }
            for (auto it = one.edited.constBegin(); it != one.edited.constEnd(); ++it) {
                const qsizetype j = at.value(it.key(), -1);
                const bool isStored = j >= 0 && !(j < storedGone.size() && storedGone.at(j));
                const qsizetype k = isStored ? -1 : addedAt.value(it.key(), -1);
                if (!isStored && !(k >= 0 && !addedGone.at(k))) continue;  // gone since: an edit brings nothing back
                const ShortLink target = isStored ? storedLink(j) : added.at(k);
                // Only the fields the edit changed, on the link as it is now.
                QJsonObject fields = target.toJson().toObject();
                const auto &[was, now] = it.value();
                applyEdit(fields, was, now);
                try {
                    ShortLink edited = ShortLink::fromJson(fields);
                    if (edited == target) continue;
                    if (isStored)
                        editedStored.insert(j, edited);
                    else
                        added[k] = edited;
                    runChanged = true;
                } catch (const std::exception &) {
                    // Fields that no longer make a link together: left as stored.
                }
            }
            if (!one.removed.isEmpty() || !one.removedIds.isEmpty()) {
                removedBy[r] += one.removed;
                removedIdsBy[r] += one.removedIds;
                // A link this run added before goes with it; one added after stays.
                for (qsizetype k = firstAdded; k < added.size(); ++k)
                    if (!addedGone.at(k) &&
                        (one.removedIds.contains(added.at(k).id()) || one.removed.contains(added.at(k).shortURLText())))
                        addedGone[k] = true;
            }
            if (!one.tags.isEmpty()) {
                QList<Tag> tags = mergedTags(one.tags, tagList);
                runChanged = runChanged || tags != tagList;
                tagList = std::move(tags);
            }
        }
        // Taken out of what the runs before showed.
        if (!removedBy.at(r).isEmpty() || !removedIdsBy.at(r).isEmpty()) {
            if (storedGone.isEmpty()) storedGone.fill(false, storedCount);
            if (!removedBy.at(r).isEmpty() && storedByAddress.isEmpty())
                for (qsizetype j = 0; j < storedCount; ++j) storedByAddress[storedLink(j).shortURLText()].append(j);
            const auto goes = [&](qsizetype j) {
                if (storedGone.at(j)) return;
                storedGone[j] = true;
                runChanged = true;
            };
            for (const QString &address : removedBy.at(r))
                for (const qsizetype j : storedByAddress.value(address)) goes(j);
            // Every stored link of an id: one stored twice goes as a whole.
            for (const QString &id : removedIdsBy.at(r)) {
                if (const qsizetype first = firstAt.value(id, -1); first >= 0)
                    for (qsizetype j = first; j < storedCount; ++j)
                        if (storedLinks.keys.at(j) == id) goes(j);
                if (const qsizetype j = at.value(id, -1); j >= 0) goes(j);
            }
            for (qsizetype k = 0; k < firstAdded; ++k) {
                if (addedGone.at(k) || !takenOutBy(r, added.at(k).id(), added.at(k).shortURLText())) continue;
                addedGone[k] = true;
                runChanged = true;
            }
        }
        for (qsizetype k = firstAdded; k < added.size() && !runChanged; ++k) runChanged = !addedGone.at(k);
        runs[r].made = runChanged;
        changed = changed || runChanged;
    }
    if (!changed || stop()) return std::nullopt;

    // The history made, each link of it a stored one (its index) or one a
    // run added (-1 - its index in `added`).
    const auto idOf = [&](qsizetype s) -> QString { return s >= 0 ? storedLinks.keys.at(s) : added.at(-1 - s).id(); };
    const auto dateOf = [&](qsizetype s) { return s >= 0 ? storedDate(s) : added.at(-1 - s).date(); };
    const auto newestFirst = [&](const QList<qsizetype> &links) {
        for (qsizetype i = 1; i < links.size(); ++i)
            if (dateOf(links.at(i)) > dateOf(links.at(i - 1))) return false;
        return true;
    };
    // mergedHistory() on links given so.
    const auto merged = [&](QList<qsizetype> ours, const QList<qsizetype> &stored_) {
        return mergedNewestFirst(
            std::move(ours), stored_,
            [&](qsizetype mine, qsizetype theirs) { return mine == theirs || idOf(mine) == idOf(theirs); }, idOf,
            dateOf);
    };
    QList<qsizetype> history;
    history.reserve(storedCount);
    for (qsizetype j = 0; j < storedCount; ++j) history.append(j);

    // Each run's links merged in front of what the runs before made, newest
    // first as the history is. When every list is newest first, that is one
    // merge of them all, a later run's link first on equal dates.
    QList<QList<qsizetype>> addedOf(runs.size());  // newest first, each run's as it made them
    for (qsizetype k = added.size() - 1; k >= 0; --k) {
        bool goneLater = false;
        for (qsizetype r = addedBy.at(k) + 1; r < runs.size() && !goneLater; ++r)
            goneLater = takenOutBy(r, added.at(k).id(), added.at(k).shortURLText());
        const bool goneInItsRun = addedGone.at(k) && !goneLater;
        if (!goneInItsRun) addedOf[addedBy.at(k)].append(-1 - k);
    }
    const bool oneMerge = newestFirst(history) && std::all_of(addedOf.cbegin(), addedOf.cend(), newestFirst);
    if (oneMerge) {
        QList<qsizetype> front;
        for (qsizetype k = added.size() - 1; k >= 0; --k)
            if (!addedGone.at(k)) front.append(-1 - k);
        // Later runs first; stable, so on equal dates too.
        std::stable_sort(front.begin(), front.end(), [&](qsizetype a, qsizetype b) { return dateOf(a) > dateOf(b); });
        if (!storedGone.isEmpty()) history.removeIf([&storedGone](qsizetype j) { return storedGone.at(j); });
        if (!front.isEmpty()) history = merged(std::move(front), history);
    } else {
        // Run by run, as each would have been made alone.
        QList<QString> storedAddresses;  // of the stored links as the runs left them, once needed
        const auto addressOf = [&](qsizetype s) -> QString {
            if (s < 0) return added.at(-1 - s).shortURLText();
            if (storedAddresses.isEmpty()) {
                storedAddresses.reserve(storedCount);
                for (qsizetype j = 0; j < storedCount; ++j) storedAddresses.append(storedLink(j).shortURLText());
            }
            return storedAddresses.at(s);
        };
        for (qsizetype r = 0; r < runs.size(); ++r) {
            if (!removedBy.at(r).isEmpty() || !removedIdsBy.at(r).isEmpty())
                history.removeIf([&](qsizetype s) {
                    return removedIdsBy.at(r).contains(idOf(s)) ||
                           (!removedBy.at(r).isEmpty() && removedBy.at(r).contains(addressOf(s)));
                });
            if (!addedOf.at(r).isEmpty()) history = merged(addedOf.at(r), history);
        }
    }
    if (stop()) return std::nullopt;

    // As StoredList::write() writes it: a link as stored keeps the text of
    // the first stored link of its id.
    const auto firstStored = [&](const QString &id) { return firstAt.value(id, at.value(id, -1)); };
    const auto textOf = [&](qsizetype s) -> QByteArray {
        const auto raw = [&storedLinks](qsizetype j) {
            const QByteArrayView text = storedLinks.texts.at(j);
            return QByteArray::fromRawData(text.data(), text.size());
        };
        if (s >= 0 && !editedStored.contains(s)) {
            const qsizetype first = firstStored(storedLinks.keys.at(s));
            if (first == s) return raw(s);
            const ShortLink link = storedLinks.decoded(s);
            return storedLinks.decoded(first) == link ? raw(first) : detail::encodeStoredJson(link.toJson());
        }
        const ShortLink link = s >= 0 ? *editedStored.constFind(s) : added.at(-1 - s);
        const qsizetype first = firstStored(link.id());
        return first >= 0 && storedLinks.decoded(first) == link ? raw(first) : detail::encodeStoredJson(link.toJson());
    };
    QByteArray text = stored.text(
        [&](QByteArray &out) {
            storedLinks.writeEntries(
                out, history.size(), [&](qsizetype i) { return idOf(history.at(i)); },
                [&](qsizetype i) { return textOf(history.at(i)); });
        },
        tagList);
    return platform::CloudStore::Stored{std::move(text), stored.textIsCompact(data ? data->compactJson : std::nullopt)};
}

namespace {

// A link's tags join tag by tag, by name.
const QList<platform::CloudStore::SetField> linkSets = {{tagsField, tagNameField}};

bool isSetField(const QString &field) {
    return std::any_of(linkSets.cbegin(), linkSets.cend(),
                       [&field](const platform::CloudStore::SetField &set) { return set.field == field; });
}

}  // namespace

std::optional<platform::CloudStore::Stored> UbiquitousShortenerServiceCache::join(
    const std::optional<platform::CloudStore::Stored> &ours, const std::optional<platform::CloudStore::Stored> &theirs,
    const platform::CloudStore::Newer &newer) {
    // Read light: a link both sides hold as the same text is not decoded.
    const StoredValue mine = ours ? StoredValue::read(ours->bytes, {}, true) : StoredValue();
    const StoredValue other = theirs ? StoredValue::read(theirs->bytes, {}, true) : StoredValue();
    if (mine.state == StoredValue::State::unreadable) std::rethrow_exception(mine.error);
    if (other.state == StoredValue::State::unreadable) std::rethrow_exception(other.error);
    const StoredValue &base = theirs ? other : mine;
    const StoredList<ShortLink> &baseLinks = base.history;
    const StoredList<ShortLink> &ourLinks = mine.history;
    const bool apart = theirs && ours;
    // Each link written is one of theirs (its index) or of ours (-1 - its
    // index): a heavy user's history is not held a third time as entries.
    const auto idOf = [&](qsizetype s) -> const QString & {
        return s >= 0 ? baseLinks.keys.at(s) : ourLinks.keys.at(-1 - s);
    };
    const auto dateOf = [&](qsizetype s) -> const QDateTime & {
        return s >= 0 ? baseLinks.dates.at(s) : ourLinks.dates.at(-1 - s);
    };
    QHash<QString, qsizetype> oursAt;  // the first of each id
    QList<bool> taken;                 // of ours, those theirs hold
    if (apart) {
        oursAt.reserve(ourLinks.keys.size());
        for (qsizetype i = ourLinks.keys.size() - 1; i >= 0; --i) oursAt.insert(ourLinks.keys.at(i), i);
        taken.fill(false, ourLinks.keys.size());
    }
    const auto textOf = [](const QByteArrayView view) { return QByteArray::fromRawData(view.data(), view.size()); };
    QList<qsizetype> joined;
    joined.reserve(baseLinks.keys.size());
    QHash<qsizetype, QByteArray> changed;  // of theirs, the links joined with ours
    QSet<QString> theirsOnly;              // the ids of theirs that ours lack
    qsizetype more = 0;                    // what the joined text adds to theirs
    for (qsizetype i = 0; i < baseLinks.keys.size(); ++i) {
        const QString &id = baseLinks.keys.at(i);
        const auto mineAt = oursAt.constFind(id);
        if (mineAt != oursAt.constEnd()) {
            if (taken.at(*mineAt)) continue;
            taken[*mineAt] = true;
        } else {
            if (theirsOnly.contains(id)) continue;
            theirsOnly.insert(id);
        }
        if (mineAt != oursAt.constEnd() && ourLinks.texts.at(*mineAt) != baseLinks.texts.at(i)) {
            // Both hold it, changed: each field as the side whose change
            // the other never saw has it; where none is recorded, their
            // fields where they have them. Sets go member by member (see
            // CloudStore::joinSets).
            const ShortLink theirLink = baseLinks.decoded(i);
            const ShortLink own = ourLinks.decoded(*mineAt);
            const QJsonObject theirFields = theirLink.toJson().toObject();
            QJsonObject fields = theirFields;
            const QJsonObject ownFields = own.toJson().toObject();
            QSet<QString> known;
            QStringList names = fields.keys() + ownFields.keys();
            names.removeDuplicates();
            for (const QString &field : std::as_const(names)) {
                if (field == idField || field == clickCountField || isSetField(field)) continue;
                const platform::CloudStore::Side side = newer ? newer(id, field) : platform::CloudStore::Side::unknown;
                if (side == platform::CloudStore::Side::unknown || side == platform::CloudStore::Side::same) continue;
                known.insert(field);
                if (!platform::CloudStore::oursStands(side)) continue;
                if (const QJsonValue value = ownFields.value(field); value.isUndefined())
                    fields.remove(field);
                else
                    fields.insert(field, value);
            }
            platform::CloudStore::joinSets(linkSets, id, fields, ownFields, theirFields, newer);
            ShortLink link = theirLink;
            try {
                link = ShortLink::fromJson(fields);
            } catch (const std::exception &) {
                // Fields of two readable links: not expected; theirs stands,
                // its sets joined.
                QJsonObject joined = theirFields;
                platform::CloudStore::joinSets(linkSets, id, joined, ownFields, theirFields, newer);
                try {
                    link = ShortLink::fromJson(joined);
                } catch (const std::exception &) {
                }
            }
            if (!known.contains(titleField) && !link.title()) link.setTitle(own.title());
            if (own.clickCount() && (!link.clickCount() || *own.clickCount() > *link.clickCount()))
                link.setClickCount(own.clickCount());
            QByteArray text = detail::encodeStoredJson(link.toJson());
            more += std::max<qsizetype>(0, text.size() - baseLinks.texts.at(i).size());
            changed.insert(i, std::move(text));
        }
        joined.append(i);
    }
    // Ours the other side lacks, in among theirs by date, newest first.
    QList<qsizetype> extra;
    if (apart)
        for (qsizetype i = 0; i < ourLinks.keys.size(); ++i) {
            if (oursAt.value(ourLinks.keys.at(i)) != i || taken.at(i)) continue;
            extra.append(-1 - i);
            more += ourLinks.texts.at(i).size() + 1;
        }
    if (!extra.isEmpty()) {
        QList<qsizetype> merged;
        merged.reserve(joined.size() + extra.size());
        qsizetype i = 0, j = 0;
        while (i < joined.size() && j < extra.size())
            merged.append(dateOf(extra.at(j)) > dateOf(joined.at(i)) ? extra.at(j++) : joined.at(i++));
        while (i < joined.size()) merged.append(joined.at(i++));
        while (j < extra.size()) merged.append(extra.at(j++));
        joined = std::move(merged);
    }
    if (apart)
        for (const QByteArrayView tag : mine.tags.texts) more += tag.size() + 1;
    const QList<Tag> tagList = apart ? mergedTags(other.tags.items, mine.tags.items) : base.tags.items;
    QByteArray text = base.text(
        [&](QByteArray &out) {
            baseLinks.writeEntries(
                out, joined.size(), [&](qsizetype i) -> const QString & { return idOf(joined.at(i)); },
                [&](qsizetype i) {
                    const qsizetype s = joined.at(i);
                    if (s < 0) return textOf(ourLinks.texts.at(-1 - s));
                    const auto made = changed.constFind(s);
                    return made != changed.constEnd() ? *made : textOf(baseLinks.texts.at(s));
                });
        },
        tagList, more);
    // Compact where both sides were: its entries are their texts or written compact.
    std::optional<bool> compact = true;
    for (const auto &side : {ours, theirs})
        if (side) compact = compact && side->compactJson ? std::optional(*compact && *side->compactJson) : std::nullopt;
    return platform::CloudStore::Stored{std::move(text), base.textIsCompact(compact)};
}

std::optional<platform::CloudStore::Stored> UbiquitousShortenerServiceCache::takeOut(
    const platform::CloudStore::Stored &value, const QSet<QString> &ids) {
    const StoredValue stored = StoredValue::read(value.bytes, {}, true);
    if (stored.state == StoredValue::State::unreadable) std::rethrow_exception(stored.error);
    const StoredList<ShortLink> &links = stored.history;
    QList<qsizetype> kept;
    kept.reserve(links.keys.size());
    for (qsizetype i = 0; i < links.keys.size(); ++i)
        if (!ids.contains(links.keys.at(i))) kept.append(i);
    if (kept.size() == links.keys.size()) return std::nullopt;
    QByteArray text = stored.text(
        [&](QByteArray &out) {
            links.writeEntries(
                out, kept.size(), [&](qsizetype i) { return links.keys.at(kept.at(i)); },
                [&](qsizetype i) {
                    const QByteArrayView entry = links.texts.at(kept.at(i));
                    return QByteArray::fromRawData(entry.data(), entry.size());
                });
        },
        stored.tags.items);
    return platform::CloudStore::Stored{std::move(text), stored.textIsCompact(value.compactJson)};
}

QHash<QString, QStringList> UbiquitousShortenerServiceCache::editsOf(const QJsonValue &change) {
    const QJsonObject data = change.toObject();
    QHash<QString, QJsonObject> was;
    for (const QJsonValue &link : data.value(wasKey).toArray()) {
        const QJsonObject fields = link.toObject();
        was.insert(fields.value(idField).toString(), fields);
    }
    QHash<QString, QStringList> edits;
    if (was.isEmpty()) return edits;
    for (const QJsonValue &link : data.value(changedLinksKey).toArray()) {
        const QJsonObject fields = link.toObject();
        const QString id = fields.value(idField).toString();
        const auto before = was.constFind(id);
        if (before == was.constEnd()) continue;
        QStringList names = fields.keys() + before->keys();
        names.removeDuplicates();
        QStringList changed;
        // A click count is the service's, and only grows: the higher stands.
        for (const QString &name : std::as_const(names))
            if (name != idField && name != clickCountField && fields.value(name) != before->value(name))
                changed << name;
        // And each member of a set added or taken out, so that a join
        // decides member by member.
        changed << platform::CloudStore::setEdits(linkSets, *before, fields);
        if (!changed.isEmpty()) edits.insert(id, changed);
    }
    return edits;
}

namespace {
// Before any store takes in what was written down before a crash.
const bool replayRegistered = [] {
    platform::CloudStore::registerReplay(changeKind, &UbiquitousShortenerServiceCache::replay,
                                         &UbiquitousShortenerServiceCache::replayRuns);
    platform::CloudStore::registerJoin(
        changeKind, {.holds = [](const QString &key) { return key.endsWith(QLatin1String("-history")); },
                     .join = &UbiquitousShortenerServiceCache::join,
                     .takeOut = &UbiquitousShortenerServiceCache::takeOut,
                     .removals =
                         [](const QJsonValue &change) {
                             QStringList ids;
                             for (const QJsonValue &id : change.toObject().value(removedIdsKey).toArray())
                                 ids << id.toString();
                             return ids;
                         },
                     .edits = &UbiquitousShortenerServiceCache::editsOf,
                     .members = {historyKey, tagsKey},
                     .sets = linkSets});
    return true;
}();
}  // namespace

UbiquitousShortenerServiceCache::UbiquitousShortenerServiceCache(QString id, platform::CloudStore &store,
                                                                 QObject *parent, Reading reading)
    : QObject(parent),
      id_(std::move(id)),
      key_(id_ + QStringLiteral("-history")),
      store_(&store),
      reading_mode_(reading) {
    if (reading == Reading::large && !store.isLoaded()) {
        awaitingStore_ = true;
        connect(&store, &platform::CloudStore::loaded, this, &UbiquitousShortenerServiceCache::startReading,
                Qt::SingleShotConnection);
    } else if (std::optional<QByteArray> data = store.data(key_)) {
        if (reading == Reading::large && data->size() >= largeValueBytes)
            readInBackground(std::move(*data));
        else
            take(StoredValue::read(std::move(*data)));
    }
    // Ends with this object: the store never calls a freed cache.
    connect(&store, &platform::CloudStore::externallyChanged, this, &UbiquitousShortenerServiceCache::onExternalChange);
}

UbiquitousShortenerServiceCache::~UbiquitousShortenerServiceCache() = default;

void UbiquitousShortenerServiceCache::readInBackground(QByteArray data) {
    reading_.start(
        this,
        [data = std::move(data)] {
            StoredValue stored = StoredValue::read(data);
            // Here rather than at the first search, on the main thread.
            for (const ShortLink &link : stored.history.items) link.searchText();
            return stored;
        },
        [this](StoredValue stored) { finishReading(stored, true); });
}

void UbiquitousShortenerServiceCache::startReading() {
    if (!awaitingStore_) return;  // read meanwhile
    awaitingStore_ = false;
    std::optional<QByteArray> data = store_ ? store_->data(key_) : std::nullopt;
    if (data && data->size() >= largeValueBytes) {
        readInBackground(std::move(*data));
        return;
    }
    if (data) take(StoredValue::read(std::move(*data)));
    emit reloaded();
}

void UbiquitousShortenerServiceCache::settle() const {
    settleReading();
    takeInAdded();
}

void UbiquitousShortenerServiceCache::takeInAdded() const {
    if (added_.isEmpty()) return;
    auto *self = const_cast<UbiquitousShortenerServiceCache *>(this);
    QList<ShortLink> history;
    history.reserve(added_.size() + history_.size());
    history.append(std::exchange(self->added_, {}));
    history.append(history_);
    self->history_ = std::move(history);
}

void UbiquitousShortenerServiceCache::settleReading() const {
    auto *self = const_cast<UbiquitousShortenerServiceCache *>(this);
    if (awaitingStore_) {
        // The store's contents are waited for; the value is read here.
        self->awaitingStore_ = false;
        std::optional<QByteArray> data = store_ ? store_->data(key_) : std::nullopt;
        if (data) self->take(StoredValue::read(std::move(*data)));
        QMetaObject::invokeMethod(self, &UbiquitousShortenerServiceCache::reloaded, Qt::QueuedConnection);
        return;
    }
    if (std::optional<StoredValue> stored = self->reading_.take()) self->finishReading(*stored, false);
}

void UbiquitousShortenerServiceCache::finishReading(const StoredValue &stored, bool announce) {
    // The lists replaced go on a worker: freeing a heavy history would hold
    // up this thread.
    auto replaced =
        std::make_shared<std::tuple<QList<ShortLink>, QList<ShortLink>, QList<Tag>>>(history_, read_, tags_);
    take(stored);
    QThreadPool::globalInstance()->start([replaced = std::move(replaced)]() mutable {
        replaced.reset();
#ifdef __GLIBC__
        // Reading a large value leaves freed pages in the allocator's arenas
        // (the worker's own among them) that no later allocation reuses.
        malloc_trim(0);
#endif
    });
    if (announce)
        emit reloaded();
    else  // not from inside a reader's call
        QMetaObject::invokeMethod(this, &UbiquitousShortenerServiceCache::reloaded, Qt::QueuedConnection);
}

void UbiquitousShortenerServiceCache::take(const StoredValue &stored) {
    takeInAdded();
    if (stored.state == StoredValue::State::unreadable) o11y::logError(stored.error);
    reportKept(stored);
    storedUnreadable_ = stored.state == StoredValue::State::unreadable;
    // Lists of ours still on their way to the file, or refused there, are
    // kept over it: they hold links that are nowhere else. A write that is
    // refused or will be is told once.
    const bool pending = store_ && store_->hasPendingUpdates(key_);
    std::exception_ptr refusal = takeRefusal();
    if (!refusal && storedUnreadable_ && pending &&
        std::any_of(handedOff_.begin(), handedOff_.end(), [](const auto &written) { return !written->told; }))
        refusal = stored.error;
    if (refusal) {
        holdsUnwritten_ = true;
        reportUnwritten(refusal);
    }
    if (pending || holdsUnwritten_) {
        // A value that cannot be read, or none, says nothing of what was taken out.
        const bool readable = stored.state == StoredValue::State::readable;
        if (readable) {
            dropTakenOut(history_, read_, stored.history.items);
            keepTheirFields(history_, read_, stored.history.items);
        }
        const QList<ShortLink> ours = history_;
        history_ = mergedHistory(history_, stored.history.items);
        // Taken out here since the read, by a write still on its way: the
        // stored value does not show that yet, and brings nothing back.
        if (readable) dropTakenOut(history_, read_, ours);
        tags_ = mergedTags(tags_, stored.tags.items);
        if (readable) read_ = stored.history.items;
        return;
    }
    history_ = stored.history.items;
    read_ = history_;
    tags_ = stored.tags.items;
}

void UbiquitousShortenerServiceCache::setHistory(QList<ShortLink> history) { write(std::move(history), tags()); }

void UbiquitousShortenerServiceCache::setTags(QList<Tag> tags) { write(history(), std::move(tags)); }

void UbiquitousShortenerServiceCache::save() { write(history(), tags()); }

void UbiquitousShortenerServiceCache::refuseWrite(const std::exception_ptr &reason) {
    o11y::logEvent(logCategory, QStringLiteral("Kept an unreadable stored history instead of overwriting it"),
                   QVariantMap{{QStringLiteral("key"), key_}, {QStringLiteral("reason"), reasonText(reason)}});
    throw UnreadableCloudHistoryError(key_);
}

void UbiquitousShortenerServiceCache::reportKept(const StoredValue &stored) {
    if (stored.keptCount() == 0) {
        reportedKept_.reset();
        return;
    }
    const size_t signature = stored.keptSignature();
    if (reportedKept_ == signature) return;
    reportedKept_ = signature;
    const QString where = stored.history.kept.isEmpty() ? stored.tags.firstProblem : stored.history.firstProblem;
    o11y::logEvent(logCategory, QStringLiteral("Kept stored entries that do not decode as they are"),
                   QVariantMap{{QStringLiteral("key"), key_},
                               {QStringLiteral("count"), stored.keptCount()},
                               {QStringLiteral("first"), where}});
}

// What one write did with the stored value it was given. Filled where the
// store runs the write: at once, or later on a worker thread.
struct UbiquitousShortenerServiceCache::Written {
    std::atomic<bool> done = false;
    std::atomic<bool> refused = false;
    std::atomic<bool> skipped = false;  // a later write of the cache holds this one
    bool told = false;                  // its refusal was reported ahead; the application's thread only
    // The writer has moved on without the result (a store that writes in
    // the background): the lists and the value read stay on the worker
    // thread and are freed there, not with the write on the application's.
    std::atomic<bool> unwanted = false;
    std::exception_ptr reason;         // why it was refused
    std::exception_ptr encodingError;  // the lists could not be written
    QList<ShortLink> history;
    QList<Tag> tags;
    StoredValue stored;

    // The text of `history` and `tags` around what `from` keeps; `compact`
    // tells whether `from` was the compact text of its value.
    std::optional<platform::CloudStore::Stored> take(StoredValue from, std::optional<bool> compact,
                                                     QList<ShortLink> mergedLinks, QList<Tag> mergedTagList) {
        std::optional<platform::CloudStore::Stored> bytes;
        try {
            bytes = platform::CloudStore::Stored{from.text(mergedLinks, mergedTagList), from.textIsCompact(compact)};
        } catch (...) {
            encodingError = std::current_exception();
        }
        if (!unwanted) {
            history = std::move(mergedLinks);
            tags = std::move(mergedTagList);
            stored = std::move(from);
        }
        done = true;
        return bytes;
    }
};

platform::CloudStore::Update UbiquitousShortenerServiceCache::mergingUpdate(const std::shared_ptr<Written> &written,
                                                                            QList<ShortLink> front,
                                                                            QList<ShortLink> history, QList<Tag> tags) {
    // Merged with the newest stored value where the store writes it. A
    // later write of this cache holds all of this one: while one waits,
    // this one is skipped, so a burst reads the stored value once.
    const quint64 sequence = ++writes_;
    latestWrite_->store(sequence);
    return [written, front, history, tags, sequence, latest = latestWrite_, read = read_](
               const std::optional<platform::CloudStore::Stored> &data) -> std::optional<platform::CloudStore::Stored> {
        if (latest->load() != sequence) {
            written->skipped = true;
            return std::nullopt;
        }
        StoredValue stored = data ? StoredValue::read(data->bytes) : StoredValue();
        if (stored.state == StoredValue::State::unreadable) {
            written->reason = stored.error;
            written->refused = true;
            return std::nullopt;
        }
        QList<ShortLink> ours = front;
        ours.append(history);
        QList<ShortLink> links = mergedHistory(std::move(ours), stored.history.items);
        if (stored.state == StoredValue::State::readable) {
            dropTakenOut(links, read, stored.history.items);
            keepTheirFields(links, read, stored.history.items);
        }
        QList<Tag> tagList = mergedTags(tags, stored.tags.items);
        return written->take(std::move(stored), data ? data->compactJson : std::nullopt, std::move(links),
                             std::move(tagList));
    };
}

void UbiquitousShortenerServiceCache::write(QList<ShortLink> history, QList<Tag> tags) {
    settle();
    if (!store_) return;
    auto written = std::make_shared<Written>();
    // What this write changes is written down before the caller goes on
    // (to show a new link): a crash before the store's write loses nothing.
    QJsonObject change;
    QJsonArray was;
    if (QJsonArray links = changedLinks(history, history_, &was); !links.isEmpty()) {
        change.insert(changedLinksKey, std::move(links));
        if (!was.isEmpty()) change.insert(wasKey, std::move(was));
    }
    if (tags != tags_) {
        QJsonArray tagList;
        for (const Tag &tag : tags) tagList.append(tag.toJson());
        change.insert(tagsKey, std::move(tagList));
    }
    const platform::CloudStore::Update update = mergingUpdate(written, {}, history, tags);
    if (change.isEmpty())
        store_->update(key_, update);
    else
        store_->update(key_, update, {changeKind, change});
    if (finishWrite(written)) return;
    // Written later: what is known of the store now, with the new lists.
    history_ = mergedHistory(std::move(history), history_);
    tags_ = mergedTags(std::move(tags), tags_);
}

void UbiquitousShortenerServiceCache::addLink(ShortLink link) {
    // The links added before are not put in front of the history here:
    // that waits for a read too.
    settleReading();
    if (!store_) return;
    auto written = std::make_shared<Written>();
    QList<ShortLink> front = added_;
    front.prepend(link);
    store_->update(key_, mergingUpdate(written, front, history_, tags_),
                   {changeKind, QJsonObject{{changedLinksKey, QJsonArray{link.toJson()}}}});
    if (!finishWrite(written)) added_ = std::move(front);
}

QCoro::Task<> UbiquitousShortenerServiceCache::whenStored() const {
    // Taken before the first wait: the store outlives every cache on it.
    QPointer<platform::CloudStore> store = store_;
    if (!store || store->writesDown()) co_return;
    const quint64 change = store->lastChange();
    while (store && store->isSaving(change)) co_await qCoro(store.data(), &platform::CloudStore::writeEnded);
    if (!store || !store->holds(change)) throw UnsavedLinkError();
}

bool UbiquitousShortenerServiceCache::finishWrite(const std::shared_ptr<Written> &handed) {
    Written &written = *handed;
    if (written.refused) refuseWrite(written.reason);
    if (written.done) {
        // Written at once: the lists are what the store holds now.
        holdsUnwritten_ = false;
        reportKept(written.stored);
        storedUnreadable_ = false;
        added_.clear();
        history_ = std::move(written.history);
        read_ = history_;
        tags_ = std::move(written.tags);
        written.stored = {};
        if (written.encodingError) o11y::logError(written.encodingError);
        return true;
    }
    written.unwanted = true;
    if (storedUnreadable_) refuseWrite(std::make_exception_ptr(json::JsonError(QStringLiteral("not a JSON object"))));
    handedOff_.push_back(handed);
    return false;
}

std::exception_ptr UbiquitousShortenerServiceCache::takeRefusal() {
    std::exception_ptr refusal;
    // In the order written: a later write holds the lists of every earlier.
    for (const auto &written : handedOff_) {
        if (written->refused) {
            if (!written->told) refusal = written->reason;
            holdsUnwritten_ = true;
        } else if (written->done) {
            refusal = nullptr;
            holdsUnwritten_ = false;
        }
    }
    handedOff_.erase(
        std::remove_if(handedOff_.begin(), handedOff_.end(),
                       [](const auto &written) { return written->done || written->refused || written->skipped; }),
        handedOff_.end());
    return refusal;
}

void UbiquitousShortenerServiceCache::reportUnwritten(const std::exception_ptr &reason) {
    // Told once: those still running will be refused too.
    for (const auto &written : handedOff_) written->told = true;
    o11y::logEvent(logCategory, QStringLiteral("Kept an unreadable stored history instead of overwriting it"),
                   QVariantMap{{QStringLiteral("key"), key_}, {QStringLiteral("reason"), reasonText(reason)}});
    // Said where the store's own failures are: the caller that made the
    // lists returned before the write ran.
    if (store_) emit store_->storageError(UnreadableCloudHistoryError(key_).localizedDescription());
}

void UbiquitousShortenerServiceCache::removeLinks(const QSet<QString> &shortAddresses) {
    settle();
    if (!store_) return;
    // The links shown at those addresses, by id: one another machine made
    // at the same address meanwhile stays.
    QSet<QString> gone;
    QJsonArray addresses, ids;
    for (const QString &address : shortAddresses) addresses.append(address);
    for (const ShortLink &link : std::as_const(history_))
        if (shortAddresses.contains(link.shortURLText()) && !gone.contains(link.id())) {
            gone.insert(link.id());
            ids.append(link.id());
        }
    const auto removed = [gone](QList<ShortLink> links) {
        links.removeIf([&gone](const ShortLink &link) { return gone.contains(link.id()); });
        return links;
    };
    auto written = std::make_shared<Written>();
    store_->update(
        key_,
        [written, removed, history = history_, tags = tags_](
            const std::optional<platform::CloudStore::Stored> &data) -> std::optional<platform::CloudStore::Stored> {
            StoredValue stored = data ? StoredValue::read(data->bytes) : StoredValue();
            if (stored.state == StoredValue::State::unreadable) {
                written->reason = stored.error;
                written->refused = true;
                return std::nullopt;
            }
            // What is stored now, links from other machines included, less the
            // removed ones; nothing is merged back.
            const bool readable = stored.state == StoredValue::State::readable;
            QList<ShortLink> links = removed(readable ? stored.history.items : history);
            QList<Tag> tagList = readable ? stored.tags.items : tags;
            return written->take(std::move(stored), data ? data->compactJson : std::nullopt, std::move(links),
                                 std::move(tagList));
        },
        {changeKind, QJsonObject{{removedKey, addresses}, {removedIdsKey, ids}}});
    if (!finishWrite(written)) history_ = removed(history_);
}

void UbiquitousShortenerServiceCache::reload() {
    awaitingStore_ = false;
    reading_.drop();  // the newer value is read instead
    std::optional<QByteArray> data = store_ ? store_->data(key_) : std::nullopt;
    if (reading_mode_ == Reading::large && data && data->size() >= largeValueBytes) {
        readInBackground(std::move(*data));
        return;
    }
    take(data ? StoredValue::read(std::move(*data)) : StoredValue());
    emit reloaded();
}

void UbiquitousShortenerServiceCache::onExternalChange(platform::CloudStore::ChangeReason, const QStringList &keys) {
    // Every kind of outside change is handled alike.
    if (!keys.contains(key_)) return;
    reload();
}

}  // namespace tessa
