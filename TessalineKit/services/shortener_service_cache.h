#pragma once

#include "TessalineKit/model/domain.h"
#include "TessalineKit/model/short_link.h"
#include "TessalineKit/model/user_default_storage.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace tessa {

// The last known lists of a service whose data also lives on a remote
// service (the link service, the public providers' clients), kept between
// runs in the shared defaults suite, one entry per list:
//
//   "service.<id>.history"              JSON array of ShortLink
//   "service.<id>.domains"              JSON array of Domain
//   "service.<id>.tags"                 JSON array of Tag
//   "service.<id>.domainRefresh.date"   JSON number, seconds since 2001-01-01 UTC
//   "service.<id>.historyRefresh.date"  JSON number, seconds since 2001-01-01 UTC
//
// The id goes into the keys verbatim. Nothing is held in memory: every read
// and assignment goes to the suite, so two caches of one id see each other's
// writes. An absent or undecodable entry reads as no value (and stays in
// place). The cache has no logic of its owner: the owner decides when to
// read, refresh and write. Nothing here removes an entry.
class ShortenerServiceCache {
public:
    // Builds the keys; reads and writes nothing.
    explicit ShortenerServiceCache(QString id);

    const QString &id() const { return id_; }

    UserDefaultStorage<QList<ShortLink>> &historyCache() { return historyCache_; }
    UserDefaultStorage<QList<Domain>> &domainsCache() { return domainsCache_; }
    UserDefaultStorage<QList<Tag>> &tagsCache() { return tagsCache_; }
    UserDefaultStorage<QDateTime> &domainRefreshCache() { return domainRefreshCache_; }
    UserDefaultStorage<QDateTime> &historyRefreshCache() { return historyRefreshCache_; }

    const UserDefaultStorage<QList<ShortLink>> &historyCache() const { return historyCache_; }
    const UserDefaultStorage<QList<Domain>> &domainsCache() const { return domainsCache_; }
    const UserDefaultStorage<QList<Tag>> &tagsCache() const { return tagsCache_; }
    const UserDefaultStorage<QDateTime> &domainRefreshCache() const { return domainRefreshCache_; }
    const UserDefaultStorage<QDateTime> &historyRefreshCache() const { return historyRefreshCache_; }

private:
    QString id_;
    UserDefaultStorage<QList<ShortLink>> historyCache_;
    UserDefaultStorage<QList<Domain>> domainsCache_;
    UserDefaultStorage<QList<Tag>> tagsCache_;
    UserDefaultStorage<QDateTime> domainRefreshCache_;
    UserDefaultStorage<QDateTime> historyRefreshCache_;
};

}  // namespace tessa
