// The link detail screen's heavier work: the QR code PNG that copy and share
// render, and the click chart and bar chart arithmetic for large analytics.

#include "TessalineKit/container/dependency_container.h"
#include "TessalineUIKit/detail/bar_chart.h"
#include "TessalineUIKit/detail/click_chart.h"
#include "TessalineUIKit/detail/link_detail_view_model.h"
#include "TessalineUIKit/detail/qr_code.h"
#include "tests/kit/support/fixed_link_repository.h"

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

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

// A link repository that answers every analytics load at once with the
// same large analytics.
class LargeAnalyticsRepository : public tessa::test::FixedLinkRepository {
public:
    explicit LargeAnalyticsRepository(ShortLinkAnalytics analytics) : analytics_(std::move(analytics)) {}
    AnalyticsSupport analyticsSupport(const ShortLink &) const override {
        return AnalyticsSupport::timelineSelection(allAnalyticsContentTypes());
    }
    QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink, TimeframeSelection, QList<AnalyticsContentType>) override {
        co_return analytics_;
    }

private:
    ShortLinkAnalytics analytics_;
};

ShortLink benchLink(const QString &id) {
    const Domain domain("d", "bit.example", DomainFeatures::tags, "bitly-1", std::nullopt, std::nullopt);
    return ShortLink(id, QUrl("https://bit.example/" + id), QUrl("https://example.com/a/long/path/" + id), domain, id,
                     QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC), {}, 42, QStringLiteral("A title"));
}

// Selecting another link in the history window: the detail pane (640 x 900)
// follows, loads the link's analytics (answered at once: a 365-day timeline
// and every country) and draws the chart and the breakdown bars. Timed from
// the selection to the rendered frame.
void BM_SwitchLinkDetail(benchmark::State &state) {
    const ShortLinkAnalytics analytics(
        123456, dailyTimeline(365), allCountries().first(std::min<qsizetype>(allCountries().size(), state.range(0))),
        {ShortLinkAnalytics::Region("Bavaria", 10), ShortLinkAnalytics::Region("Texas", 8)},
        {ShortLinkAnalytics::Device("Mobile", 9), ShortLinkAnalytics::Device("Desktop", 7)},
        {ShortLinkAnalytics::Referer("news.example", 5)});
    DependencyContainer container(nullptr, nullptr, nullptr, std::make_shared<LargeAnalyticsRepository>(analytics),
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ui::LinkDetailViewModel model(std::nullopt, container);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlContext context(engine.rootContext());
    context.setContextProperty(QStringLiteral("benchModel"), &model);
    QQmlComponent component(&engine);
    component.setData("import Tessaline.UI\nLinkDetailViewContainer { model: benchModel }", QUrl("qrc:/bench.qml"));
    std::unique_ptr<QObject> object(component.create(&context));
    auto *root = qobject_cast<QQuickItem *>(object.get());
    if (!root) {
        state.SkipWithError(component.errorString().toUtf8().constData());
        return;
    }
    QQuickWindow window;
    root->setParentItem(window.contentItem());
    window.resize(640, 900);
    root->setSize({640, 900});
    window.show();
    QCoreApplication::processEvents();

    const ShortLink links[] = {benchLink("a"), benchLink("b")};
    int next = 0;
    auto showNext = [&] {
        model.setLink(links[next]);
        next = 1 - next;
        // The reload runs on the next loop turns; the area waits for it.
        while (model.analyticsKind() != ui::AnalyticsStateKind::Content) QCoreApplication::processEvents();
        const QImage frame = window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    };
    showNext();  // the first showing builds the views
    for (auto _ : state) showNext();
    state.counters["days"] = 365;
    state.counters["countries"] = double(analytics.countries().size());
}
BENCHMARK(BM_SwitchLinkDetail)->Arg(250)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    tessa::bench::useZoneWithClockChanges();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    return tessa::bench::runBenchmarks(argc, argv);
}
