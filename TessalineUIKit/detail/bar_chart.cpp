#include "TessalineUIKit/detail/bar_chart.h"

#include "TessalineKit/model/localization.h"

#include <algorithm>

namespace tessa::ui {

namespace {

BarChartImage flagOf(const char *regionCode) {
    return BarChartImage::countryFlag(ShortLinkAnalytics::Country(QString::fromLatin1(regionCode), 0).flag());
}

template <typename Named> QList<BarChartData> namedRows(const QList<Named> &items) {
    QList<BarChartData> rows;
    rows.reserve(items.size());
    for (const Named &item : items) rows.append(BarChartData{item.name(), item.name(), item.clickCount(), {}});
    return rows;
}

}  // namespace

QString BarChartSection::title() const { return localized(titleKey); }

BarChartPlaceholder BarChartSection::placeholder() const {
    return BarChartPlaceholder{localized(QStringLiteral("link-details.analytics.empty-placeholder")),
                               placeholderImages};
}

std::optional<BarChartSection> barChartSection(AnalyticsContentType type) {
    using I = BarChartImage;
    switch (type) {
    case AnalyticsContentType::timeline: return std::nullopt;
    case AnalyticsContentType::countries:
        return BarChartSection{type,
                               QStringLiteral("link-details.analytics.countries"),
                               QStringLiteral("chart-country"),
                               {flagOf("DE"), flagOf("US"), flagOf("ES")}};
    case AnalyticsContentType::devices:
        return BarChartSection{type,
                               QStringLiteral("link-details.analytics.devices"),
                               QStringLiteral("chart-devices"),
                               {I::systemName(QStringLiteral("iphone")), I::systemName(QStringLiteral("ipad")),
                                I::systemName(QStringLiteral("macbook"))}};
    case AnalyticsContentType::regions:
        return BarChartSection{type,
                               QStringLiteral("link-details.analytics.regions"),
                               QStringLiteral("chart-region"),
                               {I::systemName(QStringLiteral("globe.americas")),
                                I::systemName(QStringLiteral("globe.europe.africa")),
                                I::systemName(QStringLiteral("globe.asia.australia"))}};
    case AnalyticsContentType::referrers:
        return BarChartSection{type,
                               QStringLiteral("link-details.analytics.referers"),
                               QStringLiteral("chart-referrers"),
                               {I::systemName(QStringLiteral("link")),
                                I::systemName(QStringLiteral("cursorarrow.click.2")),
                                I::systemName(QStringLiteral("arrow.up.forward"))}};
    }
    return std::nullopt;
}

QList<BarChartData> countryRows(const QList<ShortLinkAnalytics::Country> &countries, const QLocale &locale) {
    QList<BarChartData> rows;
    rows.reserve(countries.size());
    for (const auto &country : countries)
        rows.append(BarChartData{country.regionCode(), country.displayName(locale), country.clickCount(),
                                 BarChartImage::countryFlag(country.flag())});
    return rows;
}

QList<BarChartData> deviceRows(const QList<ShortLinkAnalytics::Device> &devices) {
    QList<BarChartData> rows;
    rows.reserve(devices.size());
    for (const auto &device : devices)
        rows.append(BarChartData{device.name(), device.name(), device.clickCount(),
                                 BarChartImage::systemName(device.systemImageName())});
    return rows;
}

QList<BarChartData> regionRows(const QList<ShortLinkAnalytics::Region> &regions) { return namedRows(regions); }

QList<BarChartData> refererRows(const QList<ShortLinkAnalytics::Referer> &referers) { return namedRows(referers); }

QList<BarChartData> barChartRows(AnalyticsContentType type, const ShortLinkAnalytics &analytics,
                                 const QLocale &locale) {
    switch (type) {
    case AnalyticsContentType::timeline: return {};
    case AnalyticsContentType::countries: return countryRows(analytics.countries(), locale);
    case AnalyticsContentType::devices: return deviceRows(analytics.devices());
    case AnalyticsContentType::regions: return regionRows(analytics.regions());
    case AnalyticsContentType::referrers: return refererRows(analytics.referers());
    }
    return {};
}

qint64 barMaxValue(const QList<BarChartData> &rows) {
    qint64 largest = 0;
    for (const BarChartData &row : rows) largest = std::max(largest, row.clickCount);
    return largest < 2 ? 1 : largest;
}

qsizetype barShownRowCount(qsizetype rowCount, bool isExpanded) {
    const qsizetype rows = std::max<qsizetype>(0, rowCount);
    return isExpanded ? rows : std::min(rows, barCollapsedRowCount);
}

bool barShowsToggle(qsizetype rowCount) { return rowCount > barCollapsedRowCount; }

QString barToggleTextKey(bool isExpanded) {
    return isExpanded ? QStringLiteral("link-details.analytics.hide")
                      : QStringLiteral("link-details.analytics.show-all");
}

qreal barChevronRotation(bool isExpanded) { return isExpanded ? 90 : 0; }

BarLength barLength(qreal width, qint64 clickCount, qint64 maxValue) {
    const qreal w = std::max<qreal>(0, width);
    // A negative count or a count above the scale would draw a bar outside
    // its track.
    const qreal length = maxValue > 0 ? std::clamp(w * qreal(clickCount) / qreal(maxValue), qreal(0), w) : 0;
    return BarLength{length, std::max(barHeight, length)};
}

}  // namespace tessa::ui
