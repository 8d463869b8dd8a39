#include "TessalineKit/model/localization.h"
#include "TessalineKit/services/analytics_support.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tessa;

namespace {

struct TimeframeCase {
    TimeframeSelection selection;
    const char *rawValue;
    const char *displayKey;
    qint64 seconds;
    TimeUnit unit;
};

const TimeframeCase timeframeCases[] = {
    {TimeframeSelection::lastDay, "lastDay", "link-details.analytics-filter.last-day", 86400, TimeUnit::hour},
    {TimeframeSelection::lastWeek, "lastWeek", "link-details.analytics-filter.last-week", 604800, TimeUnit::day},
    {TimeframeSelection::lastMonth, "lastMonth", "link-details.analytics-filter.last-month", 2629743, TimeUnit::day},
    {TimeframeSelection::lastQuarter, "lastQuarter", "link-details.analytics-filter.last-quarter", 7889230,
     TimeUnit::week},
    {TimeframeSelection::lastYear, "lastYear", "link-details.analytics-filter.last-year", 31556926, TimeUnit::month},
    {TimeframeSelection::allTime, "allTime", "link-details.analytics-filter.all-time", 0, TimeUnit::month},
    {TimeframeSelection::more, "more", "link-details.analytics-filter.more", 0, TimeUnit::month},
};

// Instants around calendar boundaries, in a zone with daylight saving time
// (the spring change is 2024-03-31 02:00 in Berlin) and in UTC.
QList<QDateTime> boundaryInstants() {
    const QTimeZone berlin("Europe/Berlin");
    return {
        QDateTime(QDate(2024, 3, 1), QTime(0, 0, 30), berlin),                // month start after a leap February
        QDateTime(QDate(2024, 3, 31), QTime(12, 0), berlin),                  // day of the spring change
        QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0, 250), berlin),            // year and quarter start
        QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59), QTimeZone::utc()),  // year end
    };
}

}  // namespace

TEST(TimeframeSelectionTest, RawValuesKeysUnitsAndOrder) {
    QList<TimeframeSelection> expectedOrder;
    for (const TimeframeCase &c : timeframeCases) {
        SCOPED_TRACE(c.rawValue);
        expectedOrder << c.selection;
        EXPECT_EQ(c.selection.rawValue(), QLatin1String(c.rawValue));
        EXPECT_EQ(c.selection.id(), QLatin1String(c.rawValue));
        EXPECT_EQ(TimeframeSelection::fromRawValue(QLatin1String(c.rawValue)), c.selection);
        EXPECT_EQ(c.selection.unit(), c.unit);
        const ScopedStringTable table({{QLatin1String(c.displayKey), QStringLiteral("text of ") + c.rawValue}});
        EXPECT_EQ(c.selection.displayName(), QStringLiteral("text of ") + c.rawValue);
        EXPECT_EQ(qHash(c.selection, 7), qHash(QString::fromLatin1(c.rawValue), 7)) << "hashes its raw value";
    }
    EXPECT_EQ(TimeframeSelection::allCases(), expectedOrder);
}

TEST(TimeframeSelectionTest, OtherRawValuesGiveNothing) {
    for (const char *raw : {"LastDay", "lastday", "ALLTIME", "last-day", "", " lastDay", "lastDay "}) {
        EXPECT_EQ(TimeframeSelection::fromRawValue(QLatin1String(raw)), std::nullopt) << raw;
    }
}

TEST(TimeframeSelectionTest, IntervalsEndAtNowWithExactLengths) {
    for (const QDateTime &now : boundaryInstants()) {
        for (const TimeframeCase &c : timeframeCases) {
            SCOPED_TRACE(now.toString(Qt::ISODateWithMs).toStdString() + " " + c.rawValue);
            const DateInterval interval = c.selection.interval(now);
            EXPECT_EQ(interval.end(), now);
            EXPECT_EQ(interval.duration(), std::chrono::seconds(c.seconds))
                << "a fixed number of seconds, whatever the calendar or a DST change says";
            EXPECT_EQ(interval.start().toMSecsSinceEpoch(), now.toMSecsSinceEpoch() - c.seconds * 1000);
            EXPECT_EQ(interval.start().timeZone(), now.timeZone()) << "stays in the zone of now";
        }
    }
}

TEST(TimeframeSelectionTest, CalendarBoundariesAreNotUsed) {
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime now(QDate(2024, 3, 1), QTime(0, 0, 30), berlin);
    // 2629743 s before 1 March is 30 d 10 h 29 m 3 s earlier, not 1 February.
    EXPECT_EQ(TimeframeSelection(TimeframeSelection::lastMonth).interval(now).start(),
              QDateTime(QDate(2024, 1, 30), QTime(13, 31, 27), berlin));
    // Across the spring change a day is 24 h, so the wall clock moves by one hour.
    const QDateTime afterChange(QDate(2024, 3, 31), QTime(12, 0), berlin);
    EXPECT_EQ(TimeframeSelection(TimeframeSelection::lastDay).interval(afterChange).start(),
              QDateTime(QDate(2024, 3, 30), QTime(11, 0), berlin));
    // A year is 365 d 5 h 48 m 46 s.
    const QDateTime newYear(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(TimeframeSelection(TimeframeSelection::lastYear).interval(newYear).start(),
              QDateTime(QDate(2022, 12, 31), QTime(18, 11, 14), QTimeZone::utc()));
}

TEST(TimeframeSelectionTest, NowIsReadOnceFromTheProvider) {
    int reads = 0;
    const QDateTime fixed(QDate(2025, 6, 15), QTime(9, 30), QTimeZone::utc());
    const DateInterval interval = TimeframeSelection(TimeframeSelection::lastWeek).interval([&] {
        ++reads;
        return fixed.addSecs(reads);  // a second read would show in the result
    });
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(interval.end(), fixed.addSecs(1));
    EXPECT_EQ(interval.duration(), std::chrono::seconds(604800));

    const DateInterval allTime = TimeframeSelection(TimeframeSelection::allTime).interval();
    EXPECT_EQ(allTime.start(), allTime.end());
    EXPECT_EQ(allTime.end().timeSpec(), Qt::LocalTime) << "the default now is in the user's zone";
}

TEST(AnalyticsContentTypeTest, RawValuesAndOrder) {
    const QList<QPair<AnalyticsContentType, QString>> cases = {
        {AnalyticsContentType::timeline, "timeline"},   {AnalyticsContentType::countries, "countries"},
        {AnalyticsContentType::regions, "regions"},     {AnalyticsContentType::devices, "devices"},
        {AnalyticsContentType::referrers, "referrers"},
    };
    QList<AnalyticsContentType> order;
    for (const auto &[type, raw] : cases) {
        order << type;
        EXPECT_EQ(rawValue(type), raw);
        EXPECT_EQ(analyticsContentTypeFromRawValue(raw), type);
        EXPECT_EQ(qHash(type, 3), qHash(raw, 3));
    }
    EXPECT_EQ(allAnalyticsContentTypes(), order);
    for (const char *raw : {"referers", "Timeline", "country", ""})
        EXPECT_EQ(analyticsContentTypeFromRawValue(QLatin1String(raw)), std::nullopt) << raw;
}

TEST(AnalyticsSupportTest, PayloadsByKind) {
    const auto timeline = AnalyticsSupport::timelineSelection(allAnalyticsContentTypes());
    EXPECT_EQ(timeline.kind(), AnalyticsSupport::Kind::timelineSelection);
    EXPECT_EQ(timeline.contentTypes(), allAnalyticsContentTypes());
    EXPECT_EQ(timeline.recoverySuggestion(), std::nullopt);
    EXPECT_FALSE(timeline.isUnsupported());

    const auto none = AnalyticsSupport::noSelection({});
    EXPECT_EQ(none.kind(), AnalyticsSupport::Kind::noSelection);
    ASSERT_TRUE(none.contentTypes().has_value()) << "an empty list, not absent";
    EXPECT_TRUE(none.contentTypes()->isEmpty());

    for (auto reason : {AnalyticsRecoverySuggestion::unavailable, AnalyticsRecoverySuggestion::legacySignUpRequired,
                        AnalyticsRecoverySuggestion::legacyUnsupported}) {
        const auto unsupported = AnalyticsSupport::unsupported(reason);
        EXPECT_TRUE(unsupported.isUnsupported());
        EXPECT_EQ(unsupported.contentTypes(), std::nullopt);
        EXPECT_EQ(unsupported.recoverySuggestion(), reason);
    }
}
