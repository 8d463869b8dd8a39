#include "TessalineKit/services/shortener_service_cache.h"

namespace tessa {

namespace {
QString entryKey(const QString &id, const char *suffix) {
    return QStringLiteral("service.") + id + QLatin1String(suffix);
}
}  // namespace

ShortenerServiceCache::ShortenerServiceCache(QString id)
    : id_(std::move(id)),
      historyCache_(entryKey(id_, ".history")),
      domainsCache_(entryKey(id_, ".domains")),
      tagsCache_(entryKey(id_, ".tags")),
      domainRefreshCache_(entryKey(id_, ".domainRefresh.date")),
      historyRefreshCache_(entryKey(id_, ".historyRefresh.date")) {}

}  // namespace tessa
