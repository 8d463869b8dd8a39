#pragma once

// The rules of the breakdown bar charts on the link detail screen (countries,
// devices, regions, referrers), free of any display: the rows each section
// makes from the analytics, the section's title, colour and placeholder, the
// shared scale of the bars, which rows a collapsed chart shows, and the
// show-all toggle.
//
// The analytics section calls, for each content type it shows:
//   barChartSection(type)              -> title key, colour name, placeholder
//   barChartRows(type, analytics)      -> the rows, in the analytics' order
// and the chart, for its rows and its expanded state:
//   barMaxValue(rows), barShownRowCount(rows.size(), expanded),
//   barShowsToggle(rows.size()), barToggleTextKey(expanded),
//   barChevronRotation(expanded), barLength(rowWidth, count, maxValue).

#include "TessalineKit/model/short_link_analytics.h"
#include "TessalineKit/services/analytics_support.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <array>
#include <optional>

namespace tessa::ui {

// A small image before a row's name, or in the placeholder: a flag emoji
// drawn as text, or a symbol by name.
struct BarChartImage {
    enum class Kind { countryFlag, systemName };

    Kind kind = Kind::systemName;
    QString text;

    static BarChartImage countryFlag(QString flag) { return {Kind::countryFlag, std::move(flag)}; }
    static BarChartImage systemName(QString name) { return {Kind::systemName, std::move(name)}; }

    friend bool operator==(const BarChartImage &, const BarChartImage &) = default;
};

// One row of a chart; `id` is its identity within the chart, `name` is shown
// verbatim.
struct BarChartData {
    QString id;
    QString name;
    qint64 clickCount = 0;
    std::optional<BarChartImage> accessoryImage;

    friend bool operator==(const BarChartData &, const BarChartData &) = default;
};

// What a chart without rows shows: three images and a text.
struct BarChartPlaceholder {
    QString text;
    std::array<BarChartImage, 3> images;

    friend bool operator==(const BarChartPlaceholder &, const BarChartPlaceholder &) = default;
};

// One breakdown section: its title's string key, the name of its bars' colour
// and its placeholder images.
struct BarChartSection {
    AnalyticsContentType type;
    QString titleKey;
    QString colorName;
    std::array<BarChartImage, 3> placeholderImages;

    // The title and the placeholder in the user's language, resolved now.
    QString title() const;
    BarChartPlaceholder placeholder() const;
};

// The section for a content type; none for the timeline, which is the click
// chart's.
std::optional<BarChartSection> barChartSection(AnalyticsContentType type);

// The rows of a section, one per element in the analytics' order, neither
// sorted nor filtered. Countries: the code as id, the locale's name of the
// region (the code when it has none) and the code's flag. Devices: the name
// as delivered with the device's symbol. Regions and referrers: the name, no
// image. Empty for the timeline.
QList<BarChartData> countryRows(const QList<ShortLinkAnalytics::Country> &countries, const QLocale &locale = QLocale());
QList<BarChartData> deviceRows(const QList<ShortLinkAnalytics::Device> &devices);
QList<BarChartData> regionRows(const QList<ShortLinkAnalytics::Region> &regions);
QList<BarChartData> refererRows(const QList<ShortLinkAnalytics::Referer> &referers);
QList<BarChartData> barChartRows(AnalyticsContentType type, const ShortLinkAnalytics &analytics,
                                 const QLocale &locale = QLocale());

// Rows a collapsed chart shows.
constexpr qsizetype barCollapsedRowCount = 3;

// The count a full bar stands for: the largest count of all rows, hidden
// ones included (so bars keep their length when the chart expands or
// collapses); 1 when there are no rows or the largest count is below 2.
qint64 barMaxValue(const QList<BarChartData> &rows);
// How many of the first rows are shown: all when expanded, else at most 3.
qsizetype barShownRowCount(qsizetype rowCount, bool isExpanded);
// The show-all toggle appears for four rows or more.
bool barShowsToggle(qsizetype rowCount);
// "link-details.analytics.hide" while expanded, else
// "link-details.analytics.show-all".
QString barToggleTextKey(bool isExpanded);
// The toggle's chevron: turned a quarter (pointing down) while expanded.
qreal barChevronRotation(bool isExpanded);

// Height of a bar, and the shortest capsule drawn.
constexpr qreal barHeight = 11;

// A bar in a row `width` wide: the filled part is `length` long (width x
// count / maxValue, within 0 and the width); the capsule that fills it is
// `capsuleWidth` = max(11, length) wide and is cut off at `length`, so a bar
// shorter than 11 shows the rounded start of an 11-wide capsule cut
// straight, and a count of 0 shows the track alone.
struct BarLength {
    qreal length = 0;
    qreal capsuleWidth = barHeight;

    friend bool operator==(const BarLength &, const BarLength &) = default;
};
BarLength barLength(qreal width, qint64 clickCount, qint64 maxValue);

}  // namespace tessa::ui
