#pragma once

#include "TessalineKit/model/short_link.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QCoro/QCoroTask>

#include <memory>

namespace tessa {

class ServiceRepository;
class ShortenerService;
using ShortenerServicePtr = std::shared_ptr<ShortenerService>;

// The day a link belongs to in the current local time zone, as
// "year-month-day" without leading zeros ("2024-3-7").
QString sectionID(const QDateTime &date);

// The merged history of all services in day sections: every link of every
// service once per service that reports it, sections and links newest first
// (ties keep service order). A section's date is that of its first link in
// service order.
ShortLinkList makeList(const QList<ShortenerServicePtr> &services);
ShortLinkList makeList(const ServiceRepository &serviceRepo);
// makeList again and again as the services' histories change. What a new
// link brings (a few links added at the front of one history, or changed,
// added or removed anywhere) regroups only the days those links are on:
// every other section is the one built before, and only the new links'
// local days are worked out. A change of the service list, the time zone,
// or of much of a history builds the whole list again, as does a zone whose
// days overlap (their grouping would depend on the order links are met).
// Each link lands in the section of its own local date, as in makeList,
// whatever order the links come in, so the result equals makeList's on the
// same services.
class LinkListBuilder {
public:
    enum class Build { full, incremental, unchanged };

    LinkListBuilder();
    ~LinkListBuilder();
    LinkListBuilder(const LinkListBuilder &) = delete;
    LinkListBuilder &operator=(const LinkListBuilder &) = delete;

    ShortLinkList build(const QList<ShortenerServicePtr> &services);
    // How the last build() went.
    Build lastBuild() const { return lastBuild_; }

private:
    struct State;
    ShortLinkList buildAll(const QList<ShortenerServicePtr> &services);

    std::unique_ptr<State> state_;
    Build lastBuild_ = Build::full;
};

// The tags of every service, in service order, duplicates kept.
QList<Tag> makeTags(const QList<ShortenerServicePtr> &services);
QList<Tag> makeTags(const ServiceRepository &serviceRepo);

// The first service whose id is `serviceID`, or null.
ShortenerServicePtr owningService(const QList<ShortenerServicePtr> &services, const QString &serviceID);

// Searches the services concurrently and joins the results, newest first.
// With two or more services a failing service only contributes nothing; with
// one, its failure is the result. With `skipUnrelatedTags`, a service none
// of whose tags is among the filter tags is not asked (and that is logged).
QCoro::Task<QList<ShortLink>> searchServices(QList<ShortenerServicePtr> services, QString query, QList<Tag> tags,
                                             bool skipUnrelatedTags);

}  // namespace tessa
