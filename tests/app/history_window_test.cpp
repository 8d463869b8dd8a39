// The history window: made once and kept, opened centred within its size
// bounds, on a given link, always on the whole history; its toolbar's search
// field, tag menu and link commands; and (with TESSALINE_GALLERY_DIR set)
// rendered in light and dark with the preview container's data.
#include "Tessa_Line/windows/window_manager.h"
#include "TessalineKit/account/router.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/analytics.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/navigation/navigation.h"
#include "TessalineUIKit/history/history_actions.h"
#include "TessalineUIKit/history/history_container_model.h"
#include "TessalineUIKit/history/history_view_model.h"
#include "app/app_test_container.h"
#include "platform/url_opener/memory_default_browser.h"
#include "support/message_trap.h"
#include "support/recording_analytics.h"
#include "support/sync_wait.h"
#include "uikit/assistive_tools.h"
#include "uikit/screen_harness.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using tessa::Domain;
using tessa::DomainFeatures;
using tessa::localized;
using tessa::ShortLink;
using tessa::ShortLinkList;
using tessa::Tag;
using tessa::app::WindowKind;
using tessa::app::WindowManager;
using tessa::test::RecordingAnalytics;

namespace {

const QDateTime created(QDate(2024, 5, 14), QTime(9, 30), Qt::UTC);

Domain domainWith(const QString &name, DomainFeatures features) {
    return Domain("domain-" + name, name, features, "tessaline", std::nullopt, std::nullopt);
}

ShortLink link(const QString &id, DomainFeatures features, QList<Tag> tags = {}) {
    return ShortLink(id, QUrl("https://short.test/" + id), QUrl("https://example.com/" + id),
                     domainWith("d" + QString::number(features.rawValue()) + ".test", features), id, created,
                     std::move(tags), std::nullopt, std::nullopt);
}

const Tag work(std::nullopt, "work");
const Tag home(QString("t-home"), "home");

// One link per combination of the domain features that matter here.
const ShortLink plain = link("plain", DomainFeatures(0), {work});
const ShortLink tagged = link("tagged", DomainFeatures::tags, {home});
const ShortLink editable =
    link("editable", DomainFeatures::fromList({DomainFeatures::updateDestination, DomainFeatures::linkDeletion}));
const ShortLink deletable = link("deletable", DomainFeatures::linkDeletion);

class HistoryWindow : public testing::Test {
protected:
    HistoryWindow() {
        c.links->setList(ShortLinkList({ShortLinkList::Section("day", created, {plain, tagged, editable, deletable})}));
        c.links->setTags({work, home});
        tessa::AppStores stores;
        stores.clock = &clock;
        c.container.setAppStores(stores);
        tessa::Analytics::registerAdapter(analytics);
    }
    ~HistoryWindow() override { tessa::Analytics::resetForTesting(); }

    QQuickWindow *open(const std::optional<ShortLink> &selecting = std::nullopt) {
        emit c.container.navigation().showHistory(selecting);
        return qobject_cast<QQuickWindow *>(windows.window(WindowKind::history));
    }
    // The window's own models.
    template <typename Model> Model *model() {
        QWindow *window = windows.window(WindowKind::history);
        return window ? window->findChild<Model *>() : nullptr;
    }
    tessa::ui::HistoryViewModel *list() { return model<tessa::ui::HistoryViewModel>(); }
    tessa::ui::HistoryContainerModel *sheets() { return model<tessa::ui::HistoryContainerModel>(); }
    template <typename T = QQuickItem> T *find(const QString &name) {
        QWindow *window = windows.window(WindowKind::history);
        return window ? window->findChild<T *>(name) : nullptr;
    }
    // A toolbar button (the detail pane has buttons of the same names).
    QQuickItem *tool(const QString &name) {
        QQuickItem *toolbar = find("toolbar");
        return toolbar ? toolbar->findChild<QQuickItem *>(name) : nullptr;
    }
    static void click(QQuickItem *item) { QMetaObject::invokeMethod(item, "clicked"); }
    QQuickItem *searchInput() { return find<QQuickItem>("searchField")->property("input").value<QQuickItem *>(); }
    // Gives the keys, once the detail's actions show, to the control named
    // `name` (the search field's input for "searchField"), or to the
    // window's content for none.
    void focusControl(QQuickWindow *window, const char *name) {
        ASSERT_TRUE(tessa::test::waitUntil([&] { return find("copyLinkButton") != nullptr; }));
        QQuickItem *target = !name                                  ? window->contentItem()
                             : QLatin1String(name) == "searchField" ? searchInput()
                                                                    : find(name);
        ASSERT_NE(target, nullptr);
        target->forceActiveFocus(Qt::TabFocusReason);
    }
    // Types the search text into the field and lets the search run; Return
    // then gives the keys to the list.
    void searchByKeys(QQuickWindow *window, const QString &text) {
        searchInput()->forceActiveFocus(Qt::TabFocusReason);
        for (const QChar ch : text) QTest::keyClick(window, ch.toLatin1());
        clock.advance(tessa::ui::HistoryViewModel::searchInterval);
        QTest::keyClick(window, Qt::Key_Return);
    }
    // Makes a link as the user does: Ctrl+N, the destination typed into the
    // sheet's first field, Return until the request goes; then the sheet
    // fades.
    void createByKeys(QQuickWindow *window, const QString &destination) {
        const qsizetype before = c.links->requests.size();
        QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
        ASSERT_TRUE(tessa::test::waitUntil([&] {
            QQuickItem *form = find("createLinkForm");
            return form && window->activeFocusItem() && form->isAncestorOf(window->activeFocusItem());
        }));
        for (const QChar ch : destination) QTest::keyClick(window, ch.toLatin1());
        for (int i = 0; i < 4 && c.links->requests.size() == before; ++i) {
            QTest::keyClick(window, Qt::Key_Return);
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(c.links->requests.size(), before + 1);
        ASSERT_TRUE(
            tessa::test::waitUntil([&] { return !find<QObject>("createSheet")->property("visible").toBool(); }));
    }
    QString detailDestination() {
        QQuickItem *text = find<QQuickItem>("destination");
        return text ? text->property("text").toString() : QString();
    }

    tessa::test::MessageTrap trap;
    tessa::test::TestContainer c;
    tessa::FakeClock clock;
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    WindowManager windows{{c.container, {}}};
};

TEST_F(HistoryWindow, OpensCentredWithinItsBoundsOnceAndOnTheLinkAskedFor) {
    QQuickWindow *window = open();
    ASSERT_NE(window, nullptr);
    // Its size where the screen has room for it (see the window manager's
    // tests for smaller screens), once shown with its frame.
    ASSERT_TRUE(tessa::test::waitUntil([&] { return window->isExposed(); }));
    const QRect screen = window->screen()->availableGeometry();
    const QSize room = screen.size().shrunkBy(window->frameMargins());
    EXPECT_EQ(window->size(), QSize(1030, 745).boundedTo(room));
    EXPECT_EQ(window->minimumSize(), QSize(773, 492));
    EXPECT_EQ(window->maximumSize(), QSize(1369, 990).boundedTo(room));
    // Centred on its screen, give or take the frame.
    const int frame = 1 + std::max(window->frameMargins().left(), window->frameMargins().top());
    EXPECT_LE(std::abs(window->x() - (screen.x() + (screen.width() - window->width()) / 2)), frame)
        << window->x() << " on " << screen.width();
    EXPECT_LE(std::abs(window->y() - (screen.y() + (screen.height() - window->height()) / 2)), frame)
        << window->y() << " on " << screen.height();
    EXPECT_EQ(window->title(), localized("history.title"));
    // Wide enough for both columns: the newest link fills the detail pane.
    EXPECT_TRUE(tessa::test::waitUntil([&] { return list()->selectedLink() == plain; }));

    // Asked for a link, the same window shows it selected, also after the
    // opening step (which selects the newest link only when none is).
    window->close();
    EXPECT_EQ(open(tagged), window);
    EXPECT_EQ(list()->selectedLink(), tagged);
    QTest::qWait(50);
    EXPECT_EQ(list()->selectedLink(), tagged);
    open(deletable);
    EXPECT_EQ(list()->selectedLink(), deletable);
}

TEST_F(HistoryWindow, TheDetailPaneFollowsTheSelectedLink) {
    open(tagged);
    auto destination = [&] {
        QQuickItem *text = find<QQuickItem>("destination");
        return text ? text->property("text").toString() : QString();
    };
    EXPECT_TRUE(tessa::test::waitUntil([&] { return destination() == "example.com/tagged"; }))
        << destination().toStdString();
    list()->setSelectedLink(deletable);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return destination() == "example.com/deletable"; }))
        << destination().toStdString();
}

TEST_F(HistoryWindow, ReopeningShowsTheWholeHistoryWithAnEmptySearchField) {
    QQuickWindow *window = open();
    ASSERT_NE(window, nullptr);
    QQuickItem *input = searchInput();
    input->forceActiveFocus();
    for (const char key : {'e', 'd', 'i', 't'}) QTest::keyClick(window, key);
    EXPECT_EQ(list()->searchQuery(), "edit");
    // Return leaves the field and keeps the text; so does Escape.
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_FALSE(input->hasActiveFocus());
    EXPECT_EQ(input->property("text").toString(), "edit");
    input->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(input->hasActiveFocus());
    EXPECT_EQ(list()->searchQuery(), "edit");

    // Escape outside the field first ends the search, then closes the window.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(list()->searchQuery(), "");
    EXPECT_TRUE(window->isVisible());
    list()->setSearchQuery("edit");
    QTest::keyClick(window, Qt::Key_Escape);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());

    // Reopened after a search, it shows the whole history and an empty field.
    open();
    input->forceActiveFocus();
    for (const char key : {'e', 'd', 'i', 't'}) QTest::keyClick(window, key);
    list()->toggleFilterTag(home);
    window->close();
    EXPECT_EQ(input->property("text").toString(), "edit");
    open();
    EXPECT_EQ(list()->searchQuery(), "");
    EXPECT_TRUE(list()->filterTags().isEmpty());
    EXPECT_EQ(input->property("text").toString(), "") << "the field does not keep the old text";
}

TEST_F(HistoryWindow, TheTagMenuTogglesTagsByPositionAndShowsTheirChecks) {
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(tessa::test::waitUntil([&] { return list()->allTags().size() == 2; }));
    click(find("tagFilterButton"));
    QObject *menu = find<QObject>("tagMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->property("visible").toBool());
    // The items are made anew with each change of the tags' checks.
    const auto items = [menu] {
        QList<QQuickItem *> items;
        for (int i = 0; i < menu->property("count").toInt(); ++i) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
            if (item && item->objectName() == "tagMenuItem") items << item;
        }
        return items;
    };
    const auto checks = [&] {
        QList<bool> checks;
        for (QQuickItem *item : items()) checks << item->property("checked").toBool();
        return checks;
    };
    const auto choose = [&](int index) { QMetaObject::invokeMethod(items().at(index), "triggered"); };
    ASSERT_EQ(items().size(), 2);
    EXPECT_EQ(items()[0]->property("text").toString(), "work");
    EXPECT_EQ(checks(), (QList<bool>{false, false}));

    // The tag without an id and the one with it are told apart.
    choose(0);
    EXPECT_EQ(list()->filterTags(), QList<Tag>{work});
    EXPECT_EQ(checks(), (QList<bool>{true, false}));
    choose(1);
    choose(0);
    EXPECT_EQ(list()->filterTags(), QList<Tag>{home});
    EXPECT_EQ(checks(), (QList<bool>{false, true}));

    // Tags arriving later keep the checks.
    const Tag later(QString("t-later"), "later");
    c.links->setTags({later, work, home});
    ASSERT_TRUE(tessa::test::waitUntil([&] { return items().size() == 3; }));
    EXPECT_EQ(checks(), (QList<bool>{false, false, true}));
}

TEST_F(HistoryWindow, LinkCommandsAreEnabledByTheSelectionAndItsDomain) {
    ASSERT_NE(open(), nullptr);
    struct Case {
        std::optional<ShortLink> selection;
        bool edit, remove;
    };
    const Case cases[] = {{std::nullopt, false, false},
                          {plain, false, false},
                          {tagged, true, false},
                          {editable, true, true},
                          {deletable, false, true}};
    for (const Case &test : cases) {
        list()->setSelectedLink(test.selection);
        const QString what = test.selection ? test.selection->id() : "no selection";
        EXPECT_EQ(tool("editButton")->isEnabled(), test.edit) << what.toStdString();
        EXPECT_EQ(tool("deleteButton")->isEnabled(), test.remove) << what.toStdString();
        // Nothing to open or copy without a selection.
        EXPECT_EQ(tool("openButton")->isEnabled(), test.selection.has_value()) << what.toStdString();
        EXPECT_EQ(tool("copyButton")->isEnabled(), test.selection.has_value()) << what.toStdString();
    }

    // A screen reader's Press on a greyed command does nothing, as a click
    // does not: no confirmation for a link the service cannot delete.
    list()->setSelectedLink(plain);
    QObject *confirmation = find<QObject>("deleteConfirmation");
    ASSERT_NE(confirmation, nullptr);
    {
        tessa::test::AssistiveTools tools;
        for (const char *name : {"deleteButton", "editButton"})
            ASSERT_TRUE(tessa::test::AssistiveTools::act(tool(name), QAccessibleActionInterface::pressAction()))
                << name;
    }
    QTest::qWait(100);
    EXPECT_FALSE(confirmation->property("visible").toBool());
    EXPECT_FALSE(sheets()->isEditingLink());
    // The detail shown for that selection is told when it comes, not here.
    tessa::test::waitUntil([&] { return analytics->events.contains("view_link_details"); },
                           std::chrono::milliseconds(1000));
    analytics->events.clear();

    // Without a selection, copy and open (disabled, but reached from code)
    // only record their use.
    list()->setSelectedLink(std::nullopt);
    click(tool("copyButton"));
    click(tool("openButton"));
    EXPECT_FALSE(c.clipboard.text().has_value());
    EXPECT_EQ(analytics->events, (QStringList{"copy_short_link", "open_link_in_browser"}));
    QQuickItem *check = tool("copyCheckmark");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->opacity(), 0) << "nothing copied, nothing confirmed";

    // With one, copy (also Ctrl+C outside the search field) takes its short link.
    list()->setSelectedLink(tagged);
    QQuickWindow *window = qobject_cast<QQuickWindow *>(windows.window(WindowKind::history));
    find("historyScreen")->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(c.clipboard.text().value_or(QString()), "https://short.test/tagged");
    // ...and shows its check mark for a second.
    EXPECT_TRUE(tessa::test::waitUntil([&] { return check->opacity() == 1; }));
    clock.advance(tessa::ui::HistoryActions::copyConfirmationDuration);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return check->opacity() == 0; }));

    // Edit opens the edit sheet on it; the search and the tags wait meanwhile.
    click(tool("editButton"));
    EXPECT_EQ(sheets()->editingLink(), tagged);
    EXPECT_FALSE(find("searchField")->isEnabled());
    EXPECT_FALSE(find("tagFilterButton")->isEnabled());
    sheets()->closeEditSheet();
    EXPECT_TRUE(find("searchField")->isEnabled());
    // Once it has faded: until then it holds the keys.
    ASSERT_TRUE(tessa::test::waitUntil([&] { return !find<QObject>("editSheet")->property("visible").toBool(); }));

    // Ctrl+N opens the create sheet.
    QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(sheets()->isShowingCreateLinkSheet());
    EXPECT_FALSE(find("searchField")->isEnabled());
}

// At the smallest width the toolbar's controls sit side by side, and the
// detail pane scrolls its last card clear of the floating actions.
TEST_F(HistoryWindow, AtItsSmallestWidthNothingOverlaps) {
    QQuickWindow *window = open(editable);
    ASSERT_NE(window, nullptr);
    window->resize(window->minimumSize());
    ASSERT_EQ(window->width(), 773);
    QTest::qWait(50);
    auto box = [&](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    const QRectF search = box(find("searchField"));
    const QRectF tags = box(tool("tagFilterButton"));
    const QRectF open = box(tool("openButton"));
    EXPECT_LE(search.right(), tags.left());
    EXPECT_LT(tags.right(), open.left());
    EXPECT_GE(search.width(), 120);
    EXPECT_LE(box(tool("newLinkButton")).right(), 773);

    // Fitted to a screen at 200 % (640 logical pixels wide), the link
    // commands take a row of their own rather than run over the search.
    window->setMinimumWidth(638);
    window->resize(638, window->height());
    QTest::qWait(50);
    const QStringList names{"tagFilterButton", "openButton",   "editButton",   "copyButton",
                            "qrCodeButton",    "deleteButton", "newLinkButton"};
    QList<QRectF> boxes{box(find("searchField"))};
    for (const QString &name : names) boxes.append(box(tool(name)));
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        EXPECT_GE(boxes[i].left(), 0) << i;
        EXPECT_LE(boxes[i].right(), 638) << i;
        for (qsizetype j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(boxes[i].intersects(boxes[j])) << "toolbar items " << i << " and " << j << " overlap";
    }
    EXPECT_GE(boxes.first().width(), 120);
    EXPECT_LE(box(tool("newLinkButton")).bottom(), find("toolbar")->height());
    window->resize(773, window->height());

    QQuickItem *scroll = find("detailScroll");
    QQuickItem *footer = find("actionsFooter");
    QQuickItem *content = nullptr;
    ASSERT_TRUE(tessa::test::waitUntil([&] { return footer && footer->height() > 0; }));
    for (QQuickItem *child : scroll->property("contentItem").value<QQuickItem *>()->childItems())
        if (child->height() > 0) content = child;
    ASSERT_NE(content, nullptr);
    // Scrolled to the end, the content's bottom ends above the footer.
    const qreal contentHeight = scroll->property("contentHeight").toReal();
    const qreal scrolledBottom = content->y() + content->height() - std::max(0.0, contentHeight - scroll->height());
    EXPECT_LE(scrolledBottom, footer->y()) << "the last card ends under the floating actions";
}

TEST_F(HistoryWindow, TheOpenButtonNamesTheDefaultBrowserOnceKnown) {
    auto browser = std::make_shared<tessa::platform::MemoryDefaultBrowser>();
    tessa::URLOpener::setDefaultBrowser(browser);
    const auto uninstall = qScopeGuard([] { tessa::URLOpener::setDefaultBrowser(nullptr); });
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(
        tool("openButton")->property("text").toString(),
        tessa::localizedFormat("link-open-in-browser.label", {localized("link-open-in-browser.browser-fallback")}));
    browser->answer(QStringLiteral("Firefox"));
    EXPECT_EQ(tool("openButton")->property("text").toString(),
              tessa::localizedFormat("link-open-in-browser.label", {"Firefox"}));
}

TEST_F(HistoryWindow, DeletingAsksFirstAndCancellingChangesNothing) {
    QQuickWindow *window = open(deletable);
    ASSERT_NE(window, nullptr);
    // The opening shows the link's detail once.
    ASSERT_TRUE(tessa::test::waitUntil([&] { return analytics->events.contains("view_link_details"); }));
    QTest::qWait(50);
    EXPECT_EQ(std::exchange(analytics->events, {}), QStringList{"view_link_details"});
    QObject *confirmation = find<QObject>("deleteConfirmation");
    ASSERT_NE(confirmation, nullptr);
    click(tool("deleteButton"));
    EXPECT_TRUE(tessa::test::waitUntil([&] { return confirmation->property("opened").toBool(); }));
    click(confirmation->findChild<QQuickItem *>("cancelButton"));
    EXPECT_TRUE(tessa::test::waitUntil([&] { return !confirmation->property("visible").toBool(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.links->deleted.isEmpty());
    EXPECT_TRUE(analytics->events.isEmpty());
    EXPECT_EQ(list()->selectedLink(), deletable);

    // Cancel is the default: Return deletes nothing until the focus is on
    // Delete.
    click(tool("deleteButton"));
    EXPECT_TRUE(tessa::test::waitUntil([&] { return confirmation->property("opened").toBool(); }));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return !confirmation->property("visible").toBool(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.links->deleted.isEmpty());
    click(tool("deleteButton"));
    EXPECT_TRUE(tessa::test::waitUntil([&] { return confirmation->property("opened").toBool(); }));
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(window->activeFocusItem(), confirmation->findChild<QQuickItem *>("confirmButton"));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return !c.links->deleted.isEmpty(); }));
    EXPECT_EQ(c.links->deleted, QList<ShortLink>{deletable});
    EXPECT_TRUE(tessa::test::waitUntil([&] { return list()->selectedLink() == editable; }))
        << "the last link deleted, the one above takes the selection";
    // Its detail shows then.
    EXPECT_EQ(analytics->events, (QStringList{"delete_link", "view_link_details"}));
}

// The toolbar and the detail pane delete through one model: a link is
// deleted once, and a deletion that ends leaves another link's selection.
TEST_F(HistoryWindow, ALinkIsDeletedOnceAndItsEndClearsOnlyItsOwnSelection) {
    c.links->holdDeletions = true;
    ASSERT_NE(open(deletable), nullptr);
    QQuickItem *paneDelete = nullptr;
    ASSERT_TRUE(tessa::test::waitUntil([&] {
        paneDelete = find("deleteLinkButton");
        return paneDelete && paneDelete->isVisible();
    }));
    QObject *paneConfirmation = find<QObject>("deleteLinkConfirmation");
    QObject *toolbarConfirmation = find<QObject>("deleteConfirmation");
    ASSERT_TRUE(paneConfirmation && toolbarConfirmation);

    click(paneDelete);
    ASSERT_TRUE(tessa::test::waitUntil([&] { return paneConfirmation->property("opened").toBool(); }));
    click(paneConfirmation->findChild<QQuickItem *>("confirmButton"));
    ASSERT_TRUE(tessa::test::waitUntil([&] { return !paneConfirmation->property("visible").toBool(); }));
    EXPECT_EQ(c.links->deleted, QList<ShortLink>{deletable});

    click(tool("deleteButton"));
    ASSERT_TRUE(tessa::test::waitUntil([&] { return toolbarConfirmation->property("opened").toBool(); }));
    click(toolbarConfirmation->findChild<QQuickItem *>("confirmButton"));
    ASSERT_TRUE(tessa::test::waitUntil([&] { return !toolbarConfirmation->property("visible").toBool(); }));
    EXPECT_EQ(c.links->deleted, QList<ShortLink>{deletable}) << "its deletion runs already";

    list()->setSelectedLink(editable);
    c.links->finishDeletions.send();
    QCoreApplication::processEvents();
    EXPECT_EQ(list()->selectedLink(), editable);
}

TEST_F(HistoryWindow, TheEditSheetHoldsTheFormWhichClosesItOnceSaved) {
    QQuickWindow *window = open(editable);
    ASSERT_NE(window, nullptr);
    click(tool("editButton"));
    ASSERT_TRUE(tessa::test::waitUntil([&] { return find("editLinkForm") != nullptr; }));
    QQuickItem *form = find("editLinkForm");
    QObject *model = form->property("model").value<QObject *>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->property("destinationURL").toString(), "https://example.com/editable");
    EXPECT_TRUE(analytics->events.contains("view_edit_link_form"));

    // The stand-in repository cannot update: the sheet stays with the error.
    model->setProperty("destinationURL", "https://example.com/changed");
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return !form->property("error").toString().isEmpty(); }));
    EXPECT_TRUE(sheets()->isEditingLink());

    // Nothing left to save: the form hands the link back and the sheet closes.
    model->setProperty("destinationURL", "https://example.com/editable");
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return !sheets()->isEditingLink(); }));
}

// Tab and Backtab go round the Edit sheet's controls and never reach the
// toolbar behind it.
TEST_F(HistoryWindow, TabInTheEditSheetNeverLeavesIt) {
    QQuickWindow *window = open(editable);
    ASSERT_NE(window, nullptr);
    click(tool("editButton"));
    ASSERT_TRUE(tessa::test::waitUntil([&] { return find("editLinkForm") != nullptr; }));
    QQuickItem *form = find("editLinkForm");
    ASSERT_TRUE(tessa::test::waitUntil([&] { return window->activeFocusItem() != nullptr; }));
    const auto inForm = [&] {
        for (QQuickItem *i = window->activeFocusItem(); i; i = i->parentItem())
            if (i == form) return true;
        return false;
    };
    EXPECT_TRUE(inForm());
    for (const Qt::Key k : {Qt::Key_Tab, Qt::Key_Backtab}) {
        for (int i = 0; i < 16; ++i) {
            QTest::keyClick(window, k);
            QQuickItem *focused = window->activeFocusItem();
            EXPECT_TRUE(inForm()) << i << " " << (focused ? focused->objectName().toStdString() : "nothing");
        }
    }
    EXPECT_TRUE(sheets()->isEditingLink());
    EXPECT_EQ(find<QObject>("qrCodePopup")->property("visible").toBool(), false);
}

// In the Edit sheet every tag's removal is reached by keys: Left from the
// start of the field and from chip to chip, Right, Tab and Backtab back;
// each is named for its tag and shows its ring. Return, Space, Delete and
// Backspace remove it, and the keys go on to the chip now in its place (the
// one before after the last), named by its tag, where the same key again
// removes nothing and Tab reaches its removal; to the field after the only
// one.
TEST_F(HistoryWindow, EveryTagIsRemovedByKeysInTheEditSheet) {
    const ShortLink labelled = link("labelled", DomainFeatures::tags,
                                    {Tag(std::nullopt, "alpha"), Tag(std::nullopt, "beta"), Tag(std::nullopt, "gamma"),
                                     Tag(std::nullopt, "delta")});
    c.links->setList(ShortLinkList({ShortLinkList::Section("day", created, {labelled})}));
    QQuickWindow *window = open(labelled);
    ASSERT_NE(window, nullptr);
    click(tool("editButton"));
    ASSERT_TRUE(tessa::test::waitUntil([&] { return find("editLinkForm") != nullptr; }));
    QQuickItem *form = find("editLinkForm");
    QObject *model = form->property("model").value<QObject *>();
    auto *input = form->findChild<QQuickItem *>("tagsField")->property("input").value<QQuickItem *>();
    ASSERT_NE(input, nullptr);
    // Tags only: the field has the keys.
    ASSERT_TRUE(tessa::test::waitUntil([&] { return input->hasActiveFocus(); }));

    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(window, k, modifiers); };
    const auto tags = [&] { return model->property("tags").toStringList(); };
    const auto removal = [](const char *tag) { return localized("create-link.tags.remove").arg(tag); };
    // What has the keys, as a screen reader names it; "field" for the input.
    const auto holder = [&]() -> QString {
        QQuickItem *focused = window->activeFocusItem();
        if (!focused) return "nothing";
        if (focused == input) return "field";
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focused);
        return accessible ? accessible->text(QAccessible::Name) : "unnamed";
    };
    const auto ringShows = [&] {
        QQuickItem *ring = window->activeFocusItem()->findChild<QQuickItem *>("focusRing");
        return ring && ring->isVisible() && ring->width() > 0;
    };

    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(holder(), removal("delta"));
    key(Qt::Key_Tab);
    EXPECT_EQ(holder(), "field");
    key(Qt::Key_Left);
    EXPECT_EQ(holder(), removal("delta"));
    EXPECT_TRUE(ringShows());
    if (const QString gallery = tessa::test::ScreenHarness::galleryDir(); !gallery.isEmpty()) {
        // Faded in whole, not half over the window.
        ASSERT_TRUE(tessa::test::waitUntil([&] { return find<QObject>("editSheet")->property("opened").toBool(); }));
        window->grabWindow().save(gallery + "/history-edit-sheet-tag-focused-light.png");
    }
    key(Qt::Key_Left);
    EXPECT_EQ(holder(), removal("gamma"));
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_EQ(holder(), removal("alpha"));
    key(Qt::Key_Left);
    EXPECT_EQ(holder(), removal("alpha"));
    key(Qt::Key_Right);
    EXPECT_EQ(holder(), removal("beta"));
    EXPECT_TRUE(ringShows());

    key(Qt::Key_Return);
    EXPECT_EQ(tags(), (QStringList{"alpha", "gamma", "delta"}));
    EXPECT_EQ(holder(), "gamma");
    EXPECT_TRUE(ringShows());
    key(Qt::Key_Return);
    EXPECT_EQ(tags(), (QStringList{"alpha", "gamma", "delta"}));
    key(Qt::Key_Tab);
    EXPECT_EQ(holder(), removal("gamma"));
    key(Qt::Key_Space);
    EXPECT_EQ(tags(), (QStringList{"alpha", "delta"}));
    EXPECT_EQ(holder(), "delta");
    key(Qt::Key_Space);
    key(Qt::Key_Right);
    EXPECT_EQ(holder(), "field");
    key(Qt::Key_Left);
    EXPECT_EQ(holder(), removal("delta"));
    key(Qt::Key_Delete);
    EXPECT_EQ(tags(), QStringList{"alpha"});
    EXPECT_EQ(holder(), "alpha");
    key(Qt::Key_Delete);
    key(Qt::Key_Tab);
    EXPECT_EQ(holder(), removal("alpha"));
    key(Qt::Key_Backspace);
    EXPECT_TRUE(tags().isEmpty());
    EXPECT_EQ(holder(), "field");
    EXPECT_TRUE(sheets()->isEditingLink());
}

// The Edit sheet holds the whole window out of reach and dims it all, in a
// narrow window too: the toolbar's controls and the detail column's bar as
// the detail's actions, each told to assistive tools as not enabled;
// closed, they are back.
TEST_F(HistoryWindow, TheEditSheetDimsTheToolbarItHoldsOutOfReach) {
    tessa::test::AssistiveTools tools;
    QQuickWindow *window = open(editable);
    ASSERT_NE(window, nullptr);
    window->setMinimumWidth(576);
    window->resize(576, window->height());
    ASSERT_TRUE(tessa::test::waitUntil([&] { return find("historyScreen")->width() == 576; }));
    // The toolbar's, and the detail column's bar above the link.
    const QStringList controls = {"searchField",  "tagFilterButton", "openButton", "copyButton", "qrCodeButton",
                                  "deleteButton", "newLinkButton",   "backItem",   "editItem"};
    const auto dimmed = [&](const QString &name) {
        QQuickItem *control = tool(name) ? tool(name) : find(name);
        qreal opacity = 1;
        for (QQuickItem *i = control; i; i = i->parentItem()) opacity *= i->opacity();
        // The search field is told through its input.
        QAccessibleInterface *told = tessa::test::AssistiveTools::read(
            name == "searchField" ? control->property("input").value<QQuickItem *>() : control);
        return !control->isEnabled() && opacity <= 0.5 && told && told->state().disabled;
    };
    for (const QString &name : controls) {
        ASSERT_NE(tool(name) ? tool(name) : find(name), nullptr) << name.toStdString();
        EXPECT_TRUE(tessa::test::waitUntil([&] { return !dimmed(name); })) << name.toStdString();
    }
    click(tool("editButton"));
    ASSERT_TRUE(tessa::test::waitUntil([&] { return find("editLinkForm") != nullptr; }));
    for (const QString &name : controls)
        EXPECT_TRUE(tessa::test::waitUntil([&] { return dimmed(name); })) << name.toStdString();
    if (const QString gallery = tessa::test::ScreenHarness::galleryDir(); !gallery.isEmpty())
        window->grabWindow().save(gallery + "/history-edit-sheet-narrow-light.png");
    sheets()->closeEditSheet();
    for (const QString &name : controls)
        EXPECT_TRUE(tessa::test::waitUntil([&] { return !dimmed(name); })) << name.toStdString();
}

TEST_F(HistoryWindow, TheQrButtonShowsTheSelectionsCode) {
    QQuickWindow *window = open(tagged);
    ASSERT_NE(window, nullptr);
    find("historyScreen")->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_I, Qt::ControlModifier);
    QQuickItem *sheet = nullptr;
    ASSERT_TRUE(tessa::test::waitUntil([&] {
        // The window's own, not the one of the detail pane's QR button.
        QObject *popup = find<QObject>("qrCodePopup");
        sheet = popup ? popup->findChild<QQuickItem *>("qrCodeSheet") : nullptr;
        return sheet && sheet->isVisible();
    }));
    EXPECT_EQ(analytics->events.count("view_qr_code"), 1);
    // The sheet's Ctrl+C copies the image, not the address.
    QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(c.clipboard.data("image/png").has_value());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return !find("qrCodeSheet") || !find("qrCodeSheet")->isVisible(); }));
    EXPECT_NE(windows.window(WindowKind::history), nullptr);
}

TEST_F(HistoryWindow, EveryToolbarControlIsNamedAndReachedByTab) {
    QQuickWindow *window = open(editable);
    ASSERT_NE(window, nullptr);
    searchInput()->forceActiveFocus();
    QStringList names;
    for (int i = 0; i < 12; ++i) {
        QQuickItem *focused = window->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focused);
        ASSERT_NE(accessible, nullptr) << focused->metaObject()->className() << " "
                                       << focused->objectName().toStdString();
        const QString name = accessible->text(QAccessible::Name);
        if (names.contains(name)) break;
        names << name;
        QTest::keyClick(window, Qt::Key_Tab);
    }
    for (const QString &expected :
         {localized("history.search.placeholder"), localized("history.tag-filter.label"), localized("link-edit"),
          localized("button.copy"), localized("button.delete"), localized("create-link.cta")})
        EXPECT_TRUE(names.contains(expected)) << expected.toStdString() << " in " << names.join(", ").toStdString();
}

// The list by keyboard: a stop of Tab, where Up, Down, Page Up, Page Down,
// Home and End move the selection; Escape in the search field gives it the
// keys back, also after a control of the detail pane had them last.
TEST_F(HistoryWindow, TheListIsAStopOfTabWhoseKeysMoveTheSelection) {
    QQuickWindow *window = open(plain);
    ASSERT_NE(window, nullptr);
    QQuickItem *rows = find("linkList");
    ASSERT_NE(rows, nullptr);
    searchInput()->forceActiveFocus(Qt::TabFocusReason);
    for (int i = 0; i < 20 && !rows->hasActiveFocus(); ++i) QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_TRUE(rows->hasActiveFocus()) << "Tab never reaches the list";

    struct Step {
        Qt::Key key;
        ShortLink selected;
    };
    const QList<Step> steps{{Qt::Key_End, deletable},      {Qt::Key_Home, plain},  {Qt::Key_Down, tagged},
                            {Qt::Key_PageDown, deletable}, {Qt::Key_Up, editable}, {Qt::Key_PageUp, plain}};
    for (const Step &step : steps) {
        QTest::keyClick(window, step.key);
        EXPECT_EQ(list()->selectedLink(), step.selected) << QKeySequence(step.key).toString().toStdString();
    }

    QQuickItem *paneButton = nullptr;
    ASSERT_TRUE(tessa::test::waitUntil([&] {
        paneButton = find("copyLinkButton");
        return paneButton && paneButton->isVisible();
    }));
    paneButton->forceActiveFocus(Qt::TabFocusReason);
    searchInput()->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(rows->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(list()->selectedLink(), tagged);
}

// After a deletion by keys the controls that acted on the link have nothing
// to act on: the list has the keys, on the row now in the deleted one's
// place (the one above where it was the last), shown in the detail; Up and
// Down go on from there, not from the top.
TEST_F(HistoryWindow, AfterADeletionTheRowInItsPlaceIsSelectedAndHasTheKeys) {
    c.links->keepsHistory = true;
    struct Case {
        const char *name;
        QList<Qt::Key> reach;  // from Home
        ShortLink selected;
        Qt::Key then;
        ShortLink after;
    };
    const ShortLink another = link("another", DomainFeatures::linkDeletion);
    const Case cases[] = {
        {"a middle row: the one below", {Qt::Key_Down, Qt::Key_Down}, deletable, Qt::Key_Up, tagged},
        {"the last row: the one above", {Qt::Key_End}, deletable, Qt::Key_Up, editable},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        c.links->setList(
            ShortLinkList({ShortLinkList::Section("day", created, {plain, tagged, editable, deletable, another})}));
        QQuickWindow *window = open(plain);
        ASSERT_NE(window, nullptr);
        QQuickItem *rows = find("linkList");
        ASSERT_TRUE(tessa::test::waitUntil([&] { return rows->property("count").toInt() == 5; }));
        rows->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Home);
        for (const Qt::Key k : test.reach) QTest::keyClick(window, k);
        const ShortLink doomed = *list()->selectedLink();
        QTest::keyClick(window, Qt::Key_Delete);
        QObject *confirmation = find<QObject>("deleteConfirmation");
        ASSERT_TRUE(tessa::test::waitUntil([&] { return confirmation->property("opened").toBool(); }));
        QTest::keyClick(window, Qt::Key_Tab);
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(tessa::test::waitUntil([&] { return c.links->deleted.contains(doomed); }));
        ASSERT_TRUE(tessa::test::waitUntil([&] { return rows->property("count").toInt() == 4; }));

        EXPECT_TRUE(rows->hasActiveFocus())
            << (window->activeFocusItem() ? window->activeFocusItem()->metaObject()->className() : "nothing");
        EXPECT_EQ(list()->selectedLink(), test.selected);
        EXPECT_EQ(list()->selectedRow(), list()->links()->rowOf(test.selected));
        EXPECT_TRUE(tessa::test::waitUntil([&] {
            QQuickItem *text = find<QQuickItem>("destination");
            return text && text->property("text").toString() == "example.com/" + test.selected.id();
        })) << "the detail shows it";
        QTest::keyClick(window, test.then);
        EXPECT_EQ(list()->selectedLink(), test.after);
        window->close();
    }
}

// The rows a search hid come back one below the other when it ends, each
// as high as its line of tags, none over the next.
TEST_F(HistoryWindow, RowsBackFromASearchLieOneBelowTheOther) {
    c.links->keepsHistory = true;
    QList<ShortLink> links;
    for (const char *id : {"one", "two", "three", "four", "five"})
        links << link(id, DomainFeatures::tags, {work, home});
    c.links->setList(ShortLinkList({ShortLinkList::Section("day", created, links)}));
    QQuickWindow *window = open();
    ASSERT_NE(window, nullptr);
    QQuickItem *rows = find("linkList");
    ASSERT_TRUE(tessa::test::waitUntil([&] { return rows->property("count").toInt() == 5; }));
    searchByKeys(window, "three");
    ASSERT_TRUE(tessa::test::waitUntil([&] { return rows->property("count").toInt() == 1; }));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(tessa::test::waitUntil([&] { return rows->property("count").toInt() == 5; }));

    // The first row that reaches into the next one, or nothing.
    const auto overlap = [&]() -> std::string {
        QMap<int, QRectF> cells;
        auto *content = rows->property("contentItem").value<QQuickItem *>();
        for (QQuickItem *row : content->childItems()) {
            if (!row->isVisible()) continue;
            for (QQuickItem *cell : row->childItems())
                if (cell->objectName() == QLatin1String("linkRow"))
                    cells.insert(row->property("index").toInt(),
                                 cell->mapRectToItem(rows, QRectF(0, 0, cell->width(), cell->height())));
        }
        if (cells.size() != 5) return "only " + std::to_string(cells.size()) + " rows show";
        for (int i = 0; i + 1 < 5; ++i)
            if (cells[i + 1].top() < cells[i].bottom())
                return "row " + std::to_string(i) + " ends at " + std::to_string(cells[i].bottom()) + ", row " +
                       std::to_string(i + 1) + " starts at " + std::to_string(cells[i + 1].top());
        return {};
    };
    EXPECT_TRUE(tessa::test::waitUntil([&] { return overlap().empty(); })) << overlap();
}

// A link made in the window's sheet is selected, in the list (which has the
// keys back) and in the detail, also under a search that lists it.
TEST_F(HistoryWindow, ALinkMadeInTheWindowIsSelectedAndShown) {
    c.links->keepsHistory = true;
    c.links->respond = [](const tessa::CreateLinkRequest &request) {
        return tessa::test::createdLink("https://short.test/new", request);
    };
    struct Case {
        const char *name;
        QString query;
        QString afterDown;  // the short address Down selects next
    };
    const Case cases[] = {{"no search", "", "https://short.test/plain"},
                          {"a search that lists it", "new", "https://short.test/new"}};
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        c.links->setList(ShortLinkList({ShortLinkList::Section("day", created, {plain, tagged, editable, deletable})}));
        QQuickWindow *window = open(tagged);
        ASSERT_NE(window, nullptr);
        QQuickItem *rows = find("linkList");
        ASSERT_TRUE(tessa::test::waitUntil([&] { return detailDestination() == "example.com/tagged"; }));
        if (!test.query.isEmpty()) searchByKeys(window, test.query);
        createByKeys(window, "https://example.com/new");

        EXPECT_TRUE(tessa::test::waitUntil([&] { return list()->selectedRow() == 0; }));
        ASSERT_TRUE(list()->selectedLink());
        EXPECT_EQ(list()->selectedLink()->shortURL(), QUrl("https://short.test/new"));
        EXPECT_TRUE(tessa::test::waitUntil([&] { return detailDestination() == "example.com/new"; }))
            << detailDestination().toStdString();
        EXPECT_TRUE(tessa::test::waitUntil([&] { return rows->hasActiveFocus(); }))
            << (window->activeFocusItem() ? qPrintable(window->activeFocusItem()->objectName()) : "nothing");
        QQuickItem *notice = find("newLinkHiddenNotice");
        EXPECT_FALSE(notice && notice->isVisible()) << "nothing is hidden";
        // The keys go on from the new link.
        QTest::keyClick(window, Qt::Key_Down);
        ASSERT_TRUE(list()->selectedLink());
        EXPECT_EQ(list()->selectedLink()->shortURL(), QUrl(test.afterDown));
        window->close();
    }
}

// A link made while the search hides it: a line above the rows says so,
// the selection stays on a row shown, and ending the search (Escape in the
// list, or the line's button reached by Backtab) selects the new link.
TEST_F(HistoryWindow, ANewLinkTheSearchHidesIsSaidSoUntilTheSearchEnds) {
    c.links->keepsHistory = true;
    c.links->respond = [](const tessa::CreateLinkRequest &request) {
        return tessa::test::createdLink("https://short.test/new", request);
    };
    struct Case {
        const char *name;
        QList<Qt::Key> keys;
    };
    const Case cases[] = {{"Escape in the list", {Qt::Key_Escape}},
                          {"the line's button", {Qt::Key_Backtab, Qt::Key_Space}}};
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        c.links->setList(ShortLinkList({ShortLinkList::Section("day", created, {plain, tagged, editable, deletable})}));
        QQuickWindow *window = open(tagged);
        ASSERT_NE(window, nullptr);
        QQuickItem *rows = find("linkList");
        QQuickItem *notice = find("newLinkHiddenNotice");
        ASSERT_TRUE(notice);
        searchByKeys(window, "tag");
        ASSERT_TRUE(tessa::test::waitUntil([&] { return rows->property("count").toInt() == 1; }));
        createByKeys(window, "https://example.com/new");

        EXPECT_TRUE(tessa::test::waitUntil([&] { return notice->isVisible(); }));
        EXPECT_EQ(find("newLinkHiddenText")->property("text").toString(), localized("history.new-link-hidden"));
        EXPECT_EQ(list()->selectedLink(), tagged);
        EXPECT_EQ(rows->property("count").toInt(), 1);
        EXPECT_TRUE(tessa::test::waitUntil([&] { return rows->hasActiveFocus(); }));
        // Below the line, not under it.
        EXPECT_GE(rows->mapToScene({0, 0}).y(), notice->mapToScene({0, notice->height()}).y());

        for (const Qt::Key k : test.keys) QTest::keyClick(window, k);
        EXPECT_EQ(list()->searchQuery(), "");
        EXPECT_FALSE(notice->isVisible());
        ASSERT_TRUE(list()->selectedLink());
        EXPECT_EQ(list()->selectedLink()->shortURL(), QUrl("https://short.test/new"));
        EXPECT_EQ(list()->selectedRow(), 0);
        EXPECT_TRUE(rows->hasActiveFocus());
        EXPECT_TRUE(tessa::test::waitUntil([&] { return detailDestination() == "example.com/new"; }));
        window->close();
    }
}

// Escape closes the window from every control that does not use it, and
// from no control at all; Ctrl+W from any.
TEST_F(HistoryWindow, EscapeAndCtrlWCloseTheWindow) {
    struct Case {
        const char *focused;  // null: no control
        QKeyCombination keys;
        bool closes;
    };
    const QList<Case> cases{
        {"deleteButton", QKeyCombination(Qt::Key_Escape), true},
        {"linkList", QKeyCombination(Qt::Key_Escape), true},
        {nullptr, QKeyCombination(Qt::Key_Escape), true},
        // The search field leaves the search with Escape.
        {"searchField", QKeyCombination(Qt::Key_Escape), false},
        {"searchField", QKeyCombination(Qt::ControlModifier, Qt::Key_W), true},
        {"linkList", QKeyCombination(Qt::ControlModifier, Qt::Key_W), true},
        {"copyLinkButton", QKeyCombination(Qt::ControlModifier, Qt::Key_W), true},
        {nullptr, QKeyCombination(Qt::ControlModifier, Qt::Key_W), true},
    };
    for (const Case &c : cases) {
        const std::string what =
            std::string(c.focused ? c.focused : "nothing") + " " + QKeySequence(c.keys).toString().toStdString();
        SCOPED_TRACE(what);
        QQuickWindow *window = open(editable);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(tessa::test::waitUntil([&] { return find("copyLinkButton") != nullptr; }));
        QQuickItem *target = !c.focused                                   ? window->contentItem()
                             : QLatin1String(c.focused) == "searchField"  ? searchInput()
                             : QLatin1String(c.focused) == "deleteButton" ? tool("deleteButton")
                                                                          : find(c.focused);
        ASSERT_NE(target, nullptr);
        target->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(target->hasActiveFocus());
        QTest::keyClick(window, c.keys.key(), c.keys.keyboardModifiers());
        EXPECT_EQ(window->isVisible(), !c.closes);
        window->close();
    }
}

// Without a tray the window may be the only one: Ctrl+Q quits from any
// control, the search field included, as it does from the panel.
TEST_F(HistoryWindow, CtrlQQuitsFromAnyControl) {
    QSignalSpy quit(&c.container.navigation(), &tessa::Navigation::quit);
    for (const char *focused : {"searchField", "linkList", "copyLinkButton", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(focused ? focused : "nothing");
        QQuickWindow *window = open(editable);
        ASSERT_NE(window, nullptr);
        ASSERT_NO_FATAL_FAILURE(focusControl(window, focused));
        const qsizetype before = quit.size();
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(quit.size(), before + 1);
        window->close();
    }
}

TEST_F(HistoryWindow, TheSettingsItemOpensTheSettingsWindow) {
    ASSERT_NE(open(), nullptr);
    QQuickItem *gear = find("settingsItem");
    ASSERT_NE(gear, nullptr);
    click(gear);
    QWindow *settings = windows.window(WindowKind::settings);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(windows.openWindows().last(), settings);
    EXPECT_EQ(analytics->events, QStringList{"open_settings"});
}

// Ctrl+, opens the settings as from the panel, from any control of the
// window (without a tray, the panel is not there to take it).
TEST_F(HistoryWindow, CtrlCommaOpensTheSettingsWindowFromAnyControl) {
    for (const char *focused : {"searchField", "linkList", "copyLinkButton", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(focused ? focused : "nothing");
        QQuickWindow *window = open(editable);
        ASSERT_NE(window, nullptr);
        ASSERT_NO_FATAL_FAILURE(focusControl(window, focused));
        QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
        QWindow *settings = windows.window(WindowKind::settings);
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(settings->isVisible());
        settings->close();
        window->close();
    }
}

// An empty history hides the list: the keys go to a control that shows
// (the new-link button, the first thing to do), and Return presses it.
TEST_F(HistoryWindow, AnEmptyHistoryOpensWithTheKeysOnAControlThatShows) {
    c.links->setList(ShortLinkList(QList<ShortLinkList::Section>{}));
    QQuickWindow *window = open();
    ASSERT_NE(window, nullptr);
    const auto shown = [](QQuickItem *item) {
        for (QQuickItem *i = item; i; i = i->parentItem())
            if (!i->isVisible()) return false;
        return item != nullptr;
    };
    ASSERT_TRUE(tessa::test::waitUntil([&] { return find("emptyHistory") && find("emptyHistory")->isVisible(); }));
    EXPECT_TRUE(tessa::test::waitUntil([&] { return shown(window->activeFocusItem()); }))
        << (window->activeFocusItem() ? window->activeFocusItem()->objectName().toStdString() : "nothing");
    EXPECT_EQ(window->activeFocusItem(), tool("newLinkButton"));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return sheets()->isShowingCreateLinkSheet(); }));
}

// Fitted to a screen of 576 logical pixels (1152 at 200 %), the window
// shows one column at a time, and the keys reach every link as beside the
// detail: the arrows move along the list without leaving it, Return, Enter
// or Space open the selected link with the keys in its detail, and Escape
// or Back come back to the same row with the keys on the list.
TEST_F(HistoryWindow, InANarrowWindowTheKeysOpenEveryLinkAndComeBackToIt) {
    QQuickWindow *window = open();
    ASSERT_NE(window, nullptr);
    window->setMinimumWidth(576);
    window->resize(576, window->height());
    ASSERT_TRUE(tessa::test::waitUntil([&] { return find("historyScreen")->width() == 576; }));
    list()->clearSelection();
    QQuickItem *rows = find("linkList");
    QQuickItem *listColumn = find("listColumn");
    QQuickItem *detailColumn = find("detailColumn");
    ASSERT_TRUE(
        tessa::test::waitUntil([&] { return listColumn->isVisible() && rows->property("count").toInt() == 4; }));
    rows->forceActiveFocus(Qt::TabFocusReason);
    const auto focusedName = [&] {
        QQuickItem *focused = window->activeFocusItem();
        return focused ? focused->objectName().toStdString() + " " + focused->metaObject()->className() : "nothing";
    };
    // The keys on a control of the opened detail that shows, not on the
    // toolbar (where Space would open a new link) nor on the hidden list.
    const auto keysInDetail = [&] {
        QQuickItem *focused = window->activeFocusItem();
        QQuickItem *pane = find("linkDetail");
        return focused && focused->isVisible() && pane && pane->isAncestorOf(focused);
    };
    const auto onList = [&] { return listColumn->isVisible() && !detailColumn->isVisible() && rows->hasActiveFocus(); };

    struct Step {
        Qt::Key key;
        ShortLink selected;
        bool detail;  // the key shows the detail of `selected`
    };
    const Step steps[] = {
        {Qt::Key_Down, plain, false},      {Qt::Key_Down, tagged, false},   {Qt::Key_Return, tagged, true},
        {Qt::Key_Escape, tagged, false},   {Qt::Key_Down, editable, false}, {Qt::Key_Space, editable, true},
        {Qt::Key_Escape, editable, false}, {Qt::Key_Up, tagged, false},     {Qt::Key_Enter, tagged, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString() + " to " + step.selected.id().toStdString());
        QTest::keyClick(window, step.key);
        ASSERT_TRUE(window->isVisible());
        EXPECT_EQ(list()->selectedLink(), step.selected);
        if (step.detail) {
            EXPECT_TRUE(tessa::test::waitUntil([&] { return detailColumn->isVisible() && keysInDetail(); }))
                << focusedName();
            EXPECT_FALSE(listColumn->isVisible());
            EXPECT_TRUE(
                tessa::test::waitUntil([&] { return detailDestination() == "example.com/" + step.selected.id(); }));
        } else {
            EXPECT_TRUE(tessa::test::waitUntil(onList)) << focusedName();
            QTest::qWait(50);  // the keys stay there once the change is over
            EXPECT_TRUE(onList()) << focusedName();
        }
        EXPECT_FALSE(sheets()->isShowingCreateLinkSheet());
    }

    // Back, by the keys, comes back to the same row too.
    QQuickItem *back = find("backItem");
    ASSERT_TRUE(back->isVisible());
    back->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(tessa::test::waitUntil(onList)) << focusedName();
    EXPECT_EQ(list()->selectedLink(), tagged);
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(list()->selectedLink(), editable);
    EXPECT_TRUE(onList());

    // Asked for a link, the window opens its detail.
    EXPECT_EQ(open(deletable), window);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return detailColumn->isVisible() && keysInDetail(); })) << focusedName();
    EXPECT_TRUE(tessa::test::waitUntil([&] { return detailDestination() == "example.com/deletable"; }));
}

// The window's content with the preview data, for the gallery.
TEST(HistoryWindowGallery, RendersWithThePreviewData) {
    tessa::test::MessageTrap trap;
    tessa::FakeClock clock;
    tessa::test::ScreenHarness harness(tessa::DependencyContainer::stub(nullptr, {&clock, created, 7}));
    tessa::ui::HistoryViewModel list(harness.container(), clock);
    tessa::ui::HistoryContainerModel sheets;
    tessa::AppStores stores;
    stores.clock = &clock;
    harness.container().setAppStores(stores);
    tessa::ui::HistoryActions actions(&list, harness.container());
    QQuickItem *view = harness.load(
        "import Tessaline.UI\nHistoryWindowView { containerModel: previewSheets; listModel: previewList; "
        "actions: previewActions }",
        {{"previewSheets", QVariant::fromValue(&sheets)},
         {"previewList", QVariant::fromValue(&list)},
         {"previewActions", QVariant::fromValue(&actions)}},
        QSize(1030, 745));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->width(), 1030);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return list.hasSelection(); })) << "the newest link fills the detail";
    QTest::qWait(300);  // the detail's cards grow in
    harness.render("history-window");
    actions.copyLink();
    QTest::qWait(200);  // the check mark fades in
    harness.render("history-window-copied");
    clock.advance(tessa::ui::HistoryActions::copyConfirmationDuration);

    QObject *confirmation = harness.find<QObject>("deleteConfirmation");
    ASSERT_NE(confirmation, nullptr);
    QMetaObject::invokeMethod(confirmation, "open");
    EXPECT_TRUE(tessa::test::waitUntil([&] { return confirmation->property("opened").toBool(); }));
    harness.render("history-window-delete");
    QMetaObject::invokeMethod(confirmation, "close");
    EXPECT_TRUE(tessa::test::waitUntil([&] { return !confirmation->property("visible").toBool(); }));

    sheets.sendEditLink(list.selectedLink());
    EXPECT_TRUE(tessa::test::waitUntil([&] { return harness.find("editLinkForm") != nullptr; }));
    QTest::qWait(300);  // the sheet's entry
    harness.render("history-window-edit");
    sheets.closeEditSheet();

    QQuickItem *qrButton = harness.find("toolbar")->findChild<QQuickItem *>("qrCodeButton");
    ASSERT_NE(qrButton, nullptr);
    QMetaObject::invokeMethod(qrButton, "clicked");
    QTest::qWait(300);
    harness.render("history-window-qr-code");
    QMetaObject::invokeMethod(harness.find<QObject>("qrCodePopup"), "close");
    QTest::qWait(300);

    // The tag menu open, its second tag highlighted.
    QQuickItem *tagFilter = harness.find("tagFilterButton");
    ASSERT_NE(tagFilter, nullptr);
    tagFilter->forceActiveFocus(Qt::TabFocusReason);
    QMetaObject::invokeMethod(tagFilter, "clicked");
    QObject *tagMenu = harness.find<QObject>("tagMenu");
    EXPECT_TRUE(tessa::test::waitUntil([&] { return tagMenu->property("opened").toBool(); }));
    QTest::keyClick(harness.window(), Qt::Key_Down);
    harness.render("history-window-tag-menu");
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return !tagMenu->property("visible").toBool(); }));

    // Nothing selected among rows, as after a deletion: a word, no actions.
    list.clearSelection();
    QTest::qWait(300);
    EXPECT_TRUE(harness.find("detailPlaceholder")->isVisible());
    EXPECT_FALSE(harness.find("toolbar")->findChild<QQuickItem *>("copyButton")->isEnabled());
    harness.render("history-window-no-selection");

    // The smallest width, a link selected.
    list.moveSelection(1);
    harness.window()->resize(773, 492);
    view->setSize(QSizeF(773, 492));
    QTest::qWait(300);
    harness.render("history-window-narrow");
    harness.unload();
}

}  // namespace

// End shows the last link whole, however long the history and whatever the
// rows above it hold (day headers, tags), as Home shows the first.
TEST_F(HistoryWindow, EndShowsTheLastLinkWhole) {
    QList<ShortLinkList::Section> days;
    for (int day = 0; day < 40; ++day) {
        QList<ShortLink> links;
        for (int i = 0; i < 3; ++i)
            links << link(QString("d%1-%2").arg(day).arg(i), DomainFeatures::tags,
                          i % 2 ? QList<Tag>{work, home} : QList<Tag>{});
        days << ShortLinkList::Section(QString("day %1").arg(day), created.addDays(-day), links);
    }
    c.links->setList(ShortLinkList(days));
    QQuickWindow *window = open();
    ASSERT_NE(window, nullptr);
    auto *rows = find("linkList");
    ASSERT_NE(rows, nullptr);
    rows->forceActiveFocus(Qt::TabFocusReason);
    const int last = rows->property("count").toInt() - 1;
    ASSERT_EQ(last, 119);
    QTest::keyClick(window, Qt::Key_End);
    const auto lastRowBottom = [&]() -> std::optional<qreal> {
        auto *content = rows->property("contentItem").value<QQuickItem *>();
        for (QQuickItem *row : content->childItems())
            if (row->property("index").toInt() == last && row->isVisible())
                return row->mapToItem(rows, QPointF(0, row->height())).y();
        return std::nullopt;
    };
    EXPECT_TRUE(tessa::test::waitUntil([&] {
        const std::optional<qreal> bottom = lastRowBottom();
        return bottom && *bottom <= rows->height() + 0.5;
    })) << "the last row ends at "
        << lastRowBottom().value_or(-1) << " in a list " << rows->height() << " high";
    // Its focus ring too, below the row's edge.
    const auto ringBottom = [&]() -> std::optional<qreal> {
        auto *content = rows->property("contentItem").value<QQuickItem *>();
        for (QQuickItem *row : content->childItems()) {
            if (row->property("index").toInt() != last || !row->isVisible()) continue;
            for (QQuickItem *ring : row->childItems())
                if (ring->objectName() == QLatin1String("focusRing") && ring->isVisible())
                    return ring->mapToItem(rows, QPointF(0, ring->height())).y();
        }
        return std::nullopt;
    };
    EXPECT_TRUE(tessa::test::waitUntil([&] {
        const std::optional<qreal> bottom = ringBottom();
        return bottom && *bottom <= rows->height() + 0.5;
    })) << "the ring ends at "
        << ringBottom().value_or(-1) << " in a list " << rows->height() << " high";
}
