#include "TessalineUIKit/detail/click_chart.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <limits>

#include <unicode/udat.h>
#include <unicode/udatpg.h>

namespace tessa::ui {

namespace {

constexpr qint64 hourMs = 3600 * 1000;

QDate localDate(const QDateTime &date, const ChartCalendar &calendar) { return date.toTimeZone(calendar.zone).date(); }

// The bucket `count` units after `bucket`, itself the start of a bucket.
QDateTime bucketsAfter(const QDateTime &bucket, TimeUnit unit, qint64 count, const ChartCalendar &calendar) {
    // Hours are counted in elapsed time; days, weeks and months on the
    // calendar, from the first bucket each time, so that one short day does
    // not shift every later mark.
    switch (unit) {
    case TimeUnit::hour:
        return QDateTime::fromMSecsSinceEpoch(bucket.toMSecsSinceEpoch() + count * hourMs, calendar.zone);
    case TimeUnit::day: return localDate(bucket, calendar).addDays(count).startOfDay(calendar.zone);
    case TimeUnit::week: return localDate(bucket, calendar).addDays(7 * count).startOfDay(calendar.zone);
    case TimeUnit::month: return localDate(bucket, calendar).addMonths(int(count)).startOfDay(calendar.zone);
    }
    return bucket;
}

QByteArray skeleton(TimeUnit unit) {
    switch (unit) {
    case TimeUnit::hour: return "j";  // the locale's hour, with a day period where it uses one
    case TimeUnit::day: return "MMMd";
    case TimeUnit::week: return "MMMw";
    case TimeUnit::month: return "MMM";
    }
    return "MMM";
}

// Without ICU's pattern, a fixed one in the locale's words.
QString fallbackFormat(const QDateTime &date, TimeUnit unit, const QLocale &locale) {
    switch (unit) {
    case TimeUnit::hour: return locale.toString(date, QStringLiteral("h AP"));
    case TimeUnit::day: return locale.toString(date, QStringLiteral("d MMM"));
    case TimeUnit::week:
        return QString::number(date.date().weekNumber()) + QLatin1Char(' ') +
               locale.toString(date, QStringLiteral("MMM"));
    case TimeUnit::month: return locale.toString(date, QStringLiteral("MMM"));
    }
    return QString();
}

int sign(qreal v) { return (v > 0) - (v < 0); }

}  // namespace

QDateTime bucketStart(const QDateTime &date, TimeUnit unit, const ChartCalendar &calendar) {
    if (!date.isValid()) return date;
    const QDateTime local = date.toTimeZone(calendar.zone);
    const QDate day = local.date();
    switch (unit) {
    case TimeUnit::hour: {
        // Back to the full hour in elapsed time: right also in zones whose
        // offset is not a whole number of hours.
        const QTime t = local.time();
        const qint64 intoHour = (t.minute() * 60 + t.second()) * 1000 + t.msec();
        return QDateTime::fromMSecsSinceEpoch(local.toMSecsSinceEpoch() - intoHour, calendar.zone);
    }
    case TimeUnit::day: return day.startOfDay(calendar.zone);
    case TimeUnit::week: {
        const int intoWeek = (day.dayOfWeek() - int(calendar.locale.firstDayOfWeek()) + 7) % 7;
        return day.addDays(-intoWeek).startOfDay(calendar.zone);
    }
    case TimeUnit::month: return QDate(day.year(), day.month(), 1).startOfDay(calendar.zone);
    }
    return local;
}

QList<QDateTime> dateAxisTicks(const Timeline &timeline, const ChartCalendar &calendar) {
    QList<QDateTime> ticks;
    if (timeline.entries().isEmpty()) return ticks;
    QDateTime first, last;
    for (const TimelineEntry &entry : timeline.entries()) {
        const QDateTime bucket = bucketStart(entry.date(), timeline.unit(), calendar);
        if (!bucket.isValid()) continue;
        if (!first.isValid() || bucket < first) first = bucket;
        if (!last.isValid() || bucket > last) last = bucket;
    }
    if (!first.isValid()) return ticks;
    for (qint64 k = 0;; ++k) {
        const QDateTime tick = bucketsAfter(first, timeline.unit(), 2 * k, calendar);
        if (!tick.isValid() || tick > last || (!ticks.isEmpty() && tick <= ticks.last())) break;
        ticks.append(tick);
    }
    return ticks;
}

struct ChartDateFormatter::Impl {
    TimeUnit unit;
    ChartCalendar calendar;
    UDateFormat *format = nullptr;

    ~Impl() {
        if (format) udat_close(format);
    }
};

ChartDateFormatter::ChartDateFormatter(TimeUnit unit, const ChartCalendar &calendar)
    : d_(std::make_unique<Impl>(Impl{unit, calendar, nullptr})) {
    const QByteArray locale = calendar.locale.name().toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    UDateTimePatternGenerator *generator = udatpg_open(locale.constData(), &status);
    if (U_FAILURE(status)) return;
    const QString fields = QString::fromLatin1(skeleton(unit));
    UChar pattern[128];
    const int32_t length = udatpg_getBestPattern(generator, reinterpret_cast<const UChar *>(fields.utf16()),
                                                 int32_t(fields.size()), pattern, 128, &status);
    udatpg_close(generator);
    if (U_FAILURE(status) || length <= 0) return;
    // A zone without a name (none found for the system's) leaves ICU its
    // own idea of the system zone.
    const QString zone = QString::fromUtf8(calendar.zone.id());
    UDateFormat *format = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.constData(),
                                    zone.isEmpty() ? nullptr : reinterpret_cast<const UChar *>(zone.utf16()),
                                    zone.isEmpty() ? -1 : int32_t(zone.size()), pattern, length, &status);
    if (U_FAILURE(status)) {
        if (format) udat_close(format);
        return;
    }
    d_->format = format;
}

ChartDateFormatter::~ChartDateFormatter() = default;
ChartDateFormatter::ChartDateFormatter(ChartDateFormatter &&) noexcept = default;
ChartDateFormatter &ChartDateFormatter::operator=(ChartDateFormatter &&) noexcept = default;

QString ChartDateFormatter::format(const QDateTime &date) const {
    if (!date.isValid()) return QString();
    if (d_->format) {
        UChar text[128];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = udat_format(d_->format, UDate(date.toMSecsSinceEpoch()), text, 128, nullptr, &status);
        if (U_SUCCESS(status) && length > 0)
            return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), length);
    }
    return fallbackFormat(date.toTimeZone(d_->calendar.zone), d_->unit, d_->calendar.locale);
}

ClickAxis clickAxis(const Timeline &timeline) {
    qint64 lowest = 0, highest = 0;
    for (const TimelineEntry &entry : timeline.entries()) {
        lowest = std::min(lowest, entry.clickCount());
        highest = std::max(highest, entry.clickCount());
    }
    if (lowest == 0 && highest == 0) return ClickAxis{0, 1, {0, 1}};
    // About five marks at 1, 2 or 5 times a power of ten; never a fraction
    // of a click.
    const double raw = (double(highest) - double(lowest)) / 5;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double error = raw / power;
    const double factor = error >= std::sqrt(50.0)   ? 10
                          : error >= std::sqrt(10.0) ? 5
                          : error >= std::sqrt(2.0)  ? 2
                                                     : 1;
    const qint64 step = std::max<qint64>(1, qint64(std::llround(factor * power)));
    ClickAxis axis;
    axis.lower = qint64(std::floor(double(lowest) / double(step))) * step;
    axis.upper = qint64(std::ceil(double(highest) / double(step))) * step;
    for (qint64 v = axis.lower; v <= axis.upper; v += step) axis.ticks.append(v);
    return axis;
}

ClickChartScale::ClickChartScale(const Timeline &timeline, QSizeF plotSize, const ChartCalendar &calendar)
    : axis_(clickAxis(timeline)), size_(plotSize) {
    buckets_.reserve(timeline.entries().size());
    counts_.reserve(timeline.entries().size());
    bool any = false;
    for (const TimelineEntry &entry : timeline.entries()) {
        const QDateTime bucket = bucketStart(entry.date(), timeline.unit(), calendar);
        buckets_.append(bucket);
        counts_.append(entry.clickCount());
        if (!bucket.isValid()) continue;
        const qint64 ms = bucket.toMSecsSinceEpoch();
        first_ = any ? std::min(first_, ms) : ms;
        last_ = any ? std::max(last_, ms) : ms;
        any = true;
    }
    zone_ = calendar.zone;
    hasDates_ = any;
}

qreal ClickChartScale::x(const QDateTime &date) const {
    if (!hasDates_ || !date.isValid()) return 0;
    if (first_ == last_) return size_.width() / 2;
    return qreal(date.toMSecsSinceEpoch() - first_) / qreal(last_ - first_) * size_.width();
}

qreal ClickChartScale::y(qreal clicks) const {
    // Too short for both insets: everything in the middle.
    const qreal inner = std::max<qreal>(0, size_.height() - 2 * clickAxisInset);
    const qreal bottom = (size_.height() + inner) / 2;
    return bottom - (clicks - qreal(axis_.lower)) / qreal(axis_.upper - axis_.lower) * inner;
}

QPointF ClickChartScale::position(qsizetype index) const {
    return QPointF(x(buckets_.at(index)), y(qreal(counts_.at(index))));
}

std::optional<QDateTime> ClickChartScale::dateAt(qreal x) const {
    if (!hasDates_ || !(size_.width() > 0)) return std::nullopt;
    if (first_ == last_) return QDateTime::fromMSecsSinceEpoch(first_, zone_);
    const qreal ms = qreal(first_) + x / size_.width() * qreal(last_ - first_);
    if (!std::isfinite(ms)) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ms)), zone_);
}

std::optional<qsizetype> nearestDate(const QList<QDateTime> &dates, const QDateTime &date) {
    if (!date.isValid()) return std::nullopt;
    const double at = double(date.toMSecsSinceEpoch()) / 1000;
    std::optional<qsizetype> found;
    double best = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < dates.size(); ++i) {
        if (!dates[i].isValid()) continue;
        const double distance = std::abs(double(dates[i].toMSecsSinceEpoch()) / 1000 - at);
        if (distance < best) {  // strictly: a tie keeps the earlier one
            best = distance;
            found = i;
        }
    }
    return found;
}

std::optional<qsizetype> ClickChartScale::entryAt(qreal x) const {
    const auto date = dateAt(x);
    if (!date) return std::nullopt;
    return nearestDate(buckets_, *date);
}

QPainterPath monotonePath(const QList<QPointF> &points) {
    QPainterPath path;
    const qsizetype n = points.size();
    if (n == 0) return path;
    path.moveTo(points[0]);
    if (n == 1) return path;

    // Slopes of the segments; a segment whose x does not increase is drawn
    // straight and gives its ends no slope.
    QList<qreal> width(n - 1), slope(n - 1);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        width[i] = points[i + 1].x() - points[i].x();
        slope[i] = width[i] > 0 ? (points[i + 1].y() - points[i].y()) / width[i] : 0;
    }
    // Tangents (Steffen): within the smaller neighbouring slope, zero at a
    // peak or a trough, so no segment leaves the range of its two ends.
    QList<qreal> tangent(n, 0);
    for (qsizetype i = 1; i + 1 < n; ++i) {
        const qreal h0 = width[i - 1], h1 = width[i];
        if (!(h0 > 0 && h1 > 0)) continue;
        const qreal s0 = slope[i - 1], s1 = slope[i];
        const qreal p = (s0 * h1 + s1 * h0) / (h0 + h1);
        tangent[i] = (sign(s0) + sign(s1)) * std::min({std::abs(s0), std::abs(s1), 0.5 * std::abs(p)});
    }
    // Ends: the tangent of a parabola through the end and its neighbour.
    if (width[0] > 0) tangent[0] = n > 2 ? (3 * slope[0] - tangent[1]) / 2 : slope[0];
    if (width[n - 2] > 0) tangent[n - 1] = n > 2 ? (3 * slope[n - 2] - tangent[n - 2]) / 2 : slope[n - 2];

    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QPointF &a = points[i], &b = points[i + 1];
        const qreal h = width[i];
        if (!(h > 0)) {
            path.lineTo(b);
            continue;
        }
        path.cubicTo(QPointF(a.x() + h / 3, a.y() + tangent[i] * h / 3),
                     QPointF(b.x() - h / 3, b.y() - tangent[i + 1] * h / 3), b);
    }
    return path;
}

QPointF tooltipCentre(const QRectF &plotArea, const QPointF &point) {
    return QPointF(plotArea.left() + point.x() + 20, point.y() - 40);
}

}  // namespace tessa::ui
