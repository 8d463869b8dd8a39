// The link detail screen's heavier work: the QR code PNG that copy and share
// render, and the click chart and bar chart arithmetic for large analytics.

#include "TessalineUIKit/detail/bar_chart.h"
#include "TessalineUIKit/detail/click_chart.h"
#include "TessalineUIKit/detail/qr_code.h"

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdlib>
#include <random>

#include <time.h>
#include <unicode/uloc.h>

namespace {

using namespace tessa;
using namespace tessa::ui;

const QByteArray shortAddress = "https://bit.ly/3xYzAbC";

// What copying the QR code costs: encoding, drawing 2000 x 2000 pixels and
// writing the PNG.
void BM_QrCodePng(benchmark::State &state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray png = qrCodePng(shortAddress, int(state.range(0)), 72);
        bytes = std::size_t(png.size());
        benchmark::DoNotOptimize(png.constData());
    }
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_QrCodePng)->Arg(2000)->Unit(benchmark::kMillisecond);

// The drawing alone, and the on-screen size.
void BM_QrCodeDraw(benchmark::State &state) {
    const auto code = QrCode::encode(shortAddress);
    for (auto _ : state) {
        QImage image = renderQrCode(*code, int(state.range(0)));
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QrCodeDraw)->Arg(2000)->Arg(260)->Unit(benchmark::kMillisecond);

Timeline dailyTimeline(int days) {
    std::mt19937 random(7);
    std::uniform_int_distribution<qint64> clicks(0, 5000);
    const QDateTime start = QDate(2023, 6, 1).startOfDay(Qt::UTC);
    QList<TimelineEntry> entries;
    for (int d = 0; d < days; ++d) entries.append(TimelineEntry(QString::number(d), start.addDays(d), clicks(random)));
    return Timeline(TimeUnit::day, entries);
}

// Everything the click chart derives from a timeline when it is shown:
// buckets, positions, the curve, the click axis, the date-axis marks and
// their labels.
void BM_ClickChart(benchmark::State &state) {
    const Timeline timeline = dailyTimeline(int(state.range(0)));
    const ChartCalendar calendar;
    std::size_t labels = 0;
    for (auto _ : state) {
        const ClickChartScale scale(timeline, QSizeF(600, 288), calendar);
        QList<QPointF> points;
        points.reserve(timeline.entries().size());
        for (qsizetype i = 0; i < timeline.entries().size(); ++i) points.append(scale.position(i));
        const QPainterPath curve = monotonePath(points);
        const ChartDateFormatter formatter(timeline.unit(), calendar);
        QStringList texts;
        for (const QDateTime &tick : dateAxisTicks(timeline, calendar)) texts.append(formatter.format(tick));
        labels = std::size_t(texts.size());
        benchmark::DoNotOptimize(curve.elementCount());
        benchmark::DoNotOptimize(texts.constData());
    }
    state.counters["labels"] = double(labels);
}
BENCHMARK(BM_ClickChart)->Arg(365)->Unit(benchmark::kMicrosecond);

// One pointer movement over the chart: date under the pointer, nearest
// entry, tooltip place.
void BM_ClickChartHover(benchmark::State &state) {
    const Timeline timeline = dailyTimeline(int(state.range(0)));
    const ClickChartScale scale(timeline, QSizeF(600, 288));
    const QRectF plot(30, 0, 600, 288);
    qreal x = 0;
    for (auto _ : state) {
        x = x >= 600 ? 0 : x + 7;
        const auto entry = scale.entryAt(x);
        benchmark::DoNotOptimize(tooltipCentre(plot, scale.position(*entry)));
    }
}
BENCHMARK(BM_ClickChartHover)->Arg(365)->Unit(benchmark::kMicrosecond);

QList<ShortLinkAnalytics::Country> allCountries() {
    QList<ShortLinkAnalytics::Country> countries;
    std::mt19937 random(11);
    std::uniform_int_distribution<qint64> clicks(0, 100000);
    for (const char *const *code = uloc_getISOCountries(); *code; ++code)
        countries.append(ShortLinkAnalytics::Country(QString::fromLatin1(*code), clicks(random)));
    return countries;
}

// The countries section of an expanded chart: rows with the locale's names
// and flags, the scale, and every bar's length.
void BM_CountryBars(benchmark::State &state) {
    const QList<ShortLinkAnalytics::Country> countries =
        allCountries().first(std::min<qsizetype>(allCountries().size(), state.range(0)));
    const QLocale locale(QLocale::German, QLocale::Germany);
    for (auto _ : state) {
        const QList<BarChartData> rows = countryRows(countries, locale);
        const qint64 max = barMaxValue(rows);
        qreal total = 0;
        for (qsizetype i = 0; i < barShownRowCount(rows.size(), true); ++i)
            total += barLength(400, rows[i].clickCount, max).length;
        benchmark::DoNotOptimize(total);
    }
    state.counters["rows"] = double(countries.size());
}
BENCHMARK(BM_CountryBars)->Arg(250)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    tessa::bench::useZoneWithClockChanges();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    return tessa::bench::runBenchmarks(argc, argv);
}
