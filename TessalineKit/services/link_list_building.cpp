#include "TessalineKit/services/link_list_building.h"

#include "TessalineKit/async/when_all.h"
#include "TessalineKit/model/o11y.h"
#include "TessalineKit/services/service_repository.h"
#include "TessalineKit/services/shortener_service.h"

#include <algorithm>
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
        const qint64 start = day.startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
        const qint64 end = day.addDays(1).startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
        const int index = int(days_.size());
        days_.push_back(Day{start, end, dayKey(day)});
        // A span that cannot hold the instant (a zone's odd transition) is
        // kept out of the search; the day is still found through its id.
        if (contains(days_.back(), msecs)) {
            auto pos = std::upper_bound(byStart_.begin(), byStart_.end(), start,
                                        [this](qint64 value, int i) { return value < days_[i].start; });
            byStart_.insert(pos, index);
        }
        return last_ = index;
    }

    const std::vector<Day> &days() const { return days_; }

private:
    static bool contains(const Day &day, qint64 msecs) { return day.start <= msecs && msecs < day.end; }

    std::vector<Day> days_;
    std::vector<int> byStart_;  // indexes into days_, by start
    int last_ = -1;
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
