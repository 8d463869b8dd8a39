#pragma once

// The arithmetic of the click chart on the link detail screen, free of any
// display: where each timeline entry lies on the date axis, which dates get
// an axis mark and what their labels say, the click axis's range and marks,
// the mapping between plot positions and values, the monotone curve through
// the points, the entry under the pointer and where its tooltip goes.
//
// The chart view calls, for one timeline:
//   ChartCalendar calendar;                       // the user's locale and zone
//   ClickChartScale scale(timeline, plotArea.size(), calendar);
//   scale.position(i) for each entry i            -> points of the line, area and symbols
//   monotonePath(points)                          -> the line (close it to the baseline for the area)
//   dateAxisTicks(timeline, calendar) with
//   ChartDateFormatter(timeline.unit(), calendar) -> the date axis
//   clickAxis(timeline).ticks                     -> the click axis
// and on hover, with x = the pointer's x less the plot's left edge:
//   scale.entryAt(x) -> the selection (none: clear it),
//   tooltipCentre(plotArea, scale.position(selected)) -> where the tooltip goes.

#include "TessalineKit/model/short_link_analytics.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>

namespace tessa::ui {

using Timeline = ShortLinkAnalytics::Timeline;
using TimelineEntry = ShortLinkAnalytics::Timeline::Entry;

// The calendar the chart buckets and labels dates with: the locale decides the
// first day of a week, the week numbers and the words; the zone decides where
// hours, days and months begin.
struct ChartCalendar {
    QLocale locale = QLocale();
    QTimeZone zone = QTimeZone::systemTimeZone();
};

// The start of the hour, day, week or month that holds `date`, in the
// calendar's zone. A day that has no midnight (a clock change at 0:00) starts
// at its first valid time.
QDateTime bucketStart(const QDateTime &date, TimeUnit unit, const ChartCalendar &calendar = {});

// The axis marks of the date axis: from the earliest bucket of the timeline,
// one every two units of its calendar component (2 hours, 2 days, 2 weeks,
// 2 months), up to and including the latest bucket. Not rounded outwards:
// the first mark is the earliest bucket itself. Empty for an empty timeline.
QList<QDateTime> dateAxisTicks(const Timeline &timeline, const ChartCalendar &calendar = {});

// Labels of the date axis and the tooltip's date line, with the fields the
// unit names: hour with day period ("3 PM", "15 Uhr"), day and abbreviated
// month ("May 6", "6. Mai"), week of year and abbreviated month, abbreviated
// month. The locale decides order, separators and words. Create one per
// chart: building the pattern is the costly part.
class ChartDateFormatter {
public:
    explicit ChartDateFormatter(TimeUnit unit, const ChartCalendar &calendar = {});
    ~ChartDateFormatter();
    ChartDateFormatter(ChartDateFormatter &&) noexcept;
    ChartDateFormatter &operator=(ChartDateFormatter &&) noexcept;

    QString format(const QDateTime &date) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The click axis: its range and its marks. The range always holds 0 and the
// largest (and any negative) count, widened to the next mark; when every
// count is 0 it is 0 to 1, so the line lies along the bottom. Marks are
// whole numbers, 1, 2 or 5 times a power of ten apart, about five of them.
struct ClickAxis {
    qint64 lower = 0;
    qint64 upper = 1;
    QList<qint64> ticks;

    friend bool operator==(const ClickAxis &, const ClickAxis &) = default;
};
ClickAxis clickAxis(const Timeline &timeline);

// Space left free at the top and the bottom of the plot, in points.
constexpr qreal clickAxisInset = 6;

// Positions within a plot area of the given size (plot coordinates: origin at
// the plot's top left). Dates run left to right from the earliest to the
// latest bucket; a single bucket sits in the middle. Clicks run bottom to
// top over the click axis's range, 6 points in from both edges.
class ClickChartScale {
public:
    ClickChartScale(const Timeline &timeline, QSizeF plotSize, const ChartCalendar &calendar = {});

    // The bucket of every entry, in the timeline's order.
    const QList<QDateTime> &buckets() const { return buckets_; }
    const ClickAxis &axis() const { return axis_; }

    qreal x(const QDateTime &date) const;
    qreal y(qreal clicks) const;
    // Entry `index` (its bucket and its count).
    QPointF position(qsizetype index) const;
    // The date at plot x (a pointer's x less the plot's left edge); none
    // without entries or without width.
    std::optional<QDateTime> dateAt(qreal x) const;
    // The entry to select for the pointer at plot x: the one whose point lies
    // nearest (by bucket date; on equal distance the earlier entry of the
    // list). By the bucket, not the entry's own date, because a zone behind
    // the provider's moves dates into the previous bucket: nearest by the own
    // date, the point under the pointer would select its left neighbour.
    std::optional<qsizetype> entryAt(qreal x) const;

private:
    QList<QDateTime> buckets_;
    QList<qint64> counts_;
    ClickAxis axis_;
    QSizeF size_;
    QTimeZone zone_;
    bool hasDates_ = false;
    qint64 first_ = 0;  // ms since the epoch
    qint64 last_ = 0;
};

// The index of the date nearest to `date` (absolute difference in seconds);
// on equal distance the earlier one in the list. None for an empty list.
std::optional<qsizetype> nearestDate(const QList<QDateTime> &dates, const QDateTime &date);

// A curve through `points` in their order that never overshoots: between
// two points it stays within their y values, and it is flat at a local peak
// or trough. Straight segments where x does not increase.
QPainterPath monotonePath(const QList<QPointF> &points);

// Where the tooltip's centre goes, in chart coordinates, for a point at
// `point` (plot coordinates) of a plot at `plotArea` (chart coordinates):
// x is the plot's left edge + the point's x + 20, y the point's y - 40 (the
// plot's top edge is not added). Not kept inside the chart: over a point near
// the top or the right edge the tooltip reaches past it.
QPointF tooltipCentre(const QRectF &plotArea, const QPointF &point);

}  // namespace tessa::ui
