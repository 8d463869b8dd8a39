#pragma once

#include "TessalineKit/model/short_link_analytics.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace tessa {

// A closed period between two instants; `end` is never before `start`.
class DateInterval {
public:
    DateInterval(QDateTime start, QDateTime end);

    const QDateTime &start() const { return start_; }
    const QDateTime &end() const { return end_; }
    std::chrono::milliseconds duration() const;

    friend bool operator==(const DateInterval &a, const DateInterval &b) = default;

private:
    QDateTime start_;
    QDateTime end_;
};

// Where "now" comes from: the current date and time in the user's zone,
// replaceable in tests.
using DateProvider = std::function<QDateTime()>;
QDateTime currentDate();

// The period a caller asks analytics for.
class TimeframeSelection {
public:
    enum Case { lastDay, lastWeek, lastMonth, lastQuarter, lastYear, allTime, more };

    constexpr TimeframeSelection(Case value) : value_(value) {}

    // Exactly the seven raw values, case-sensitive.
    static std::optional<TimeframeSelection> fromRawValue(const QString &raw);
    static QList<TimeframeSelection> allCases();

    constexpr Case value() const { return value_; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // The display key, resolved now.
    QString displayName() const;

    // The period ending at `now`, with fixed lengths in seconds (a month is
    // 2629743 s, a quarter 7889230 s, a year 31556926 s: the averages, not
    // calendar months). allTime and more have no period of their own: an
    // empty interval at `now`. The interval keeps `now`'s time zone.
    DateInterval interval(const QDateTime &now) const;
    // Reads `now` once.
    DateInterval interval(const DateProvider &now = currentDate) const;
    // The timeline bucket for the period.
    TimeUnit unit() const;

    friend constexpr bool operator==(TimeframeSelection a, TimeframeSelection b) { return a.value_ == b.value_; }

private:
    Case value_;
};

// Hashes the raw value, as keys built from it do.
size_t qHash(TimeframeSelection selection, size_t seed = 0);

// A part of ShortLinkAnalytics a caller can ask for.
enum class AnalyticsContentType { timeline, countries, regions, devices, referrers };

// Exact, case-sensitive raw values ("referrers", not "referers").
std::optional<AnalyticsContentType> analyticsContentTypeFromRawValue(const QString &raw);
QString rawValue(AnalyticsContentType type);
// timeline, countries, regions, devices, referrers.
QList<AnalyticsContentType> allAnalyticsContentTypes();
// Hashes the raw value.
size_t qHash(AnalyticsContentType type, size_t seed = 0);

// Why a service gives no analytics for a link.
enum class AnalyticsRecoverySuggestion {
    // The owning service has none; the link service has.
    unavailable,
    // A previous-generation link service link: reachable once the user has
    // an account, to which such links are claimed.
    legacySignUpRequired,
    // A previous-generation link of a service without analytics.
    legacyUnsupported,
};
size_t qHash(AnalyticsRecoverySuggestion reason, size_t seed = 0);

// What analytics a service delivers. Deliberately without equality: callers
// look at the kind and the payload.
class AnalyticsSupport {
public:
    enum class Kind {
        // For a chosen period (lastDay ... lastYear).
        timelineSelection,
        // Only for the whole life of a link (allTime).
        noSelection,
        // None; the service fails every analytics load.
        unsupported,
    };

    static AnalyticsSupport timelineSelection(QList<AnalyticsContentType> contentTypes);
    static AnalyticsSupport noSelection(QList<AnalyticsContentType> contentTypes);
    static AnalyticsSupport unsupported(AnalyticsRecoverySuggestion reason);

    Kind kind() const { return kind_; }
    bool isUnsupported() const { return kind_ == Kind::unsupported; }
    // The payload of timelineSelection and noSelection (possibly empty);
    // absent for unsupported.
    std::optional<QList<AnalyticsContentType>> contentTypes() const;
    // The payload of unsupported; absent otherwise.
    std::optional<AnalyticsRecoverySuggestion> recoverySuggestion() const;

private:
    AnalyticsSupport(Kind kind, QList<AnalyticsContentType> contentTypes, AnalyticsRecoverySuggestion reason)
        : kind_(kind), contentTypes_(std::move(contentTypes)), reason_(reason) {}

    Kind kind_;
    QList<AnalyticsContentType> contentTypes_;
    AnalyticsRecoverySuggestion reason_;
};

}  // namespace tessa

template <> struct std::hash<tessa::TimeframeSelection> {
    size_t operator()(tessa::TimeframeSelection v) const { return qHash(v, 0); }
};
template <> struct std::hash<tessa::AnalyticsContentType> {
    size_t operator()(tessa::AnalyticsContentType v) const { return qHash(v, 0); }
};
