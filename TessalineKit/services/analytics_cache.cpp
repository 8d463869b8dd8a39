#include "TessalineKit/services/analytics_cache.h"

namespace tessa {

size_t qHash(const AnalyticsRequestKey &key, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, key.linkID);
    seed = combine(seed, key.timeframe.rawValue());
    seed = combine(seed, key.contentTypes.size());
    for (AnalyticsContentType type : key.contentTypes) seed = combine(seed, rawValue(type));
    return seed;
}

std::optional<ShortLinkAnalytics> AnalyticsCache::value(const CacheKey &key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    if (it->second.expiration < clock_.now()) {
        entries_.erase(it);
        return std::nullopt;
    }
    return it->second.value;
}

void AnalyticsCache::insert(Entry entry, const CacheKey &key) {
    // Stale entries would otherwise stay until their key is asked for again;
    // dropping them here keeps memory bounded by the recent requests.
    const auto now = clock_.now();
    std::erase_if(entries_, [now](const auto &item) { return item.second.expiration < now; });
    entries_.insert_or_assign(key, std::move(entry));
}

AnalyticsCache::Entry AnalyticsCache::makeEntry(ShortLinkAnalytics value) const {
    return Entry{std::move(value), clock_.now() + std::chrono::duration_cast<Clock::Duration>(lifetime)};
}

}  // namespace tessa
