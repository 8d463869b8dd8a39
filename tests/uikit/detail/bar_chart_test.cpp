// The breakdown bar charts' rules: rows per section, the shared scale, the
// collapsed rows and the toggle, bar lengths.
#include "TessalineUIKit/detail/bar_chart.h"

#include "TessalineKit/model/localization.h"
#include "TessalineUIKit/design/color_catalog.h"

#include <gtest/gtest.h>

namespace tessa::ui {
namespace {

using LinkAnalytics = ShortLinkAnalytics;

QList<BarChartData> rowsWithCounts(const QList<qint64> &counts) {
    QList<BarChartData> rows;
    for (qint64 c : counts) rows.append(BarChartData{QString::number(rows.size()), "row", c, {}});
    return rows;
}

QString flag(const char32_t (&pair)[3]) { return QString::fromUcs4(pair, 2); }

TEST(BarChartScale, LargestCountOfAllRowsWithAFloorOfOne) {
    struct Case {
        QList<qint64> counts;
        qint64 expected;
    };
    const std::vector<Case> cases{
        {{}, 1},     {{0, 0, 0}, 1},   {{1}, 1},                  // a single click fills the whole width
        {{2, 1}, 2}, {{10, 5, 0}, 10}, {{3, 2, 1, 7, 100}, 100},  // the hidden fifth row still sets the scale
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.counts.size() << " rows");
        EXPECT_EQ(barMaxValue(rowsWithCounts(c.counts)), c.expected);
    }
}

TEST(BarChartScale, BarLengthIsWidthTimesCountOverMaxWithAnElevenPointCapsule) {
    struct Case {
        qreal width;
        qint64 count;
        qint64 max;
        BarLength expected;
    };
    const std::vector<Case> cases{
        {200, 10, 10, {200, 200}}, {200, 5, 10, {100, 100}}, {200, 0, 10, {0, 11}},  // the track alone
        {200, 3, 200, {3, 11}},  // the start of an 11-point capsule, cut at 3
        {200, 1, 1, {200, 200}},   {200, 11, 200, {11, 11}}, {200, 20, 10, {200, 200}},  // never past the track
        {200, -4, 10, {0, 11}},    {-5, 5, 10, {0, 11}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.count << "/" << c.max);
        EXPECT_EQ(barLength(c.width, c.count, c.max), c.expected);
    }
    // With the chart's own scale: counts 10, 5, 0 on 200 points.
    const auto rows = rowsWithCounts({10, 5, 0});
    const qint64 max = barMaxValue(rows);
    EXPECT_EQ(barLength(200, rows[0].clickCount, max).length, 200);
    EXPECT_EQ(barLength(200, rows[1].clickCount, max).length, 100);
    EXPECT_EQ(barLength(200, rows[2].clickCount, max).length, 0);
}

TEST(BarChartToggle, ThreeRowsCollapsedAndAToggleFromFour) {
    struct Case {
        qsizetype rows;
        bool expanded;
        qsizetype shown;
        bool toggle;
    };
    const std::vector<Case> cases{
        {0, false, 0, false}, {3, false, 3, false}, {3, true, 3, false}, {4, false, 3, true},
        {4, true, 4, true},   {9, false, 3, true},  {9, true, 9, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, expanded " << c.expanded);
        EXPECT_EQ(barShownRowCount(c.rows, c.expanded), c.shown);
        EXPECT_EQ(barShowsToggle(c.rows), c.toggle);
    }
    EXPECT_EQ(barToggleTextKey(false), "link-details.analytics.show-all");
    EXPECT_EQ(barChevronRotation(false), 0);
    EXPECT_EQ(barToggleTextKey(true), "link-details.analytics.hide");
    EXPECT_EQ(barChevronRotation(true), 90);
    for (bool expanded : {false, true}) EXPECT_NE(localized(barToggleTextKey(expanded)), barToggleTextKey(expanded));
}

TEST(BarChartRows, CountriesByTheLocalesNameWithTheirFlag) {
    const QList<LinkAnalytics::Country> countries{{"DE", 5}, {"QX", 9}, {"US", 1}, {"", 0}};
    const QLocale germany(QLocale::German, QLocale::Germany);
    const QList<BarChartData> expected{
        {"DE", "Deutschland", 5, BarChartImage::countryFlag(flag(U"\U0001F1E9\U0001F1EA"))},
        // A code the locale cannot name is its own name; its flag is whatever
        // the code yields.
        {"QX", "QX", 9, BarChartImage::countryFlag(flag(U"\U0001F1F6\U0001F1FD"))},
        {"US", "Vereinigte Staaten", 1, BarChartImage::countryFlag(flag(U"\U0001F1FA\U0001F1F8"))},
        {"", "", 0, BarChartImage::countryFlag("")},
    };
    // In the analytics' order, not sorted by count.
    EXPECT_EQ(countryRows(countries, germany), expected);
    EXPECT_EQ(countryRows(countries, QLocale(QLocale::English, QLocale::UnitedStates)).at(2).name, "United States");
}

TEST(BarChartRows, EachSectionFromItsOwnList) {
    const LinkAnalytics analytics(12, LinkAnalytics::Timeline(TimeUnit::day, {}), {{"FR", 2}},
                                  {{"Europe", 1}, {"Asia", 4}}, {{"Mobile", 3}, {"Fridge", 1}}, {{"news.example", 7}});
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    using I = BarChartImage;
    EXPECT_EQ(barChartRows(AnalyticsContentType::countries, analytics, english),
              (QList<BarChartData>{{"FR", "France", 2, I::countryFlag(flag(U"\U0001F1EB\U0001F1F7"))}}));
    EXPECT_EQ(barChartRows(AnalyticsContentType::devices, analytics),
              (QList<BarChartData>{{"Mobile", "Mobile", 3, I::systemName("iphone")},
                                   {"Fridge", "Fridge", 1, I::systemName("questionmark.app.fill")}}));
    EXPECT_EQ(barChartRows(AnalyticsContentType::regions, analytics),
              (QList<BarChartData>{{"Europe", "Europe", 1, {}}, {"Asia", "Asia", 4, {}}}));
    EXPECT_EQ(barChartRows(AnalyticsContentType::referrers, analytics),
              (QList<BarChartData>{{"news.example", "news.example", 7, {}}}));
    EXPECT_TRUE(barChartRows(AnalyticsContentType::timeline, analytics).isEmpty());
}

TEST(BarChartSections, TitleColourAndPlaceholderOfEachSection) {
    using I = BarChartImage;
    struct Case {
        AnalyticsContentType type;
        const char *title;
        const char *colour;
        std::array<BarChartImage, 3> images;
    };
    const std::vector<Case> cases{
        {AnalyticsContentType::countries,
         "link-details.analytics.countries",
         "chart-country",
         {I::countryFlag(flag(U"\U0001F1E9\U0001F1EA")), I::countryFlag(flag(U"\U0001F1FA\U0001F1F8")),
          I::countryFlag(flag(U"\U0001F1EA\U0001F1F8"))}},
        {AnalyticsContentType::devices,
         "link-details.analytics.devices",
         "chart-devices",
         {I::systemName("iphone"), I::systemName("ipad"), I::systemName("macbook")}},
        {AnalyticsContentType::regions,
         "link-details.analytics.regions",
         "chart-region",
         {I::systemName("globe.americas"), I::systemName("globe.europe.africa"),
          I::systemName("globe.asia.australia")}},
        {AnalyticsContentType::referrers,
         "link-details.analytics.referers",
         "chart-referrers",
         {I::systemName("link"), I::systemName("cursorarrow.click.2"), I::systemName("arrow.up.forward")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        const auto section = barChartSection(c.type);
        ASSERT_TRUE(section);
        EXPECT_EQ(section->titleKey, c.title);
        EXPECT_NE(section->title(), c.title);  // the string table has it
        EXPECT_EQ(section->colorName, c.colour);
        EXPECT_TRUE(ColorCatalog::color(section->colorName, false).isValid());
        EXPECT_TRUE(ColorCatalog::color(section->colorName, true).isValid());
        const BarChartPlaceholder placeholder = section->placeholder();
        EXPECT_EQ(placeholder.images, c.images);
        EXPECT_EQ(placeholder.text, localized("link-details.analytics.empty-placeholder"));
        EXPECT_NE(placeholder.text, "link-details.analytics.empty-placeholder");
    }
    EXPECT_FALSE(barChartSection(AnalyticsContentType::timeline));
}

}  // namespace
}  // namespace tessa::ui
