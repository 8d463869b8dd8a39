// The history screen offscreen: it loads over the preview container without
// a QML warning, opens on the newest link beside its detail column, shows
// one column at a time when narrow, puts the sheets over everything, moves
// the selection by keyboard and names every control; with
// TESSALINE_GALLERY_DIR set it renders each state in light and dark.
#include "support/message_trap.h"
#include "support/sync_wait.h"
#include "uikit/assistive_tools.h"
#include "uikit/history/history_fixture.h"
#include "uikit/screen_harness.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/model/url_helpers.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/modal_shadow.h"
#include "TessalineUIKit/history/history_container_model.h"
#include "TessalineUIKit/history/history_view_model.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

using namespace std::chrono_literals;
using ui::HistoryContainerModel;
using ui::HistoryViewModel;
using ViewKind = ui::ViewStateKind::Kind;

const QSize wide(1030, 745);
const QSize narrow(480, 745);

// The screen over models the test hands in, or over models it makes itself
// from the container AppServices hands out.
const QString givenModels = QStringLiteral(R"(import QtQuick
import Tessaline.UI
HistoryContainerView {
    objectName: "history"
    containerModel: givenContainerModel
    listModel: givenListModel
}
)");
const QString ownModels = QStringLiteral(R"(import QtQuick
import Tessaline.UI
HistoryContainerView {
    objectName: "history"
    containerModel: HistoryContainerModel {}
    listModel: HistoryViewModel {}
}
)");

using tessa::test::ContainerScope;

// A preview container with the same sample data on every run.
std::unique_ptr<DependencyContainer> previewContainer(platform::Clipboard *clipboard, Clock *clock) {
    StubOptions options;
    options.clock = clock;
    options.startDate = QDateTime(QDate(2026, 5, 12), QTime(10, 0), Qt::UTC);
    return DependencyContainer::stub(clipboard, options);
}

class HistoryScreenTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    QQuickItem *item(const char *name) const { return harness.find(QString::fromLatin1(name)); }
    QList<QQuickItem *> visibleAll(const char *name) const {
        QList<QQuickItem *> out;
        // The window's, so that what the sheets show counts too.
        for (QQuickItem *found : harness.windowItems())
            if (found->objectName() == QLatin1String(name) && found->isVisible()) out << found;
        return out;
    }
    void click(QQuickItem *target, QPointF at = {-1, -1}) {
        ASSERT_NE(target, nullptr);
        if (at.x() < 0) at = {target->width() / 2, target->height() / 2};
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, target->mapToScene(at).toPoint());
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(harness.window(), k, modifiers); }
    // Lets the models' queued work and the transitions end.
    void settle() {
        settleEvents();
        QTest::qWait(260);
    }
    QString detailTitle() const {
        for (QQuickItem *title : harness.findAll("columnTitle"))
            if (title->parentItem()->objectName() == "detailBar") return title->property("text").toString();
        return "?";
    }
    QObject *sheet(const char *name) const { return harness.find<QObject>(QString::fromLatin1(name)); }
    bool sheetShown(const char *name) const { return sheet(name)->property("isPresented").toBool(); }
    // The panel a sheet draws (its popup's own item).
    QQuickItem *panel(const char *name) const {
        return sheet(name)->property("contentItem").value<QQuickItem *>()->parentItem();
    }

    platform::MemoryClipboard clipboard;
    FakeClock previewClock;
    MessageTrap trap;
    ScreenHarness harness{previewContainer(&clipboard, &previewClock)};
};

// Over the preview container's sample history.
class PreviewHistoryScreenTest : public HistoryScreenTest {
protected:
    void load(QSize size) {
        root = harness.load(ownModels, {}, size);
        ASSERT_NE(root, nullptr);
        list = qobject_cast<HistoryViewModel *>(root->property("listModel").value<QObject *>());
        container = qobject_cast<HistoryContainerModel *>(root->property("containerModel").value<QObject *>());
        ASSERT_NE(list, nullptr);
        ASSERT_NE(container, nullptr);
        settle();
    }
    QList<ShortLink> sample() {
        QList<ShortLink> out;
        const ShortLinkList history = harness.container().linkRepository()->list();
        for (const auto &section : history.sections()) out << section.links();
        return out;
    }

    QQuickItem *root = nullptr;
    HistoryViewModel *list = nullptr;
    HistoryContainerModel *container = nullptr;
};

TEST_F(PreviewHistoryScreenTest, AWideWindowOpensOnTheNewestLinkBesideItsDetail) {
    load(wide);
    const QList<ShortLink> links = sample();
    ASSERT_EQ(list->links()->count(), links.size());
    ASSERT_TRUE(list->selectedLink());
    EXPECT_TRUE(*list->selectedLink() == links.first());
    EXPECT_EQ(detailTitle(), formatShortURL(links.first().shortURL()));
    EXPECT_TRUE(item("listColumn")->isVisible());
    EXPECT_TRUE(item("detailColumn")->isVisible());
    EXPECT_EQ(item("listColumn")->width(), 350);

    // Day headers over the rows; only the selected row is a card, no chevrons.
    const QList<QQuickItem *> headers = visibleAll("sectionHeader");
    ASSERT_GE(headers.size(), 2);
    EXPECT_EQ(headers.first()->property("title").toString(), "May 12, 2026");
    const QList<QQuickItem *> rows = visibleAll("linkRow");
    ASSERT_GE(rows.size(), 4);
    EXPECT_TRUE(rows[0]->property("isSelected").toBool());
    EXPECT_FALSE(rows[1]->property("isSelected").toBool());
    for (QQuickItem *chevron : harness.findAll("chevron")) EXPECT_EQ(chevron->opacity(), 0);
    harness.render("history-window");

    // A tap anywhere on a row selects it; a tap on the selected row keeps it.
    click(rows[2], {rows[2]->width() - 30, 10});
    settle();
    EXPECT_TRUE(*list->selectedLink() == links[2]);
    EXPECT_EQ(detailTitle(), formatShortURL(links[2].shortURL()));
    click(rows[2]);
    EXPECT_TRUE(*list->selectedLink() == links[2]);
    EXPECT_TRUE(item("detailColumn")->isVisible());  // both columns stay
}

TEST_F(PreviewHistoryScreenTest, ANarrowWindowShowsOneColumnAtATime) {
    load(narrow);
    EXPECT_EQ(root->property("compactColumn").toInt(), 0);  // the list column
    EXPECT_FALSE(list->selectedLink());                     // the user picks
    EXPECT_TRUE(item("listColumn")->isVisible());
    EXPECT_FALSE(item("detailColumn")->isVisible());
    // Every row a card with a chevron.
    const QList<QQuickItem *> rows = visibleAll("linkRow");
    ASSERT_GE(rows.size(), 3);
    for (QQuickItem *row : rows) EXPECT_TRUE(row->property("isCollapsed").toBool());
    for (QQuickItem *chevron : visibleAll("chevron")) EXPECT_EQ(chevron->opacity(), 1);
    harness.render("history-window-compact");

    click(rows[1]);
    settle();
    EXPECT_FALSE(item("listColumn")->isVisible());
    EXPECT_TRUE(item("detailColumn")->isVisible());
    EXPECT_TRUE(item("backItem")->isVisible());
    EXPECT_EQ(detailTitle(), formatShortURL(sample()[1].shortURL()));
    harness.render("history-window-compact-detail");

    // Back to the same row, still selected.
    click(item("backItem"));
    settle();
    EXPECT_TRUE(item("listColumn")->isVisible());
    EXPECT_TRUE(list->selectedLink() && *list->selectedLink() == sample()[1]);

    // A selection that goes (its link deleted) shows the list again.
    click(rows[1]);
    settle();
    ASSERT_TRUE(item("detailColumn")->isVisible());
    list->clearSelection();
    settle();
    EXPECT_TRUE(item("listColumn")->isVisible());
    EXPECT_FALSE(item("detailColumn")->isVisible());

    // Widened, the detail's title stands at the column's edge, not where
    // Back was while the window was narrow.
    root->setSize(wide);
    settle();
    ASSERT_TRUE(item("listColumn")->isVisible() && item("detailColumn")->isVisible());
    for (QQuickItem *title : visibleAll("columnTitle"))
        EXPECT_EQ(title->x(), 18) << qPrintable(title->property("text").toString());
}

// In a narrow window the column that shows takes the keys from the one that
// hides, however it was switched (a key in the list, a click on a row, an
// assistive tool's Press on Back, which moves no focus): no hidden control
// keeps them, where Space or the arrows would still act on what nobody sees.
TEST_F(PreviewHistoryScreenTest, ANarrowWindowsShownColumnTakesTheKeys) {
    load(narrow);
    AssistiveTools tools;
    QQuickWindow *window = harness.window();
    const auto keysIn = [&](const char *column) {
        QQuickItem *focused = window->activeFocusItem();
        return focused && focused->isVisible() && item(column)->isAncestorOf(focused);
    };
    QQuickItem *linkList = item("historyList")->findChild<QQuickItem *>("linkList");
    ASSERT_NE(linkList, nullptr);
    const struct {
        const char *name;
        std::function<void()> toDetail;
        std::function<void()> toList;
    } routes[] = {
        {"by the keys",
         [&] {
             key(Qt::Key_Down);
             key(Qt::Key_Return);
         },
         [&] { key(Qt::Key_Space); }},
        {"a row clicked, Back pressed by an assistive tool", [&] { click(visibleAll("linkRow")[1]); },
         [&] { ASSERT_TRUE(AssistiveTools::act(item("backItem"), QAccessibleActionInterface::pressAction())); }},
    };
    for (const auto &route : routes) {
        SCOPED_TRACE(route.name);
        item("historyList")->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(keysIn("listColumn"));
        route.toDetail();
        settle();
        ASSERT_TRUE(item("detailColumn")->isVisible());
        EXPECT_TRUE(keysIn("detailColumn")) << "the keys stayed in the hidden list";
        // Down acts on the shown column, not on the hidden list's selection.
        const std::optional<ShortLink> shown = list->selectedLink();
        ASSERT_TRUE(shown);
        key(Qt::Key_Down);
        EXPECT_TRUE(list->selectedLink() && *list->selectedLink() == *shown);

        item("backItem")->forceActiveFocus(Qt::TabFocusReason);
        route.toList();
        settle();
        ASSERT_TRUE(item("listColumn")->isVisible());
        EXPECT_TRUE(keysIn("listColumn")) << "the keys stayed on the hidden Back";
        EXPECT_TRUE(linkList->hasActiveFocus()) << "the list's rows take the keys";
    }
}

TEST_F(PreviewHistoryScreenTest, TheCreateSheetLiesOverEverythingUntilDismissed) {
    load(wide);
    const ShortLink selected = *list->selectedLink();
    container->showCreateSheet();
    settle();
    ASSERT_TRUE(sheetShown("createSheet"));
    ASSERT_NE(item("createLinkForm"), nullptr);
    EXPECT_FALSE(container->isSearchEnabled());
    harness.render("history-create-sheet");

    // A click on the panel stays there.
    click(panel("createSheet"), {5, 5});
    EXPECT_TRUE(container->isShowingCreateLinkSheet());
    // Keys do not reach the list behind it.
    key(Qt::Key_Down);
    EXPECT_TRUE(*list->selectedLink() == selected);
    // Escape with the focus in the panel closes it.
    ASSERT_TRUE(waitUntil([&] { return panel("createSheet")->hasActiveFocus(); }));
    key(Qt::Key_Escape);
    EXPECT_FALSE(container->isShowingCreateLinkSheet());
    settle();
    EXPECT_FALSE(sheet("createSheet")->property("visible").toBool());

    // A click on the covered list closes it and selects nothing.
    container->showCreateSheet();
    settle();
    click(visibleAll("linkRow")[3]);
    EXPECT_FALSE(container->isShowingCreateLinkSheet());
    EXPECT_TRUE(*list->selectedLink() == selected);
}

TEST_F(PreviewHistoryScreenTest, TheEditItemOpensTheEditSheetUnderTheCreateSheet) {
    load(wide);
    EXPECT_TRUE(item("editItem")->isEnabled());  // the sample domain takes edits
    click(item("editItem"));
    settle();
    ASSERT_TRUE(container->isEditingLink());
    EXPECT_TRUE(sheetShown("editSheet"));
    ASSERT_FALSE(visibleAll("editPlaceholder").isEmpty());
    harness.render("history-edit-sheet");

    // The create sheet lies above: its backdrop closes it, not the edit sheet.
    container->showCreateSheet();
    settle();
    click(root, {20, 700});
    EXPECT_FALSE(container->isShowingCreateLinkSheet());
    EXPECT_TRUE(container->isEditingLink());
    settle();  // the create sheet fades
    click(root, {20, 700});
    EXPECT_FALSE(container->isEditingLink());

    list->clearSelection();
    settle();
    EXPECT_FALSE(item("editItem")->isEnabled());
    EXPECT_EQ(detailTitle(), "");
}

TEST_F(PreviewHistoryScreenTest, KeysMoveTheSelectionEndTheSearchAndAskForTheSearchField) {
    load(wide);
    QSignalSpy searchFocus(root, SIGNAL(searchFocusRequested()));
    const QList<ShortLink> links = sample();
    click(visibleAll("linkRow")[0]);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_TRUE(*list->selectedLink() == links[2]);
    key(Qt::Key_Up);
    EXPECT_TRUE(*list->selectedLink() == links[1]);

    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(searchFocus.size(), 1);
    list->setSearchQuery("x");
    key(Qt::Key_Escape);
    EXPECT_EQ(list->searchQuery(), "");
    EXPECT_FALSE(list->isSearching());

    // Not while a sheet shows.
    container->showCreateSheet();
    settle();
    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(searchFocus.size(), 1);
}

// Reached by the keyboard, the list shows where its keys act: the ring lies
// around the selected row and follows it; it goes when the focus does.
TEST_F(PreviewHistoryScreenTest, TheFocusedListShowsTheRingAroundTheSelectedRow) {
    load(wide);
    QQuickItem *linkList = item("historyList")->findChild<QQuickItem *>("linkList");
    ASSERT_NE(linkList, nullptr);
    const auto ringOf = [&]() -> QQuickItem * {
        for (QQuickItem *ring : visibleAll("focusRing"))
            if (linkList->isAncestorOf(ring)) return ring;
        return nullptr;
    };
    // The selected row's card (the cell), found by its selection.
    const auto selectedCell = [&]() -> QQuickItem * {
        for (QQuickItem *cell : visibleAll("linkRow"))
            if (cell->property("isSelected").toBool()) return cell;
        return nullptr;
    };
    item("settingsItem")->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_EQ(ringOf(), nullptr);
    linkList->forceActiveFocus(Qt::TabFocusReason);
    settle();
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        QQuickItem *ring = ringOf();
        QQuickItem *cell = selectedCell();
        ASSERT_NE(ring, nullptr);
        ASSERT_NE(cell, nullptr);
        const QRectF around = ring->mapRectToScene(ring->boundingRect());
        EXPECT_TRUE(around.contains(cell->mapRectToScene(cell->boundingRect())));
        EXPECT_LT(around.height(), cell->height() + 12);
        key(Qt::Key_Down);
        settle();
    }
    harness.render("history-list-focused");
    item("settingsItem")->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_EQ(ringOf(), nullptr);
}

TEST_F(PreviewHistoryScreenTest, EveryControlIsNamed) {
    load(wide);
    QQuickItem *start = item("historyList")->findChild<QQuickItem *>("linkList");
    ASSERT_NE(start, nullptr);
    start->forceActiveFocus();
    QQuickItem *current = start;
    QSet<QString> reached;
    for (int i = 0; i < 20; ++i) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(current);
        EXPECT_FALSE(accessible && accessible->text(QAccessible::Name).isEmpty()) << current->metaObject()->className();
        reached << current->objectName();
        current = current->nextItemInFocusChain(true);
        if (current == start) break;
    }
    for (const char *control : {"linkList", "settingsItem", "editItem"})
        EXPECT_TRUE(reached.contains(control)) << control;
    for (QQuickItem *row : visibleAll("linkRow")) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(row);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
    }
}

TEST_F(PreviewHistoryScreenTest, TheSettingsItemRecordsAndAsksForTheSettings) {
    load(wide);
    click(item("settingsItem"));
    EXPECT_TRUE(root->property("isPresentingSettings").toBool());
}

// Over a history and searches the test controls.
class ControlledHistoryScreenTest : public HistoryScreenTest {
protected:
    ~ControlledHistoryScreenTest() override { harness.unload(); }

    void load(QSize size = wide) {
        list = std::make_unique<HistoryViewModel>(fixture.container, fixture.clock);
        container = std::make_unique<HistoryContainerModel>();
        root = harness.load(givenModels,
                            {{"givenListModel", QVariant::fromValue<QObject *>(list.get())},
                             {"givenContainerModel", QVariant::fromValue<QObject *>(container.get())}},
                            size);
        ASSERT_NE(root, nullptr);
        settle();
    }

    HistoryFixture fixture;
    ContainerScope scope{fixture.container};
    std::unique_ptr<HistoryViewModel> list;
    std::unique_ptr<HistoryContainerModel> container;
    QQuickItem *root = nullptr;
};

TEST_F(ControlledHistoryScreenTest, PlaceholdersSpinnerResultsAndErrorFollowTheState) {
    load();
    // An empty history: placeholder cards behind the bolt.
    EXPECT_FALSE(list->selectedLink());
    EXPECT_EQ(detailTitle(), "");
    ASSERT_TRUE(item("emptyHistory")->isVisible());
    EXPECT_TRUE(item("placeholderCards")->isVisible());
    EXPECT_EQ(item("placeholderText")->property("text").toString(), localized("history.empty-placeholder"));
    harness.render("history-empty");

    fixture.links->setList(sectioned(
        {{historyLink("a", "alpha", 0, tagsDomain(), {Tag("1", "news")}, 12)}, {historyLink("b", "beta", 1)}}));
    settle();
    EXPECT_FALSE(item("emptyHistory")->isVisible());
    EXPECT_EQ(visibleAll("sectionHeader").size(), 2);

    // Searching: only the spinner.
    list->setSearchQuery("a");
    fixture.clock.advance(500ms);
    settle();
    EXPECT_TRUE(item("searchProgress")->isVisible());
    EXPECT_FALSE(item("linkList")->isVisible());
    harness.render("history-searching");

    // Results: rows without headers.
    const ShortLink result = historyLink("c", "gamma", 3, tagsDomain(), {}, 0);
    fixture.links->answer(0, {result, historyLink("d", "delta", 4)});
    settle();
    EXPECT_FALSE(item("searchProgress")->isVisible());
    EXPECT_EQ(visibleAll("linkRow").size(), 2);
    EXPECT_TRUE(visibleAll("sectionHeader").isEmpty());
    // A count of 0 shows; no count and no tags: no meta line at all.
    EXPECT_EQ(visibleAll("clickCountText").first()->property("text").toString(), localizedFormat("click-count", {"0"}));
    const QList<QQuickItem *> metaLines = harness.findAll("metaLine");
    EXPECT_TRUE(std::any_of(metaLines.begin(), metaLines.end(), [](QQuickItem *m) { return m->height() == 0; }));
    harness.render("history-search-results");

    // No results: the magnifying glass, no cards.
    list->setSearchQuery("ab");
    fixture.clock.advance(500ms);
    fixture.links->answer(1, {});
    settle();
    EXPECT_TRUE(item("emptyHistory")->isVisible());
    EXPECT_FALSE(item("placeholderCards")->isVisible());
    EXPECT_EQ(item("placeholderText")->property("text").toString(), localized("history.empty-search"));
    harness.render("history-no-results");

    // A failure: its text only.
    list->setSearchQuery("abc");
    fixture.clock.advance(500ms);
    fixture.links->fail(2, std::make_exception_ptr(GenericError()));
    settle();
    EXPECT_TRUE(item("errorText")->isVisible());
    EXPECT_EQ(item("errorText")->property("text").toString(), localized("generic-error"));
    harness.render("history-search-error");
}

// The line about a new link the search hides stands above the results, and
// above the no-results placeholder, overlapping neither.
TEST_F(ControlledHistoryScreenTest, TheHiddenNewLinkLineStandsAboveWhatTheSearchShows) {
    const ShortLink shown = historyLink("a", "alpha", 0, tagsDomain(), {Tag("1", "news")}, 12);
    const ShortLink made = historyLink("m", "made");
    fixture.links->setList(sectioned({{shown}}));
    load();
    struct Case {
        const char *name;
        QList<ShortLink> results;
        const char *below;  // what the line must stand above
    };
    const Case cases[] = {{"over results", {shown}, "linkRow"}, {"over no results", {}, "emptyHistory"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        list->setSearchQuery(c.results.isEmpty() ? "zz" : "al");
        fixture.clock.advance(500ms);
        fixture.links->answer(int(fixture.links->searches.size()) - 1, c.results);
        list->selectCreatedLink(QVariant::fromValue(made));
        fixture.links->setList(sectioned({{made, shown}}));
        settle();
        fixture.links->answer(int(fixture.links->searches.size()) - 1, c.results);
        settle();
        QQuickItem *line = item("newLinkHiddenNotice");
        ASSERT_TRUE(line && line->isVisible());
        QQuickItem *below = visibleAll(c.below).value(0);
        ASSERT_NE(below, nullptr);
        EXPECT_LE(line->mapToScene({0, line->height()}).y(), below->mapToScene({0, 0}).y());
        harness.render(c.results.isEmpty() ? "history-new-link-hidden-no-results" : "history-new-link-hidden");
        list->clearSearch();
        settle();
        EXPECT_FALSE(line->isVisible());
    }
}

// Editing a link's tags with a tag filter on, then ending the filter: the
// row shows its new tags at once, and every row lies clear of the others
// once the list has moved (headers come back above rows that stay).
TEST_F(ControlledHistoryScreenTest, RowsNeverOverlapWhenAFilterEndsAfterAnEdit) {
    const Tag work("w", "work");
    const ShortLink a = historyLink("a", "alpha", 0, tagsDomain(), {work, Tag("s", "shopping")});
    const ShortLink b = historyLink("b", "beta", 0, tagsDomain(), {work}, std::nullopt, "https://example.com/", 30);
    const ShortLink c = historyLink("c", "gamma", 1, tagsDomain());
    const ShortLink d = historyLink("d", "delta", 2, tagsDomain(), {work});
    fixture.links->setList(sectioned({{a, b}, {c}, {d}}));
    load();
    list->setFilterTags({work});
    fixture.links->answer(0, {a, b, d});
    settle();
    QTest::qWait(300);

    ShortLink edited = a;
    edited.setTags({work, Tag("l", "linux")});
    fixture.links->setList(sectioned({{edited, b}, {c}, {d}}));
    settle();
    fixture.links->answer(1, {edited, b, d});
    settle();
    QTest::qWait(300);
    EXPECT_EQ(visibleAll("linkRow").first()->property("tags").toStringList(), (QStringList{"work", "linux"}));

    list->setFilterTags({});
    settle();
    QTest::qWait(600);
    QList<QRectF> rows;
    for (QQuickItem *row : visibleAll("linkRow"))
        rows << row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
    for (QQuickItem *header : visibleAll("sectionHeader"))
        rows << header->mapRectToScene(QRectF(0, 0, header->width(), header->height()));
    ASSERT_EQ(rows.size(), 7);
    for (int i = 0; i < rows.size(); ++i)
        for (int j = i + 1; j < rows.size(); ++j)
            EXPECT_FALSE(rows[i].intersects(rows[j])) << i << " and " << j << " overlap";
}

TEST_F(ControlledHistoryScreenTest, ALinkThatTakesNoEditCannotBeEdited) {
    fixture.links->setList(sectioned({{historyLink("p", "plain", 0, plainDomain())}}));
    load();
    ASSERT_TRUE(list->selectedLink());
    EXPECT_FALSE(item("editItem")->isEnabled());
    click(item("editItem"));
    EXPECT_FALSE(container->isEditingLink());
}

// The sheet on its own: the owner decides what closing means.
TEST_F(HistoryScreenTest, ASheetClosesOnlyWhenItsOwnerClearsItsItem) {
    QQuickItem *root = harness.load(QStringLiteral(R"(import QtQuick
import Tessaline.UI
Item {
    id: host
    property var shown: 1
    property int dismissals: 0
    property bool clears: false
    StatefulButton { objectName: "outside"; text: "Behind"; focus: true }
    Sheet {
        objectName: "sheet"
        appearance: Sheet.Floating
        item: host.shown
        content: Component { StatefulButton { text: "Inside"; focus: true } }
        onDismissRequested: { host.dismissals += 1; if (host.clears) host.shown = null }
    }
}
)"),
                                    {}, QSize(600, 400));
    ASSERT_NE(root, nullptr);
    settle();
    QObject *sheet = harness.find<QObject>("sheet");
    ASSERT_TRUE(sheet->property("isPresented").toBool());

    click(root, {20, 380});
    settle();
    key(Qt::Key_Escape);
    settle();
    EXPECT_EQ(root->property("dismissals").toInt(), 2);
    EXPECT_TRUE(sheet->property("visible").toBool());

    // Nothing behind it takes the focus.
    for (int i = 0; i < 3; ++i) {
        key(Qt::Key_Tab);
        EXPECT_FALSE(item("outside")->hasActiveFocus());
    }

    root->setProperty("clears", true);
    click(root, {20, 380});
    settle();
    EXPECT_FALSE(sheet->property("visible").toBool());
}

// The sheet's shadow: solid under the panel, half at its edge, fading to
// nothing at the blur's reach.
TEST(ModalShadow, FadesFromThePanelToNothingAtTheBlursReach) {
    const qreal blur = 90;
    const QImage coverage = ui::ModalShadow::coverage(QSize(412 + 180, 300 + 180), blur, 14);
    const int midY = coverage.height() / 2;
    auto at = [&](qreal x) { return int(coverage.constScanLine(midY)[int(x * coverage.width() / (412 + 180))]); };
    EXPECT_GE(at(296), 250);                                              // the panel's middle
    EXPECT_NEAR(at(90), 128, 24);                                         // its left edge
    EXPECT_LE(at(2), 8);                                                  // the blur's reach
    for (qreal x = 2; x < 296; x += 8) EXPECT_LE(at(x), at(x + 8)) << x;  // no rings
}

}  // namespace
}  // namespace tessa::test
