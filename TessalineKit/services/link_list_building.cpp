#include "TessalineKit/services/link_list_building.h"

#include "TessalineKit/async/when_all.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/service_repository.h"
#include "TessalineKit/services/shortener_service.h"

#include <QTimeZone>

#include <algorithm>
#include <optional>
#include <vector>

namespace tessa {

namespace {

QString dayKey(const QDate &day) {
    return QString::number(day.year()) + QLatin1Char('-') + QString::number(day.month()) + QLatin1Char('-') +
           QString::number(day.day());
}

// Converting an instant to local time is the expensive part of grouping; the
// links of one day share it. Remembers each local day met as the span of
// instants [start, end) it covers, so only the first link of a day converts.
class LocalDays {
public:
    struct Day {
        qint64 start;
        qint64 end;
        QString id;
    };

    // The index of the day holding the instant, in days().
    int indexOf(qint64 msecs) {
        if (last_ >= 0 && contains(days_[last_], msecs)) return last_;
        auto it = std::upper_bound(byStart_.begin(), byStart_.end(), msecs,
                                   [this](qint64 value, int index) { return value < days_[index].start; });
        if (it != byStart_.begin() && contains(days_[*(it - 1)], msecs)) return last_ = *(it - 1);
        const QDate day = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).date();
        const qint64 start = firstInstant(day);
        const qint64 end = firstInstant(day.addDays(1));
        const int index = int(days_.size());
        days_.push_back(Day{start, end, dayKey(day)});
        // A span that cannot hold the instant (a zone's odd transition) is
        // kept out of the search; the day is still found through its id.
        if (contains(days_.back(), msecs)) {
            auto pos = std::upper_bound(byStart_.begin(), byStart_.end(), start,
                                        [this](qint64 value, int i) { return value < days_[i].start; });
            if ((pos != byStart_.begin() && days_[*(pos - 1)].end > start) ||
                (pos != byStart_.end() && days_[*pos].start < end))
                regular_ = false;
            byStart_.insert(pos, index);
        } else {
            regular_ = false;
        }
        return last_ = index;
    }

    const std::vector<Day> &days() const { return days_; }
    // Every day met holds the instants it was met for and none of another
    // day's: which day an instant falls on does not depend on the order
    // instants are met in.
    bool regular() const { return regular_; }

private:
    static bool contains(const Day &day, qint64 msecs) { return day.start <= msecs && msecs < day.end; }

    // The first instant whose local date is `day`. Where the clock goes back
    // over midnight, the day has two midnights and startOfDay() gives the
    // second: the day began at the first, read with the offset before.
    static qint64 firstInstant(const QDate &day) {
        qint64 start = day.startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
        const QDateTime before = QDateTime::fromMSecsSinceEpoch(start - 1, Qt::LocalTime);
        if (before.date() == day) {
            const qint64 earlier = QDateTime(day, QTime(0, 0), QTimeZone(before.offsetFromUtc())).toMSecsSinceEpoch();
            if (earlier < start && QDateTime::fromMSecsSinceEpoch(earlier, Qt::LocalTime).date() == day)
                start = earlier;
        }
        return start;
    }

    std::vector<Day> days_;
    std::vector<int> byStart_;  // indexes into days_, by start
    int last_ = -1;
    bool regular_ = true;
};

struct Entry {
    const ShortLink *link;
    qint64 msecs;
};

// The grouping key of a link without a valid date.
const QString invalidDayID = QStringLiteral("0-0-0");

}  // namespace

QString sectionID(const QDateTime &date) { return dayKey(date.toLocalTime().date()); }

ShortLinkList makeList(const QList<ShortenerServicePtr> &services) {
    // Keep each history alive while pointers into it are used.
    std::vector<QList<ShortLink>> histories;
    histories.reserve(services.size());
    for (const auto &service : services) histories.push_back(service->history());

    LocalDays days;
    // Groups by day index; the one for invalid dates last.
    std::vector<std::vector<Entry>> groups;
    std::vector<Entry> invalid;
    std::vector<int> order;  // group indexes in order of first appearance
    for (const auto &history : histories) {
        for (const ShortLink &link : history) {
            if (!link.date().isValid()) {
                invalid.push_back(Entry{&link, 0});
                continue;
            }
            const qint64 msecs = link.date().toMSecsSinceEpoch();
            const int index = days.indexOf(msecs);
            if (std::size_t(index) >= groups.size()) groups.resize(std::size_t(index) + 1);
            if (groups[std::size_t(index)].empty()) order.push_back(index);
            groups[std::size_t(index)].push_back(Entry{&link, msecs});
        }
    }

    struct Pending {
        qint64 msecs;  // of the section's date
        bool valid;
        ShortLinkList::Section section;
    };
    std::vector<Pending> pending;
    pending.reserve(order.size() + 1);
    const auto newestFirst = [](const Entry &a, const Entry &b) { return a.msecs > b.msecs; };
    const auto makeSection = [](const QString &id, std::vector<Entry> &group) {
        const QDateTime date = group.front().link->date();
        QList<ShortLink> links;
        links.reserve(qsizetype(group.size()));
        for (const Entry &entry : group) links.append(*entry.link);
        return ShortLinkList::Section(id, date, std::move(links));
    };
    for (int index : order) {
        auto &group = groups[std::size_t(index)];
        const qint64 first = group.front().msecs;
        // The section's date is the first link's before sorting.
        const QDateTime date = group.front().link->date();
        std::stable_sort(group.begin(), group.end(), newestFirst);
        QList<ShortLink> links;
        links.reserve(qsizetype(group.size()));
        for (const Entry &entry : group) links.append(*entry.link);
        pending.push_back(
            Pending{first, true, ShortLinkList::Section(days.days()[std::size_t(index)].id, date, std::move(links))});
    }
    if (!invalid.empty()) pending.push_back(Pending{0, false, makeSection(invalidDayID, invalid)});

    // Invalid dates sort before every valid one, so they end up last.
    std::stable_sort(pending.begin(), pending.end(), [](const Pending &a, const Pending &b) {
        if (a.valid != b.valid) return a.valid;
        return a.msecs > b.msecs;
    });
    QList<ShortLinkList::Section> sections;
    sections.reserve(qsizetype(pending.size()));
    for (auto &item : pending) sections.append(std::move(item.section));
    return ShortLinkList(std::move(sections));
}

ShortLinkList makeList(const ServiceRepository &serviceRepo) { return makeList(serviceRepo.services()); }

// LinkListBuilder

namespace {

// The group of a link without a valid date, beside the day indexes.
constexpr int invalidGroup = -1;
// Above this share of the links changed, grouping them all again is as cheap.
constexpr qsizetype fullBuildShare = 4;

}  // namespace

struct LinkListBuilder::State {
    struct Service {
        const ShortenerService *service;  // identity only
        QList<ShortLink> history;
        std::vector<int> groups;  // each link's day index, or invalidGroup
    };

    LocalDays days;
    QByteArray zone;  // the system time zone the days were worked out in
    std::vector<Service> services;
    // The section of each day index, and that of the links without a valid
    // date, as last built.
    std::vector<std::optional<ShortLinkList::Section>> sections;
    std::optional<ShortLinkList::Section> invalidSection;
    std::optional<ShortLinkList> list;

    int groupOf(const ShortLink &link) {
        const QDateTime &date = link.date();
        return date.isValid() ? days.indexOf(date.toMSecsSinceEpoch()) : invalidGroup;
    }

    // The list, building again the sections of the days marked in
    // `affected` (by day index; days beyond it are new) and, with
    // `invalidAffected`, the one of the links without a valid date.
    ShortLinkList assemble(std::vector<char> affected, bool invalidAffected);
};

namespace {

ShortLinkList::Section sectionOf(const QString &id, std::vector<Entry> &group, bool sort) {
    // The section's date is the first link's before sorting.
    const QDateTime date = group.front().link->date();
    if (sort)
        std::stable_sort(group.begin(), group.end(), [](const Entry &a, const Entry &b) { return a.msecs > b.msecs; });
    QList<ShortLink> links;
    links.reserve(qsizetype(group.size()));
    for (const Entry &entry : group) links.append(*entry.link);
    return ShortLinkList::Section(id, date, std::move(links));
}

}  // namespace

ShortLinkList LinkListBuilder::State::assemble(std::vector<char> affected, bool invalidAffected) {
    const std::size_t dayCount = days.days().size();
    affected.resize(dayCount, 1);
    sections.resize(dayCount);
    // Each day's first link in service order, the days in the order of
    // their first links, and the links of the sections built again.
    std::vector<const ShortLink *> first(dayCount, nullptr);
    std::vector<int> order;
    std::vector<std::vector<Entry>> entries(dayCount);
    std::vector<Entry> invalid;
    bool anyInvalid = false;
    for (const Service &service : services) {
        for (std::size_t i = 0; i < service.groups.size(); ++i) {
            const int group = service.groups[i];
            const ShortLink &link = service.history.at(qsizetype(i));
            if (group == invalidGroup) {
                anyInvalid = true;
                if (invalidAffected) invalid.push_back(Entry{&link, 0});
                continue;
            }
            const std::size_t day = std::size_t(group);
            if (!first[day]) {
                first[day] = &link;
                order.push_back(group);
            }
            if (affected[day]) entries[day].push_back(Entry{&link, link.date().toMSecsSinceEpoch()});
        }
    }
    for (std::size_t day = 0; day < dayCount; ++day) {
        if (!affected[day]) continue;
        if (entries[day].empty())
            sections[day].reset();
        else
            sections[day] = sectionOf(days.days()[day].id, entries[day], true);
    }
    if (invalidAffected) {
        if (invalid.empty())
            invalidSection.reset();
        else
            invalidSection = sectionOf(invalidDayID, invalid, false);
    }

    struct Pending {
        qint64 msecs;
        int day;
    };
    std::vector<Pending> pending;
    pending.reserve(order.size());
    for (int day : order) pending.push_back(Pending{first[std::size_t(day)]->date().toMSecsSinceEpoch(), day});
    std::stable_sort(pending.begin(), pending.end(),
                     [](const Pending &a, const Pending &b) { return a.msecs > b.msecs; });
    QList<ShortLinkList::Section> result;
    result.reserve(qsizetype(pending.size()) + 1);
    for (const Pending &item : pending) result.append(*sections[std::size_t(item.day)]);
    // Links without a valid date last.
    if (anyInvalid) result.append(*invalidSection);
    list.emplace(std::move(result));
    return *list;
}

LinkListBuilder::LinkListBuilder() = default;
LinkListBuilder::~LinkListBuilder() = default;

ShortLinkList LinkListBuilder::buildAll(const QList<ShortenerServicePtr> &services) {
    lastBuild_ = Build::full;
    state_ = std::make_unique<State>();
    State &state = *state_;
    state.zone = QTimeZone::systemTimeZoneId();
    for (const auto &service : services) {
        State::Service entry{service.get(), service->history(), {}};
        entry.groups.reserve(std::size_t(entry.history.size()));
        for (const ShortLink &link : std::as_const(entry.history)) entry.groups.push_back(state.groupOf(link));
        state.services.push_back(std::move(entry));
    }
    ShortLinkList list = state.assemble({}, true);
    // Grouped in an order-dependent way: the next build starts afresh.
    if (!state.days.regular()) state_.reset();
    return list;
}

ShortLinkList LinkListBuilder::build(const QList<ShortenerServicePtr> &services) {
    if (!state_ || qsizetype(state_->services.size()) != services.size() ||
        state_->zone != QTimeZone::systemTimeZoneId())
        return buildAll(services);
    State &state = *state_;
    for (qsizetype k = 0; k < services.size(); ++k)
        if (state.services[std::size_t(k)].service != services[k].get()) return buildAll(services);

    // Each history's change: the run of links between what it starts and
    // ends with as before.
    struct Change {
        std::size_t service;
        qsizetype at, removed, inserted;
        QList<ShortLink> history;
    };
    std::vector<Change> changes;
    qsizetype total = 0, changed = 0;
    for (std::size_t k = 0; k < state.services.size(); ++k) {
        const QList<ShortLink> &before = state.services[k].history;
        QList<ShortLink> now = services[qsizetype(k)]->history();
        total += now.size();
        if (now.size() == before.size() && now.constData() == before.constData()) continue;
        const qsizetype shorter = std::min(now.size(), before.size());
        qsizetype prefix = 0;
        // at(): a shared list copied on write would copy every link.
        while (prefix < shorter && now.at(prefix).sharesFieldsWith(before.at(prefix))) ++prefix;
        qsizetype suffix = 0;
        while (suffix < shorter - prefix &&
               now.at(now.size() - 1 - suffix).sharesFieldsWith(before.at(before.size() - 1 - suffix)))
            ++suffix;
        const qsizetype removed = before.size() - prefix - suffix;
        const qsizetype inserted = now.size() - prefix - suffix;
        if (removed == 0 && inserted == 0) {
            // The same links in a list of its own.
            state.services[k].history = std::move(now);
            continue;
        }
        changed += removed + inserted;
        changes.push_back(Change{k, prefix, removed, inserted, std::move(now)});
    }
    if (changes.empty()) {
        lastBuild_ = Build::unchanged;
        return *state.list;
    }
    if (changed * fullBuildShare > total) return buildAll(services);

    lastBuild_ = Build::incremental;
    std::vector<char> affected(state.days.days().size(), 0);
    bool invalidAffected = false;
    const auto mark = [&](int group) {
        if (group == invalidGroup)
            invalidAffected = true;
        else if (std::size_t(group) < affected.size())  // a day met before; new ones are built anyway
            affected[std::size_t(group)] = 1;
    };
    for (Change &change : changes) {
        State::Service &service = state.services[change.service];
        const auto from = service.groups.begin() + change.at;
        std::for_each(from, from + change.removed, mark);
        std::vector<int> groups;
        groups.reserve(std::size_t(change.inserted));
        for (qsizetype i = change.at; i < change.at + change.inserted; ++i) {
            groups.push_back(state.groupOf(change.history.at(i)));
            mark(groups.back());
        }
        service.groups.erase(from, from + change.removed);
        service.groups.insert(service.groups.begin() + change.at, groups.begin(), groups.end());
        service.history = std::move(change.history);
    }
    if (!state.days.regular()) return buildAll(services);
    return state.assemble(std::move(affected), invalidAffected);
}

QList<Tag> makeTags(const QList<ShortenerServicePtr> &services) {
    QList<Tag> tags;
    for (const auto &service : services) tags.append(service->tags());
    return tags;
}

QList<Tag> makeTags(const ServiceRepository &serviceRepo) { return makeTags(serviceRepo.services()); }

ShortenerServicePtr owningService(const QList<ShortenerServicePtr> &services, const QString &serviceID) {
    for (const auto &service : services)
        if (service && service->id() == serviceID) return service;
    return nullptr;
}

namespace {

// Results in the order the searches finish.
struct SearchResults {
    QList<ShortLink> links;
};

QCoro::Task<> searchOne(ShortenerServicePtr service, QString query, QList<Tag> tags, bool tolerant,
                        std::shared_ptr<SearchResults> results) {
    try {
        const QList<ShortLink> found = co_await service->searchLink(query, tags);
        results->links.append(found);
    } catch (...) {
        if (!tolerant) throw;
    }
}

bool sharesTag(const QList<Tag> &serviceTags, const QList<Tag> &filter) {
    for (const Tag &tag : serviceTags)
        if (filter.contains(tag)) return true;
    return false;
}

}  // namespace

QCoro::Task<QList<ShortLink>> searchServices(QList<ShortenerServicePtr> services, QString query, QList<Tag> tags,
                                             bool skipUnrelatedTags) {
    const bool tolerant = services.size() >= 2;
    auto results = std::make_shared<SearchResults>();
    std::vector<QCoro::Task<>> children;
    for (const auto &service : services) {
        if (skipUnrelatedTags && !tags.isEmpty() && !sharesTag(service->tags(), tags)) {
            o11y::logEvent(QStringLiteral("link-repo"),
                           QStringLiteral("Skipping ") + service->name() + QStringLiteral(" due to unrelated tags"));
            continue;
        }
        children.push_back(searchOne(service, query, tags, tolerant, results));
    }
    co_await whenAll(std::move(children));
    const QList<ShortLink> found = std::move(results->links);
    // Sorts the dates side by side rather than the links, whose dates are
    // each behind a pointer; the links are copied once, in order.
    struct Key {
        QDateTime date;
        qsizetype index;
    };
    std::vector<Key> keys;
    keys.reserve(std::size_t(found.size()));
    for (qsizetype i = 0; i < found.size(); ++i) keys.push_back(Key{found[i].date(), i});
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.date > b.date; });
    QList<ShortLink> joined;
    joined.reserve(found.size());
    for (const Key &key : keys) joined.append(found[key.index]);
    co_return joined;
}

}  // namespace tessa
