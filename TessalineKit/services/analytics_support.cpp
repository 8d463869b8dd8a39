#include "TessalineKit/services/analytics_support.h"

#include "TessalineKit/model/localization.h"

#include <QtGlobal>

namespace tessa {

namespace {

struct TimeframeRow {
    TimeframeSelection::Case value;
    const char *rawValue;
    const char *displayKey;
    qint64 seconds;  // 0: an empty period at now
    TimeUnit unit;
};

// Declaration order.
constexpr TimeframeRow timeframeRows[] = {
    {TimeframeSelection::lastDay, "lastDay", "link-details.analytics-filter.last-day", 86400, TimeUnit::hour},
    {TimeframeSelection::lastWeek, "lastWeek", "link-details.analytics-filter.last-week", 604800, TimeUnit::day},
    {TimeframeSelection::lastMonth, "lastMonth", "link-details.analytics-filter.last-month", 2629743, TimeUnit::day},
    {TimeframeSelection::lastQuarter, "lastQuarter", "link-details.analytics-filter.last-quarter", 7889230,
     TimeUnit::week},
    {TimeframeSelection::lastYear, "lastYear", "link-details.analytics-filter.last-year", 31556926, TimeUnit::month},
    {TimeframeSelection::allTime, "allTime", "link-details.analytics-filter.all-time", 0, TimeUnit::month},
    {TimeframeSelection::more, "more", "link-details.analytics-filter.more", 0, TimeUnit::month},
};

const TimeframeRow &rowOf(TimeframeSelection selection) { return timeframeRows[selection.value()]; }

struct ContentTypeRow {
    AnalyticsContentType value;
    const char *rawValue;
};

constexpr ContentTypeRow contentTypeRows[] = {
    {AnalyticsContentType::timeline, "timeline"},   {AnalyticsContentType::countries, "countries"},
    {AnalyticsContentType::regions, "regions"},     {AnalyticsContentType::devices, "devices"},
    {AnalyticsContentType::referrers, "referrers"},
};

}  // namespace

// DateInterval

DateInterval::DateInterval(QDateTime start, QDateTime end) : start_(std::move(start)), end_(std::move(end)) {
    Q_ASSERT(start_ <= end_);
}

std::chrono::milliseconds DateInterval::duration() const { return std::chrono::milliseconds(start_.msecsTo(end_)); }

QDateTime currentDate() { return QDateTime::currentDateTime(); }

// TimeframeSelection

std::optional<TimeframeSelection> TimeframeSelection::fromRawValue(const QString &raw) {
    for (const TimeframeRow &row : timeframeRows)
        if (raw == QLatin1String(row.rawValue)) return TimeframeSelection(row.value);
    return std::nullopt;
}

QList<TimeframeSelection> TimeframeSelection::allCases() {
    QList<TimeframeSelection> all;
    for (const TimeframeRow &row : timeframeRows) all.append(row.value);
    return all;
}

QString TimeframeSelection::rawValue() const { return QString::fromLatin1(rowOf(*this).rawValue); }

QString TimeframeSelection::displayName() const { return localized(QString::fromLatin1(rowOf(*this).displayKey)); }

DateInterval TimeframeSelection::interval(const QDateTime &now) const {
    return DateInterval(now.addSecs(-rowOf(*this).seconds), now);
}

DateInterval TimeframeSelection::interval(const DateProvider &now) const { return interval(now()); }

TimeUnit TimeframeSelection::unit() const { return rowOf(*this).unit; }

size_t qHash(TimeframeSelection selection, size_t seed) { return qHash(selection.rawValue(), seed); }

// AnalyticsContentType

std::optional<AnalyticsContentType> analyticsContentTypeFromRawValue(const QString &raw) {
    for (const ContentTypeRow &row : contentTypeRows)
        if (raw == QLatin1String(row.rawValue)) return row.value;
    return std::nullopt;
}

QString rawValue(AnalyticsContentType type) {
    for (const ContentTypeRow &row : contentTypeRows)
        if (row.value == type) return QString::fromLatin1(row.rawValue);
    Q_UNREACHABLE();
    return {};
}

QList<AnalyticsContentType> allAnalyticsContentTypes() {
    QList<AnalyticsContentType> all;
    for (const ContentTypeRow &row : contentTypeRows) all.append(row.value);
    return all;
}

size_t qHash(AnalyticsContentType type, size_t seed) { return qHash(rawValue(type), seed); }

size_t qHash(AnalyticsRecoverySuggestion reason, size_t seed) { return ::qHash(int(reason), seed); }

// AnalyticsSupport

AnalyticsSupport AnalyticsSupport::timelineSelection(QList<AnalyticsContentType> contentTypes) {
    return AnalyticsSupport(Kind::timelineSelection, std::move(contentTypes), AnalyticsRecoverySuggestion::unavailable);
}

AnalyticsSupport AnalyticsSupport::noSelection(QList<AnalyticsContentType> contentTypes) {
    return AnalyticsSupport(Kind::noSelection, std::move(contentTypes), AnalyticsRecoverySuggestion::unavailable);
}

AnalyticsSupport AnalyticsSupport::unsupported(AnalyticsRecoverySuggestion reason) {
    return AnalyticsSupport(Kind::unsupported, {}, reason);
}

std::optional<QList<AnalyticsContentType>> AnalyticsSupport::contentTypes() const {
    if (kind_ == Kind::unsupported) return std::nullopt;
    return contentTypes_;
}

std::optional<AnalyticsRecoverySuggestion> AnalyticsSupport::recoverySuggestion() const {
    if (kind_ != Kind::unsupported) return std::nullopt;
    return reason_;
}

}  // namespace tessa
