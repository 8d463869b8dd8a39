// The link detail pane offscreen: every analytics state loads without a QML
// warning and shows its own view, the timeframe row and the analytics grid
// follow the service's offer, the breakdown charts collapse and expand, the
// chart selects the bucket under the pointer, and the unavailable card leads
// to the tutorial or the sign-up. With TESSALINE_GALLERY_DIR set each state
// renders in light and dark.
#include "support/message_trap.h"
#include "support/sync_wait.h"
#include "uikit/assistive_tools.h"
#include "uikit/detail/detail_fixture.h"
#include "uikit/screen_harness.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/detail/click_chart_item.h"
#include "TessalineUIKit/detail/link_detail_view_model.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using ui::LinkDetailViewModel;
using C = AnalyticsContentType;
using S = AnalyticsRecoverySuggestion;

// The size load() uses unless told otherwise; the narrow-pane test builds its own window of 272 by
// 560 instead.
const QSize detailPaneSize(640, 900);

// `givenModel` is declared nowhere in this QML. It is the key of the property map passed to
// harness.load(), so the name here and the key in load() have to change together.
const QString paneSource = QStringLiteral(R"(import QtQuick
import Tessaline.UI
LinkDetailViewContainer {
    objectName: "pane"
    model: givenModel
}
)");

// The id "a" is the key under which tests put this link's entry into `supports`, so changing it
// would silently give every test the repository's default offer. The destination stops at "id=" on
// purpose: the state test expects the pane to show it without its scheme and ending in
// "id=spring-sale".
ShortLink titledLink() {
    ShortLink link = historyLink("a", "spring-sale", 0, tagsDomain(), {}, 12,
                                 "https://shop.example.com/campaigns/2024/spring?utm_source=newsletter&id=");
    link.setTitle(QStringLiteral("Spring sale – everything 20% off"));
    return link;
}

// Ten countries, so that the section shows three and its toggle.
ShortLinkAnalytics richAnalytics() {
    // The fourteen days carry clicks 0 to 6 twice over, so the last entry, index 13, has 6. The
    // ten countries count down from 1000 for DE to 991 for XK. The chart and breakdown tests rely
    // on these numbers, while device, region and referrer have a single entry each.
    return sampleAnalytics(1234, 14, {"DE", "US", "FR", "ES", "IT", "GB", "NL", "PL", "SE", "XK"});
}

// Puts the real pane over a real view model, with only the repository answering on command. A test
// usually calls load(), which leaves the first analytics load waiting as index 0, then answer() or
// fail() on links(), then settle() before it looks at items. The members are destroyed in reverse
// order of declaration, so the model goes before the harness; TearDown() therefore unloads the
// pane first.
class DetailScreenTest : public ::testing::Test {
public:
    // Fixes the language and number format that the expected texts depend on. The default locale
    // belongs to the whole process, which is why TearDown() puts the system's back for the tests
    // that follow.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override {
        // The pane still refers to the model at this point, and the model is destroyed before the
        // harness, so the QML has to go first.
        harness.unload();
        QLocale::setDefault(QLocale::system());
    }

    // The pane over a model showing `link`; settles its first load.
    void load(std::optional<ShortLink> link, QSize size = detailPaneSize) {
        // Assigning the new model below destroys the previous one. Unloading first keeps a pane
        // from an earlier round of the same test from outliving the model it is bound to.
        harness.unload();
        model = std::make_unique<LinkDetailViewModel>(std::nullopt, fixture.container);
        root = harness.load(paneSource, {{"givenModel", QVariant::fromValue(model.get())}}, size);
        // The ASSERT macros return from the function they stand in, which is why this helper and
        // click() return void.
        ASSERT_NE(root, nullptr);
        // The link is set only once the pane exists, so the pane sees it arrive as a change. With
        // nullopt the model keeps no link, which is the state the background test looks at.
        if (link) model->setLink(*link);
        settle();
    }
    // Delivers pending events first, so that whatever they start is already running when the wait
    // begins. Tests that need no animation to finish call settleEvents() alone, as the tooltip
    // test does after moving the mouse.
    void settle() {
        settleEvents();
        QTest::qWait(220);  // the rows card's animation
    }
    // Falls back to the first of all matches when the single lookup finds nothing, and returns
    // null when there is none either. Callers that use the result without a check count on the
    // item being there.
    QQuickItem *item(const QString &name) const {
        if (QQuickItem *found = harness.find(name)) return found;
        const QList<QQuickItem *> all = harness.findAll(name);
        return all.isEmpty() ? nullptr : all.first();
    }
    // True if at least one item of that name can be seen. isVisible() already takes hidden
    // ancestors into account, but opacity() is the item's own value, so an item inside a fully
    // transparent parent still counts as shown.
    bool shows(const QString &name) const {
        for (QQuickItem *found : harness.findAll(name))
            if (found->isVisible() && found->opacity() > 0) return true;
        return false;
    }
    QList<QQuickItem *> visibleAll(const QString &name) const {
        QList<QQuickItem *> out;
        for (QQuickItem *found : harness.findAll(name))
            if (found->isVisible()) out << found;
        return out;
    }
    // Clicks the middle of the target through the window, so the press goes to whatever lies on
    // top at that point, as it would for a user. The target has to be scrolled into view and
    // uncovered. Settling afterwards lets the caller check the outcome right away.
    void click(QQuickItem *target) {
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(harness.window(), Qt::LeftButton, {},
                          target->mapToScene({target->width() / 2, target->height() / 2}).toPoint());
        settle();
    }
    // Returns "?" for a missing item, so that a check for an empty text fails when the label
    // itself is gone instead of passing by accident.
    QString text(const QString &name) const {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("?");
    }
    AnalyticsLinkRepository &links() { return *fixture.links; }

    // Declared first, so it is built before the container, the harness and the model and destroyed
    // after them, and is in place during their whole lifetime.
    MessageTrap trap;
    DetailFixture fixture;
    ScreenHarness harness;
    std::unique_ptr<LinkDetailViewModel> model;
    QQuickItem *root = nullptr;
};

// Each round shows the same link afresh and expects exactly one of the four areas. "loading"
// arranges nothing because its load simply stays unanswered, and "unavailable" arranges nothing
// because its state comes from the support set before the link is shown.
TEST_F(DetailScreenTest, EachAnalyticsStateShowsItsOwnView) {
    const QStringList areas = {"analyticsProgress", "errorAnalytics", "unavailableCard", "analyticsGrid"};
    const struct {
        const char *name;
        std::function<void(DetailScreenTest &)> arrange;
        QString shown;
    } cases[] = {
        {"loading", [](DetailScreenTest &) {}, "analyticsProgress"},
        {"error",
         [](DetailScreenTest &t) { t.links().fail(0, std::make_exception_ptr(std::runtime_error("timeout"))); },
         "errorAnalytics"},
        {"content", [](DetailScreenTest &t) { t.links().answer(0, richAnalytics()); }, "analyticsGrid"},
        {"unavailable", [](DetailScreenTest &) {}, "unavailableCard"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the load of this round index 0 again, which the arrange functions answer or fail.
        // The dropped loads are not lost: the repository keeps its own list and fails those still
        // waiting when the fixture is destroyed.
        links().loads.clear();
        if (QString(c.name) == "unavailable")
            links().supports.insert("a", AnalyticsSupport::unsupported(S::unavailable));
        load(titledLink());
        c.arrange(*this);
        settle();
        // Every area is checked, not just the expected one, so a view left over beside the right
        // one fails too.
        for (const QString &area : areas) EXPECT_EQ(shows(area), area == c.shown) << area.toStdString();
        // The click count, destination and title come from the link itself and have to stay in
        // place whatever the analytics do.
        EXPECT_TRUE(shows("clickCount"));
        EXPECT_EQ(text("destination"), "shop.example.com/campaigns/2024/spring?utm_source=newsletter&id=spring-sale");
        EXPECT_EQ(text("linkTitle"), "Spring sale – everything 20% off");
        // The exception's own text, "timeout", must not reach the user; the notice carries the
        // generic message in its place.
        if (c.shown == "errorAnalytics") {
            QQuickItem *notice = item("errorAnalytics")->findChild<QQuickItem *>("noticeText");
            EXPECT_EQ(notice->property("text").toString(), localized("generic-error"));  // described, not hidden
        }
        harness.render(QStringLiteral("link-detail-%1").arg(c.name));
        links().supports.clear();
    }
}

// The opacity is read directly because shows() would also return false for an item that is missing
// or hidden. In the same way, an empty created date proves that the label exists, since text()
// would return "?" otherwise.
TEST_F(DetailScreenTest, WithoutALinkOnlyTheBackgroundShows) {
    load(std::nullopt);
    EXPECT_EQ(item("detailScroll")->opacity(), 0);
    EXPECT_EQ(text("createdDate"), "");
    harness.render("link-detail-no-link");
}

// The offer decides the number of chips: five when a timeline can be selected, two without a
// selection, and none for an unsupported link, where the whole row has to disappear.
TEST_F(DetailScreenTest, TheTimeframeRowAppearsForAChoiceAndPicksTheTimeframe) {
    const struct {
        const char *name;
        AnalyticsSupport support;
        int chips;
    } cases[] = {
        {"timeline", AnalyticsSupport::timelineSelection({C::timeline}), 5},
        {"all time or more", AnalyticsSupport::noSelection({C::timeline}), 2},
        {"more alone", AnalyticsSupport::unsupported(S::legacyUnsupported), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        links().supports.insert("a", c.support);
        load(titledLink());
        EXPECT_EQ(item("timeframeRow")->isVisible(), c.chips > 0);
        // Goes through the options the model offers and counts those whose chip is visible. An
        // option and its chip meet through the id, as in "timeframe-lastMonth", so both an option
        // too few and a chip that was not built lower the count.
        int chips = 0;
        for (const QVariant &option : model->timeframeOptionEntries())
            chips += shows("timeframe-" + option.toMap().value("id").toString()) ? 1 : 0;
        EXPECT_EQ(chips, c.chips);
    }
    // With the entry gone the repository returns its default, a timeline selection with all
    // content types, so the last-month chip is there to click.
    links().supports.clear();
    load(titledLink());
    click(item("timeframe-lastMonth"));
    EXPECT_EQ(model->analyticsTimeframe(), TimeframeSelection::lastMonth);
    // The last load is the one to look at, because the earlier rounds and the first load of this
    // pane are still in the list.
    EXPECT_EQ(links().loads.last()->timeframe, TimeframeSelection::lastMonth);
}

// The timeframes are told as a group of radio buttons, the chosen one
// checked; Space or a click on another tells that one checked and the one
// before unchecked, once each.
TEST_F(DetailScreenTest, TheChosenTimeframeIsToldCheckedAndEachChangeOnce) {
    AssistiveTools tools;
    load(titledLink());
    // Returns the names of all chips told as checked, so comparing with a list of one name demands
    // that this chip is checked and that no other is. It checks the role of each chip on the way.
    const auto checkedChips = [&] {
        QStringList out;
        for (const QVariant &option : model->timeframeOptionEntries()) {
            const QString name = "timeframe-" + option.toMap().value("id").toString();
            QAccessibleInterface *told = AssistiveTools::read(item(name));
            EXPECT_EQ(told->role(), QAccessible::RadioButton) << name.toStdString();
            if (told->state().checked) out << name;
        }
        return out;
    };
    // The third press goes to the same chip as the second. That makes it the case where nothing
    // may change: the chip stays checked and nothing is told.
    const QString first = "timeframe-" + model->timeframeOptionEntries().first().toMap().value("id").toString();
    const QString chosen = "timeframe-" + model->analyticsTimeframeId();
    EXPECT_EQ(checkedChips(), QStringList{chosen});

    const struct {
        const char *way;
        QString to;
    } presses[] = {{"space", "timeframe-lastMonth"}, {"click", first}, {"space on the chosen", first}};
    QString before = chosen;
    for (const auto &press : presses) {
        SCOPED_TRACE(press.way);
        // Both watchers are made before the press, so they count only what this press causes. When
        // the chosen chip is pressed again, both watch the same item and both have to stay at 0.
        CheckedStates from(item(before));
        CheckedStates to(item(press.to));
        if (QString(press.way) == "click") {
            click(item(press.to));
        } else {
            // A key event goes to the item with active focus, so the chip has to take the focus
            // before Space is sent to the window.
            item(press.to)->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(harness.window(), Qt::Key_Space);
            settle();
        }
        // Cuts off the "timeframe-" prefix to get back to the model's id, for example "lastMonth".
        EXPECT_EQ(model->analyticsTimeframeId(), press.to.mid(QString("timeframe-").size()));
        EXPECT_EQ(checkedChips(), QStringList{press.to});
        EXPECT_EQ(to.told(), before == press.to ? 0 : 1);
        EXPECT_EQ(from.told(), before == press.to ? 0 : 1);
        before = press.to;
    }
}

// In the history window's narrowest detail the timeframe chips show whole
// at once, wrapping onto more lines (they once hung out of both edges, then
// ran off the right one until Tab reached them), and neither scrolling
// to the end nor tabbing leaves a card under the floating actions, however
// tall they are.
TEST_F(DetailScreenTest, ANarrowPaneKeepsTheTimeframesAndCardsClearOfItsEdgesAndActions) {
    // Builds the pane by hand because load() has no way to pass an actionsView. The steps keep the
    // order of load(): unload, new model, pane, link, settle.
    harness.unload();
    model = std::make_unique<LinkDetailViewModel>(std::nullopt, fixture.container);
    root = harness.load(QStringLiteral(R"(import QtQuick
import Tessaline.UI
LinkDetailViewContainer {
    objectName: "pane"
    model: givenModel
    actionsView: Component {
        Rectangle {
            objectName: "tallActions"
            property LinkDetailViewModel model
            property var link
            implicitHeight: 96
            color: "transparent"
        }
    }
}
)"),
                        {{"givenModel", QVariant::fromValue(model.get())}}, QSize(272, 560));
    ASSERT_NE(root, nullptr);
    model->setLink(titledLink());
    settle();
    links().answer(0, richAnalytics());
    settle();

    const QVariantList options = model->timeframeOptionEntries();
    ASSERT_EQ(options.size(), 5);
    // The first pass moves no focus, so it fails if a chip comes into view only once it is tabbed
    // to. The second focuses each chip in turn and checks that scrolling to it does not push it
    // over an edge.
    for (const bool tabbed : {false, true}) {
        SCOPED_TRACE(tabbed ? "each with the keys" : "as the pane opens");
        for (const QVariant &option : options) {
            QQuickItem *chip = item("timeframe-" + option.toMap().value("id").toString());
            ASSERT_NE(chip, nullptr);
            if (tabbed) {
                chip->forceActiveFocus(Qt::TabFocusReason);
                settle();
            }
            const QRectF shown = chip->mapRectToScene(chip->boundingRect());
            EXPECT_GE(shown.left(), 0) << qPrintable(chip->objectName());
            EXPECT_LE(shown.right(), root->width()) << qPrintable(chip->objectName());
            // A chip can lie inside the pane and still be squeezed. A width below its implicit
            // width would mean that its label no longer fits.
            EXPECT_GE(chip->width(), chip->implicitWidth()) << qPrintable(chip->objectName()) << " is cut";
        }
    }
    harness.render("link-detail-narrow");

    // In scene coordinates, as are the edges compared with it: a bottom edge greater than this
    // lies under the actions.
    const qreal actionsTop = item("tallActions")->mapToScene({0, 0}).y();
    for (const char *section : {"section-countries", "section-devices"}) {
        QQuickItem *card = item(section);
        ASSERT_NE(card, nullptr);
        // findAll() searches the whole pane, so the toggle of this card is picked by ancestry. The
        // countries have ten rows and a toggle; the devices have one row and no visible toggle, so
        // that section is skipped.
        QQuickItem *toggle = nullptr;
        for (QQuickItem *found : harness.findAll("expandToggle"))
            if (card->isAncestorOf(found) && found->isVisible()) toggle = found;
        if (!toggle) continue;
        toggle->forceActiveFocus(Qt::TabFocusReason);
        settle();
        EXPECT_LE(toggle->mapRectToScene(toggle->boundingRect()).bottom(), actionsTop) << section;
    }
    QQuickItem *scroller = item("detailScroll");
    ASSERT_NE(scroller, nullptr);
    // The content height less the visible height is the offset at which the end of the content
    // meets the bottom of the view. The grid still has to end above the actions there, so the
    // content needs room below it.
    scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
    settle();
    QQuickItem *grid = item("analyticsGrid");
    EXPECT_LE(grid->mapRectToScene(grid->boundingRect()).bottom(), actionsTop);
    harness.render("link-detail-narrow-end");
}

// The analytics delivered do contain a device and a referrer. Their sections stay away because the
// service's offer leaves them out, so the offer decides and not the data.
TEST_F(DetailScreenTest, TheGridPairsTheSectionsTheServiceDeliversAndLeavesGaps) {
    links().supports.insert("a", AnalyticsSupport::timelineSelection({C::timeline, C::countries, C::regions}));
    load(titledLink());
    links().answer(0, richAnalytics());
    settle();
    EXPECT_TRUE(shows("section-countries"));
    EXPECT_TRUE(shows("section-regions"));
    EXPECT_FALSE(shows("section-devices"));
    EXPECT_FALSE(shows("section-referrers"));
    QQuickItem *countries = item("section-countries");
    QQuickItem *regions = item("section-regions");
    // An equal x means that regions stands below countries in the same column rather than moving
    // up into the place devices left free. The width check confirms that the other column stays
    // reserved; the extra 1 allows for rounding.
    EXPECT_EQ(countries->mapToScene({0, 0}).x(), regions->mapToScene({0, 0}).x());
    EXPECT_LT(countries->width(), item("analyticsGrid")->width() / 2 + 1);
    EXPECT_EQ(item("clickChartCell")->height(), 300);

    root->setProperty("compactSizeClass", true);
    settle();
    EXPECT_EQ(item("clickChartCell")->height(), 200);
}

TEST_F(DetailScreenTest, ABreakdownShowsThreeRowsUntilShowAllAndPlaceholdersWhenEmpty) {
    load(titledLink());
    links().answer(0, richAnalytics());
    settle();
    QQuickItem *countries = item("section-countries");
    ASSERT_NE(countries, nullptr);
    // Counts only visible rows inside the given section, since all sections use the same row name.
    auto rowsOf = [&](QQuickItem *section) {
        int n = 0;
        for (QQuickItem *row : harness.findAll("barRow"))
            if (section->isAncestorOf(row) && row->isVisible()) ++n;
        return n;
    };
    // Finds a part within one section whether or not it is visible, so that a test can also state
    // that a toggle is there but hidden. Returns null if the section has no such part.
    auto child = [&](QQuickItem *section, const QString &name) -> QQuickItem * {
        for (QQuickItem *found : harness.findAll(name))
            if (section->isAncestorOf(found)) return found;
        return nullptr;
    };
    EXPECT_EQ(rowsOf(countries), 3);
    QQuickItem *toggle = child(countries, "expandToggle");
    ASSERT_TRUE(toggle && toggle->isVisible());
    EXPECT_EQ(child(countries, "toggleText")->property("text").toString(),
              localized("link-details.analytics.show-all"));
    click(toggle);
    EXPECT_EQ(rowsOf(countries), 10);
    EXPECT_EQ(child(countries, "toggleText")->property("text").toString(), localized("link-details.analytics.hide"));
    EXPECT_EQ(child(countries, "toggleChevron")->rotation(), 90);
    // Bars share one scale: 1000 clicks fill the row, 999 nearly.
    QList<qreal> fills;
    // Collected while the section is expanded, so all ten bars take part. After sorting, the first
    // is the 991-click bar and the last the 1000-click one.
    for (QQuickItem *fill : harness.findAll("barFill"))
        if (countries->isAncestorOf(fill)) fills << fill->width();
    ASSERT_EQ(fills.size(), 10);
    std::sort(fills.begin(), fills.end());
    // Bars scaled each to its own value would all be equally wide and fail here. On a shared scale
    // the narrowest is 991 / 1000 = 0.991 of the widest, and the limit of 0.98 below leaves room
    // for rounding.
    EXPECT_LT(fills.first(), fills.last());
    EXPECT_GT(fills.first(), fills.last() * 0.98);  // 991 of 1000 clicks
    harness.render("link-detail-countries-expanded");

    // One row per section elsewhere: no toggle.
    QQuickItem *devices = item("section-devices");
    EXPECT_EQ(rowsOf(devices), 1);
    EXPECT_FALSE(child(devices, "expandToggle")->isVisible());

    // No rows: the placeholder.
    model->setAnalyticsTimeframe(TimeframeSelection::lastWeek);
    settleEvents();
    // No clicks and no entries at all, but the offer is unchanged, so the four sections stay and
    // each shows its placeholder instead of rows.
    links().answer(1, ShortLinkAnalytics(0, ShortLinkAnalytics::Timeline(TimeUnit::day, {}), {}, {}, {}, {}));
    settle();
    for (const char *section : {"section-countries", "section-devices", "section-regions", "section-referrers"}) {
        SCOPED_TRACE(section);
        QQuickItem *chart = item(section);
        ASSERT_NE(chart, nullptr);
        EXPECT_TRUE(child(chart, "placeholder")->isVisible());
        EXPECT_EQ(rowsOf(chart), 0);
        EXPECT_EQ(child(chart, "placeholderText")->property("text").toString(),
                  localized("link-details.analytics.empty-placeholder"));
    }
    harness.render("link-detail-no-clicks");
}

TEST_F(DetailScreenTest, TheChartSelectsTheBucketUnderThePointerAndShowsItsTooltip) {
    load(titledLink());
    links().answer(0, richAnalytics());
    settle();
    auto *chart = harness.find<ui::ClickChartItem>("clickChart");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->selectedIndex(), -1);
    EXPECT_FALSE(shows("chartTooltip"));
    // The plot area is in the chart's own coordinates and the mouse moves in the window's, hence
    // the mapping. Aiming 2 inside the right edge keeps the pointer over the chart while entry 13
    // is still the nearest.
    const QRectF plot = chart->plotArea();
    // The last bucket lies at the plot's right edge.
    QTest::mouseMove(harness.window(), chart->mapToScene({plot.right() - 2, plot.center().y()}).toPoint());
    settleEvents();
    EXPECT_EQ(chart->selectedIndex(), 13);
    EXPECT_TRUE(shows("chartTooltip"));
    EXPECT_EQ(text("tooltipCount"), localizedFormat("click-count", {"6"}));  // 13 % 7
    EXPECT_FALSE(text("tooltipDate").isEmpty());
    harness.render("link-detail-chart-tooltip");

    // Leaving keeps the selection for a while; a new timeline starts without.
    chart->pointerLeft();
    EXPECT_EQ(chart->selectedIndex(), 13);
    // The new timeline has the same entries as the old one, so the selection is dropped because a
    // timeline was set, not because the data differ.
    chart->setTimeline(richAnalytics().timeline());
    EXPECT_EQ(chart->selectedIndex(), -1);
}

// Drives the chart item alone, without a window or QML, by calling pointerMoved() with positions
// in its own coordinates.
TEST(ClickChartItemTest, SelectsTheNearestEntryEarlierOnATieAndNothingWithoutEntries) {
    using E = ShortLinkAnalytics::Timeline::Entry;
    const QDateTime day(QDate(2024, 5, 1), QTime(12, 0), Qt::LocalTime);
    ui::ClickChartItem chart;
    chart.setSize({300, 200});
    chart.setTimeline(ShortLinkAnalytics::Timeline(TimeUnit::day, {}));
    chart.pointerMoved({50, 50});
    EXPECT_EQ(chart.selectedIndex(), -1);
    EXPECT_TRUE(chart.hovering());

    // With a single entry there is no distance to compare, so every position selects it, even x =
    // 0 at the item's very edge.
    chart.setTimeline(ShortLinkAnalytics::Timeline(TimeUnit::day, {E("0", day, 3)}));
    for (const qreal x : {0.0, 150.0, 280.0}) {
        chart.pointerMoved({x, 50});
        EXPECT_EQ(chart.selectedIndex(), 0);
    }

    // The entries lie two days apart, so the middle of the plot is one day from each, and the tie
    // goes to the earlier one. Equal counts of 0 show that the height of a point plays no part.
    chart.setTimeline(ShortLinkAnalytics::Timeline(TimeUnit::day, {E("0", day, 0), E("1", day.addDays(2), 0)}));
    const QRectF plot = chart.plotArea();
    chart.pointerMoved({plot.left() + plot.width() / 2, 50});  // halfway
    EXPECT_EQ(chart.selectedIndex(), 0);
    chart.pointerMoved({plot.right(), 50});
    EXPECT_EQ(chart.selectedIndex(), 1);
    // Over the point, the tooltip is 20 to the right and 40 above it.
    const QPointF centre = chart.tooltipCentre();
    EXPECT_NEAR(centre.x(), plot.right() + 20, 0.5);
}

// Each suggestion has one way out: the tutorial cases open the sheet and send no signal, while the
// sign-up case sends the signal once and leaves the sheet closed. Every case records exactly one
// event.
TEST_F(DetailScreenTest, TheUnavailableCardLeadsToTheTutorialOrTheSignUp) {
    const struct {
        S suggestion;
        QString title;
        QString event;
        bool tutorial;
    } cases[] = {
        {S::unavailable, "link-details.analytics-unavailable.unavailable.title",
         "link_analytics_tsslne_tutorial {context=analytics_unavailable}", true},
        {S::legacySignUpRequired, "link-details.analytics-unavailable.legacy-sign-up.title", "link_analytics_sign_up",
         false},
        {S::legacyUnsupported, "link-details.analytics-unavailable.legacy-link.title",
         "link_analytics_tsslne_tutorial {context=legacy_link}", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        links().supports.insert("a", AnalyticsSupport::unsupported(c.suggestion));
        load(titledLink());
        EXPECT_EQ(text("unavailableTitle"), localized(c.title));
        // Takes the third part of the key for the picture's name:
        // "link-details.analytics-unavailable.legacy-link.title" gives "legacy-link".
        harness.render("link-detail-unavailable-" + c.title.section('.', 2, 2));
        // `root` is only known as a QQuickItem, which has no such member, so the signal has to be
        // named by its signature. A spy made anew in each round counts that round alone.
        QSignalSpy signUp(root, SIGNAL(signUpRequested()));
        // Drops what earlier rounds and showing the pane recorded, so that the list compared below
        // holds only the click's event.
        fixture.analytics->described.clear();
        click(item("unavailableAction"));
        EXPECT_EQ(fixture.analytics->described, QStringList{c.event});
        EXPECT_EQ(signUp.size(), c.tutorial ? 0 : 1);
        auto *sheet = harness.find<QObject>("tutorialSheet");
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->property("opened").toBool(), c.tutorial);
        if (c.tutorial) {
            // Looks below the sheet rather than in the pane. A lambda that returns a value cannot
            // use ASSERT, so a missing part is reported here and the caller has to guard its own
            // use.
            auto named = [&](const char *name) {
                QQuickItem *found = sheet->findChild<QQuickItem *>(name);
                EXPECT_NE(found, nullptr) << name;
                return found;
            };
            ASSERT_NE(named("step1"), nullptr);
            EXPECT_TRUE(named("step1")->isVisible());
            EXPECT_FALSE(named("tutorialTitle")->isVisible());  // no regular size class on the desktop
            EXPECT_EQ(named("step1Message")->property("text").toString(),
                      localized("tessa-line-selection.step-1.message.desktop"));
            harness.render("link-detail-tutorial");
            // It has the keys at once: Return closes it.
            EXPECT_TRUE(tessa::test::waitUntil([&] { return named("okButton")->hasActiveFocus(); }));
            click(named("okButton"));
            EXPECT_FALSE(sheet->property("visible").toBool());
        }
    }
}

}  // namespace
}  // namespace tessa::test
