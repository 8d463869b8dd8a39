// The click chart's arithmetic: buckets, date-axis marks and labels, the
// click axis, positions in the plot, the entry under the pointer and the
// curve through the points.
#include "TessalineUIKit/detail/click_chart.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tessa::ui {
namespace {

const QTimeZone berlin("Europe/Berlin");
const QLocale us(QLocale::English, QLocale::UnitedStates);
const QLocale germany(QLocale::German, QLocale::Germany);

QDateTime at(const QString &local, const QTimeZone &zone = berlin) {
    QDateTime t = QDateTime::fromString(local, Qt::ISODateWithMs);
    t.setTimeZone(zone);
    return t;
}

Timeline timeline(TimeUnit unit, const QList<QDateTime> &dates, const QList<qint64> &counts = {}) {
    QList<TimelineEntry> entries;
    for (qsizetype i = 0; i < dates.size(); ++i)
        entries.append(TimelineEntry(QString::number(i), dates[i], i < counts.size() ? counts[i] : 1));
    return Timeline(unit, entries);
}

std::string text(const QDateTime &t) { return t.toString(Qt::ISODate).toStdString(); }

TEST(ClickChartBuckets, StartOfTheUnitInTheUsersZoneAndLocale) {
    struct Case {
        const char *what;
        QDateTime date;
        TimeUnit unit;
        ChartCalendar calendar;
        QDateTime expected;
    };
    const QTimeZone kolkata("Asia/Kolkata");
    const QTimeZone santiago("America/Santiago");
    const std::vector<Case> cases{
        {"hour", at("2024-05-06T12:34:56.789"), TimeUnit::hour, {us, berlin}, at("2024-05-06T12:00:00")},
        {"hour, half-hour offset",
         at("2024-05-06T10:45:00", kolkata),
         TimeUnit::hour,
         {us, kolkata},
         at("2024-05-06T10:00:00", kolkata)},
        {"hour after the spring change",
         at("2024-03-31T03:30:00"),
         TimeUnit::hour,
         {us, berlin},
         at("2024-03-31T03:00:00")},
        {"day of a date given in UTC",
         QDateTime::fromString("2024-05-06T22:30:00Z", Qt::ISODate),
         TimeUnit::day,
         {us, berlin},
         at("2024-05-07T00:00:00")},
        {"day without a midnight",
         at("2024-09-08T12:00:00", santiago),
         TimeUnit::day,
         {us, santiago},
         at("2024-09-08T01:00:00", santiago)},
        {"week starting on Sunday", at("2024-05-08T09:00:00"), TimeUnit::week, {us, berlin}, at("2024-05-05T00:00:00")},
        {"week starting on Monday",
         at("2024-05-08T09:00:00"),
         TimeUnit::week,
         {germany, berlin},
         at("2024-05-06T00:00:00")},
        {"Sunday in a Monday week",
         at("2024-05-05T09:00:00"),
         TimeUnit::week,
         {germany, berlin},
         at("2024-04-29T00:00:00")},
        {"month", at("2024-05-31T23:59:00"), TimeUnit::month, {us, berlin}, at("2024-05-01T00:00:00")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QDateTime bucket = bucketStart(c.date, c.unit, c.calendar);
        EXPECT_EQ(bucket.toMSecsSinceEpoch(), c.expected.toMSecsSinceEpoch())
            << text(bucket) << " instead of " << text(c.expected);
    }
}

TEST(ClickChartDateAxis, OneMarkEveryTwoUnitsFromTheFirstBucket) {
    struct Case {
        const char *what;
        Timeline timeline;
        QStringList expected;
    };
    QList<QDateTime> hours;
    for (int h = 0; h < 24; ++h) hours.append(at("2024-05-06T00:00:00").addSecs(h * 3600 + 1200));
    QList<QDateTime> months;
    for (int m = 1; m <= 12; ++m) months.append(at(QStringLiteral("2024-%1-15T12:00:00").arg(m, 2, 10, QChar('0'))));
    const std::vector<Case> cases{
        {"a day of hours",
         timeline(TimeUnit::hour, hours),
         {"2024-05-06T00:00:00+02:00", "2024-05-06T02:00:00+02:00", "2024-05-06T04:00:00+02:00",
          "2024-05-06T06:00:00+02:00", "2024-05-06T08:00:00+02:00", "2024-05-06T10:00:00+02:00",
          "2024-05-06T12:00:00+02:00", "2024-05-06T14:00:00+02:00", "2024-05-06T16:00:00+02:00",
          "2024-05-06T18:00:00+02:00", "2024-05-06T20:00:00+02:00", "2024-05-06T22:00:00+02:00"}},
        // Midnights across the spring clock change, not 00:00 then 01:00.
        {"days over a clock change",
         timeline(TimeUnit::day, {at("2024-03-29T10:00:00"), at("2024-03-30T10:00:00"), at("2024-03-31T10:00:00"),
                                  at("2024-04-01T10:00:00"), at("2024-04-02T10:00:00")}),
         {"2024-03-29T00:00:00+01:00", "2024-03-31T00:00:00+01:00", "2024-04-02T00:00:00+02:00"}},
        // Not rounded: an odd first day stays the first mark.
        {"from the earliest bucket, in any order",
         timeline(TimeUnit::day, {at("2024-05-10T08:00:00"), at("2024-05-07T08:00:00"), at("2024-05-09T08:00:00")}),
         {"2024-05-07T00:00:00+02:00", "2024-05-09T00:00:00+02:00"}},
        {"a year of months",
         timeline(TimeUnit::month, months),
         {"2024-01-01T00:00:00+01:00", "2024-03-01T00:00:00+01:00", "2024-05-01T00:00:00+02:00",
          "2024-07-01T00:00:00+02:00", "2024-09-01T00:00:00+02:00", "2024-11-01T00:00:00+01:00"}},
        {"weeks",
         timeline(TimeUnit::week, {at("2024-05-06T08:00:00"), at("2024-05-13T08:00:00"), at("2024-05-20T08:00:00"),
                                   at("2024-05-27T08:00:00"), at("2024-06-03T08:00:00")}),
         {"2024-05-06T00:00:00+02:00", "2024-05-20T00:00:00+02:00", "2024-06-03T00:00:00+02:00"}},
        {"one entry", timeline(TimeUnit::day, {at("2024-05-06T08:00:00")}), {"2024-05-06T00:00:00+02:00"}},
        {"no entries", timeline(TimeUnit::day, {}), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList ticks;
        for (const QDateTime &t : dateAxisTicks(c.timeline, {germany, berlin})) ticks << t.toString(Qt::ISODate);
        EXPECT_EQ(ticks, c.expected);
    }
}

TEST(ClickChartDateAxis, LabelsNameTheUnitsFieldsInTheLocalesOwnOrder) {
    struct Case {
        TimeUnit unit;
        QLocale locale;
        QDateTime date;
        QString expected;
    };
    const QLocale britain(QLocale::English, QLocale::UnitedKingdom);
    const QDateTime afternoon = at("2024-05-06T15:00:00");
    // 5 May 2024 is a Sunday: week 19 where weeks start on Sunday, ISO week
    // 18 in Germany.
    const QDateTime sunday = at("2024-05-05T12:00:00");
    const std::vector<Case> cases{
        {TimeUnit::hour, us, afternoon, QStringLiteral("3\u202FPM")},
        {TimeUnit::hour, germany, afternoon, QStringLiteral("15 Uhr")},
        {TimeUnit::hour, britain, afternoon, QStringLiteral("15")},
        {TimeUnit::day, us, afternoon, QStringLiteral("May 6")},
        {TimeUnit::day, germany, afternoon, QStringLiteral("6. Mai")},
        {TimeUnit::week, us, sunday, QStringLiteral("May (week: 19)")},
        {TimeUnit::week, germany, sunday, QStringLiteral("Mai (Woche: 18)")},
        {TimeUnit::month, us, afternoon, QStringLiteral("May")},
        {TimeUnit::month, germany, afternoon, QStringLiteral("Mai")},
        // The user's zone, not the date's: 22:30 UTC is the next day in Berlin.
        {TimeUnit::day, us, QDateTime::fromString("2024-05-06T22:30:00Z", Qt::ISODate), QStringLiteral("May 7")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString() + " " + rawValue(c.unit).toStdString());
        EXPECT_EQ(ChartDateFormatter(c.unit, {c.locale, berlin}).format(c.date), c.expected);
    }
}

TEST(ClickChartClickAxis, IncludesZeroAndEndsOnAMark) {
    struct Case {
        QList<qint64> counts;
        ClickAxis expected;
    };
    const std::vector<Case> cases{
        {{}, {0, 1, {0, 1}}},
        {{0, 0, 0}, {0, 1, {0, 1}}},  // every bucket empty: the line lies along the bottom
        {{1}, {0, 1, {0, 1}}},
        {{3, 1}, {0, 3, {0, 1, 2, 3}}},  // never a fraction of a click
        {{10, 5, 0}, {0, 10, {0, 2, 4, 6, 8, 10}}},
        {{37, 12}, {0, 40, {0, 10, 20, 30, 40}}},
        {{101}, {0, 120, {0, 20, 40, 60, 80, 100, 120}}},
    };
    for (const Case &c : cases) {
        QList<QDateTime> dates;
        for (qsizetype i = 0; i < c.counts.size(); ++i) dates.append(at("2024-05-06T00:00:00").addDays(i));
        const ClickAxis axis = clickAxis(timeline(TimeUnit::day, dates, c.counts));
        SCOPED_TRACE(
            testing::Message() << "largest "
                               << (c.counts.isEmpty() ? 0 : *std::max_element(c.counts.begin(), c.counts.end())));
        EXPECT_EQ(axis.lower, c.expected.lower);
        EXPECT_EQ(axis.upper, c.expected.upper);
        EXPECT_EQ(axis.ticks, c.expected.ticks);
    }
}

TEST(ClickChartNearestDate, NearestAndTheEarlierInTheListOnATie) {
    const QDateTime t0 = at("2024-05-06T00:00:00");
    const QList<QDateTime> dates{t0, t0.addSecs(3600), t0.addSecs(7200)};
    const QList<QDateTime> reversed{dates[2], dates[1], dates[0]};
    struct Case {
        const char *what;
        QList<QDateTime> dates;
        QDateTime date;
        std::optional<qsizetype> expected;
    };
    const std::vector<Case> cases{
        {"on a date", dates, t0.addSecs(3600), 1},
        {"just past halfway", dates, t0.addSecs(5401), 2},
        {"halfway", dates, t0.addSecs(5400), 1},
        {"halfway, list in reverse", reversed, t0.addSecs(5400), 0},  // the list's order, not the dates'
        {"a millisecond off halfway", dates, t0.addMSecs(5400 * 1000 - 1), 1},
        {"before the first", dates, t0.addDays(-3), 0},
        {"after the last", dates, t0.addDays(3), 2},
        {"same date twice", {t0, t0}, t0, 0},
        {"one date", {dates[1]}, t0.addDays(100), 0},
        {"no dates", {}, t0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nearestDate(c.dates, c.date), c.expected);
    }
}

TEST(ClickChartScale, PlacesBucketsAcrossAndCountsWithinTheInsets) {
    const QDateTime t0 = at("2024-05-06T00:00:00");
    const Timeline line = timeline(TimeUnit::day, {t0.addSecs(3600), t0.addDays(1), t0.addDays(2)}, {10, 5, 0});
    const ClickChartScale scale(line, QSizeF(200, 100), {germany, berlin});
    // Points sit at their bucket (midnight), not at their own time.
    EXPECT_EQ(scale.position(0), QPointF(0, 6));
    EXPECT_EQ(scale.position(1), QPointF(100, 50));
    EXPECT_EQ(scale.position(2), QPointF(200, 94));
    EXPECT_EQ(scale.dateAt(100), std::optional(t0.addDays(1)));

    // Every bucket empty: along the bottom, above the inset.
    const ClickChartScale empty(timeline(TimeUnit::day, {t0, t0.addDays(1)}, {0, 0}), QSizeF(200, 100),
                                {germany, berlin});
    EXPECT_EQ(empty.position(1).y(), 94);
    // One bucket sits in the middle, and every position in the plot is its date.
    const ClickChartScale single(timeline(TimeUnit::day, {t0}, {4}), QSizeF(200, 100), {germany, berlin});
    EXPECT_EQ(single.position(0), QPointF(100, 6));
    EXPECT_EQ(single.dateAt(3), std::optional(t0));
    // Nothing to convert to.
    EXPECT_EQ(ClickChartScale(timeline(TimeUnit::day, {}), QSizeF(200, 100)).dateAt(50), std::nullopt);
    EXPECT_EQ(ClickChartScale(line, QSizeF(0, 100)).dateAt(0), std::nullopt);
}

TEST(ClickChartScale, PointerToSelectedEntryToTooltip) {
    // A plot that starts 30 in from the chart's left edge, 10 down.
    const QRectF plot(30, 10, 240, 100);
    QList<QDateTime> hours;
    for (int h = 0; h < 4; ++h) hours.append(at("2024-05-06T06:00:00").addSecs(h * 3600));
    const Timeline line = timeline(TimeUnit::hour, hours, {0, 10, 4, 2});
    const ClickChartScale scale(line, plot.size(), {us, berlin});

    const qreal pointerX = 30 + 90;  // plot x 90: entries lie at 0, 80, 160, 240
    const auto selected = scale.entryAt(pointerX - plot.left());
    ASSERT_EQ(selected, std::optional<qsizetype>(1));
    const QPointF point = scale.position(*selected);
    EXPECT_EQ(point, QPointF(80, 6));
    // 20 right and 40 up, reaching past the chart's top.
    EXPECT_EQ(tooltipCentre(plot, point), QPointF(30 + 80 + 20, 6 - 40));

    EXPECT_EQ(scale.entryAt(119), std::optional<qsizetype>(1));
    EXPECT_EQ(scale.entryAt(120), std::optional<qsizetype>(1));  // halfway: the earlier
    EXPECT_EQ(scale.entryAt(121), std::optional<qsizetype>(2));
    EXPECT_EQ(scale.entryAt(-50), std::optional<qsizetype>(0));
    EXPECT_EQ(ClickChartScale(timeline(TimeUnit::hour, {}), plot.size()).entryAt(10), std::nullopt);
}

TEST(ClickChartScale, ThePointUnderThePointerIsSelectedInAZoneBehindTheProviders) {
    // Days delivered as UTC midnights fall on the previous local day in New
    // York. Nearest by the entries' own dates, the pointer on the middle
    // point would select the first entry.
    const QTimeZone newYork("America/New_York");
    const Timeline line = timeline(TimeUnit::day,
                                   {QDateTime::fromString("2024-05-05T00:00:00Z", Qt::ISODate),
                                    QDateTime::fromString("2024-05-06T00:00:00Z", Qt::ISODate),
                                    QDateTime::fromString("2024-05-07T00:00:00Z", Qt::ISODate)},
                                   {1, 2, 3});
    const ClickChartScale scale(line, QSizeF(200, 100), {us, newYork});
    EXPECT_EQ(scale.position(1).x(), 100);
    EXPECT_EQ(scale.entryAt(100), std::optional<qsizetype>(1));
    EXPECT_EQ(scale.entryAt(55), std::optional<qsizetype>(1));
}

TEST(ClickChartCurve, PassesThroughEveryPointWithoutOvershooting) {
    const QList<QPointF> points{{0, 50}, {10, 0}, {20, 0}, {30, 80}, {40, 70}, {50, 100}, {60, 100}};
    const QPainterPath path = monotonePath(points);
    ASSERT_EQ(path.elementCount(), 1 + 3 * 6);  // a move, then one cubic per segment
    for (qsizetype i = 0; i < points.size(); ++i) EXPECT_EQ(QPointF(path.elementAt(int(3 * i))), points[i]);

    // Between two points the curve stays within their values: flat runs stay
    // flat, peaks do not bulge.
    for (int k = 0; k <= 2000; ++k) {
        const QPointF p = path.pointAtPercent(k / 2000.0);
        for (qsizetype i = 0; i + 1 < points.size(); ++i) {
            if (p.x() < points[i].x() || p.x() > points[i + 1].x()) continue;
            const qreal lo = std::min(points[i].y(), points[i + 1].y());
            const qreal hi = std::max(points[i].y(), points[i + 1].y());
            EXPECT_GE(p.y(), lo - 1e-9) << "at x " << p.x();
            EXPECT_LE(p.y(), hi + 1e-9) << "at x " << p.x();
        }
    }
}

TEST(ClickChartCurve, FewPointsAndStepsBackAreDrawnPlainly) {
    EXPECT_TRUE(monotonePath({}).isEmpty());
    EXPECT_EQ(monotonePath({{5, 5}}).elementCount(), 1);
    // Two points: a straight line (as a cubic whose handles lie on it).
    const QPainterPath two = monotonePath({{0, 0}, {30, 30}});
    EXPECT_NEAR(two.pointAtPercent(0.5).x(), 15, 1e-6);
    EXPECT_NEAR(two.pointAtPercent(0.5).y(), 15, 1e-6);
    // x going back (entries out of date order): a straight segment there.
    const QPainterPath back = monotonePath({{0, 0}, {20, 10}, {10, 20}, {30, 30}});
    ASSERT_EQ(back.elementCount(), 1 + 3 + 1 + 3);
    EXPECT_EQ(back.elementAt(4).type, QPainterPath::LineToElement);
    EXPECT_EQ(QPointF(back.elementAt(4)), QPointF(10, 20));
}

}  // namespace
}  // namespace tessa::ui
