#pragma once

#include "TessalineKit/model/short_link_analytics.h"
#include "TessalineKit/services/analytics_support.h"
#include "platform/clock/clock.h"

#include <QList>
#include <QString>

#include <chrono>
#include <cstddef>
#include <optional>
#include <unordered_map>

namespace tessa {

// Identifies one analytics request: the same content types in another order
// are another request.
struct AnalyticsRequestKey {
    QString linkID;
    TimeframeSelection timeframe;
    QList<AnalyticsContentType> contentTypes;

    friend bool operator==(const AnalyticsRequestKey &a, const AnalyticsRequestKey &b) = default;
};
// Fed with the link id, the timeframe's raw value, the number of content
// types and each content type's raw value, in order.
size_t qHash(const AnalyticsRequestKey &key, size_t seed = 0);

}  // namespace tessa

template <> struct std::hash<tessa::AnalyticsRequestKey> {
    size_t operator()(const tessa::AnalyticsRequestKey &v) const { return qHash(v, 0); }
};

namespace tessa {

// Recent analytics results of the link repository, kept in memory for a short
// while on the given clock.
class AnalyticsCache {
public:
    using CacheKey = AnalyticsRequestKey;
    struct Entry {
        ShortLinkAnalytics value;
        // After this instant the entry is stale; at it, it still counts.
        Clock::TimePoint expiration;
    };

    // How long a result is kept after its load finished.
    static constexpr std::chrono::seconds lifetime{30};

    // `clock` must outlive the cache.
    explicit AnalyticsCache(Clock &clock = Clock::system()) : clock_(clock) {}

    // The stored value, unless it has expired; an expired entry is dropped.
    std::optional<ShortLinkAnalytics> value(const CacheKey &key);
    // Stores the entry, replacing an older one for the key.
    void insert(Entry entry, const CacheKey &key);
    // An entry for `value` that expires `lifetime` from now.
    Entry makeEntry(ShortLinkAnalytics value) const;

    const Clock &clock() const { return clock_; }

private:
    Clock &clock_;
    std::unordered_map<CacheKey, Entry> entries_;
};

}  // namespace tessa
