// The pop-up panel's content loads offscreen without a QML warning, works by
// keyboard, and (with TESSALINE_GALLERY_DIR set) is rendered in light and
// dark with the preview container's data.
#include "TessalineKit/account/domain_repository.h"
#include "TessalineKit/account/router.h"
#include "TessalineKit/async/spawn.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/container/repository_stubs.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/url_helpers.h"
#include "TessalineKit/navigation/navigation.h"
#include "TessalineKit/services/link_repository.h"
#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/links/create_link_model.h"
#include "TessalineUIKit/popup/mini_history_view_model.h"
#include "app/app_test_container.h"
#include "platform/clipboard/memory_clipboard.h"
#include "support/message_trap.h"
#include "support/recording_url_opener.h"
#include "support/sync_wait.h"
#include "uikit/screen_harness.h"

#include <QAccessible>
#include <QFile>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

using tessa::Navigation;
using tessa::ui::MiniHistoryViewModel;

namespace {

// The panel's content makes its own models, over the container the screens
// reach (AppServices).
const char *const source = R"(
import Tessaline.UI
PopUpView {}
)";

// Opens the menu of `button` by keyboard; the menu named `menuName`, once it
// shows (none when it does not).
QObject *openMenuOf(tessa::test::ScreenHarness &harness, QQuickItem *button, const char *menuName) {
    button->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Space);
    QObject *menu = nullptr;
    tessa::test::waitUntil([&] {
        for (QObject *candidate : harness.window()->findChildren<QObject *>(QLatin1String(menuName)))
            if (candidate->property("opened").toBool()) menu = candidate;
        if (!menu)
            for (QQuickItem *i : harness.windowItems())
                if (auto *m = i->findChild<QObject *>(QLatin1String(menuName)); m && m->property("visible").toBool())
                    menu = m;
        return menu != nullptr;
    });
    return menu;
}

class PopUpView : public testing::Test {
protected:
    PopUpView()
        : container(tessa::DependencyContainer::stub(
              &clipboard, {&clock, QDateTime(QDate(2024, 5, 14), QTime(9, 30), Qt::UTC), 7})) {}

    QQuickItem *load() { return harness.load(QString::fromUtf8(source)); }
    MiniHistoryViewModel *history() const { return harness.find<MiniHistoryViewModel>("miniHistoryModel"); }
    Navigation &navigation() { return container->navigation(); }

    tessa::test::MessageTrap trap;
    tessa::FakeClock clock;
    tessa::platform::MemoryClipboard clipboard;
    std::unique_ptr<tessa::DependencyContainer> container;
    tessa::test::ScreenHarness harness;
    tessa::test::ContainerScope services{*container};
};

TEST_F(PopUpView, LoadsAndRendersWithThreeRecentLinksAndHoverControls) {
    QQuickItem *view = load();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->width(), 300);
    const QList<QQuickItem *> rows = harness.findAll("linkRow");
    ASSERT_EQ(rows.size(), 3);
    harness.render("pop-up-panel");

    // The pointer over the first row: its backdrop and controls show.
    QQuickItem *row = rows.first();
    const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
    QTest::mouseMove(harness.window(), centre.toPoint());
    QQuickItem *controls = row->findChild<QQuickItem *>("controls");
    ASSERT_NE(controls, nullptr);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return controls->opacity() == 1; }));
    harness.render("pop-up-panel-hover");
}

// Whether `library` has been loaded into this process.
bool loaded(const char *library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}
constexpr char controlsStyle[] = "qtquickcontrols2basicstyleplugin";  // the kit's menus and alerts
constexpr char shapes[] = "libQt6QuickShapes";                        // a busy button's spinner

// The panel's first opening makes no menu, alert nor spinner, and loads
// nothing to draw them with: a menu is made when first opened.
TEST_F(PopUpView, OpensWithoutItsMenusOrSpinnersWhichAreMadeWhenFirstNeeded) {
    ASSERT_FALSE(loaded(controlsStyle));
    ASSERT_FALSE(loaded(shapes));
    ASSERT_NE(load(), nullptr);
    ASSERT_EQ(harness.findAll("linkRow").size(), 3);
    EXPECT_FALSE(loaded(controlsStyle));
    EXPECT_FALSE(loaded(shapes));
    const auto menus = [&](const char *name) {
        QObjectList found;
        for (QQuickItem *item : harness.windowItems())
            for (QObject *menu : item->findChildren<QObject *>(QLatin1String(name), Qt::FindDirectChildrenOnly))
                if (!found.contains(menu)) found << menu;
        return found;
    };
    EXPECT_TRUE(menus("popUpMenu").isEmpty());
    EXPECT_TRUE(menus("linkRowMenu").isEmpty());

    QQuickItem *rowMenuButton = harness.findAll("rowMenuButton").value(0);
    ASSERT_NE(rowMenuButton, nullptr);
    rowMenuButton->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Space);
    EXPECT_TRUE(loaded(controlsStyle));
    const QObjectList made = menus("linkRowMenu");
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return made.first()->property("opened").toBool(); }));
}

// The panel over a container that holds no links.
class PopUpViewWithoutLinks : public testing::Test {
protected:
    QQuickItem *load() { return harness.load(QString::fromUtf8(source)); }

    tessa::test::MessageTrap trap;
    tessa::test::TestContainer empty;
    tessa::test::ScreenHarness harness;
    tessa::test::ContainerScope services{empty.container};
};

TEST_F(PopUpViewWithoutLinks, ShowsNeitherRowsNorDivider) {
    ASSERT_NE(load(), nullptr);
    QQuickItem *list = harness.find("miniHistory");
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(list->implicitHeight(), 0);
    harness.render("pop-up-panel-empty");
}

// The menu is drawn inside the panel's window, which follows the panel's
// height: without links the panel grows for the menu, which then shows
// whole below its button, and shrinks again once it closes.
TEST_F(PopUpViewWithoutLinks, ItsMenuShowsWholeBelowItsButton) {
    QQuickItem *view = load();
    ASSERT_NE(view, nullptr);
    const qreal closed = view->implicitHeight();
    // As the panel's window does.
    QObject::connect(view, &QQuickItem::implicitHeightChanged, harness.window(), [&] {
        harness.window()->resize(harness.window()->width(), int(std::ceil(view->implicitHeight())));
    });
    QQuickItem *button = harness.findAll("popUpMenuButton").value(0);
    ASSERT_NE(button, nullptr);
    QObject *menu = openMenuOf(harness, button, "popUpMenu");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(tessa::test::waitUntil([&] { return menu->property("opened").toBool(); }));
    const qreal top = menu->property("y").toReal();
    const qreal bottom = button->mapToItem(view, QPointF(0, top + menu->property("height").toReal())).y();
    EXPECT_GE(top, button->height()) << "pushed up over its button";
    EXPECT_LE(bottom, harness.window()->height());
    EXPECT_GT(view->implicitHeight(), closed);
    harness.render("pop-up-panel-empty-menu");
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    ASSERT_TRUE(tessa::test::waitUntil([&] { return !menu->property("visible").toBool(); }));
    EXPECT_EQ(view->implicitHeight(), closed);
    EXPECT_TRUE(button->hasActiveFocus());
}

TEST_F(PopUpView, EveryControlIsReachedByTabAndNamedAndTheMenuShortcutsWork) {
    ASSERT_NE(load(), nullptr);
    QStringList names;
    QSet<QQuickItem *> seen;
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(harness.window(), Qt::Key_Tab);
        QQuickItem *focused = harness.window()->activeFocusItem();
        if (!focused || seen.contains(focused)) break;
        seen.insert(focused);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(focused);
        ASSERT_NE(accessible, nullptr);
        names << accessible->text(QAccessible::Name);
    }
    // From the destination (focused when the form appears empty): the menu,
    // the form's other fields, each row's copy button and menu, each naming
    // its link, round again.
    using tessa::localized;
    QStringList rowButtons;
    for (const tessa::ShortLink &link : history()->links()) {
        const QString shown = tessa::formatShortURL(link.shortURL());
        rowButtons << tessa::localizedFormat("mini-history.copy.accessibility-label", {shown})
                   << tessa::localizedFormat("mini-history.menu.accessibility-label", {shown});
    }
    ASSERT_EQ(rowButtons.size(), 6);
    EXPECT_TRUE(rowButtons.first().contains(tessa::formatShortURL(history()->links().first().shortURL())));
    const QStringList expected =
        QStringList{localized("menu.more"), localized("create-link.domain.accessibility-label"),
                    localized("create-link.slug.add-placeholder"), localized("create-link.tags.placeholder")} +
        rowButtons + QStringList{localized("create-link.destination-url.accessibility-label")};
    EXPECT_EQ(names, expected);

    // A link made while the panel shows comes first, also for Tab: the rows'
    // buttons come in their order on screen.
    tessa::spawn(container->linkRepository()->createLink(tessa::CreateLinkRequest(
        QStringLiteral("https://example.com/new"), QString(), *container->domainRepository()->defaultDomain(), {})));
    clock.advance(tessa::LinkRepositoryStub::createDelay);
    const auto newRowShows = [&] {
        for (QQuickItem *row : harness.findAll("linkRow"))
            if (row->property("index").toInt() == 0 && row->property("shortURL").toString().endsWith("/abc"))
                return true;
        return false;
    };
    ASSERT_TRUE(tessa::test::waitUntil(newRowShows));
    QList<qreal> rowTops;
    for (int i = 0; i < 40 && rowTops.size() < 6; ++i) {
        QTest::keyClick(harness.window(), Qt::Key_Tab);
        QQuickItem *focused = harness.window()->activeFocusItem();
        for (QQuickItem *item = focused; item; item = item->parentItem())
            if (item->objectName() == QLatin1String("linkRow")) {
                rowTops << item->mapToScene(QPointF()).y();
                break;
            }
    }
    ASSERT_EQ(rowTops.size(), 6);
    EXPECT_TRUE(std::is_sorted(rowTops.begin(), rowTops.end()))
        << "rows reached by Tab at " << testing::PrintToString(rowTops);

    // Return copies the focused row's short link.
    QQuickItem *row = nullptr;
    for (QQuickItem *candidate : harness.findAll("linkRow"))
        if (candidate->property("index").toInt() == 0) row = candidate;
    ASSERT_NE(row, nullptr);
    QQuickItem *copyButton = row->findChild<QQuickItem *>("copyButton");
    ASSERT_NE(copyButton, nullptr);
    copyButton->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Return);
    EXPECT_EQ(clipboard.text().value_or(QString()), history()->links().first().shortURLText());
    QQuickItem *check = copyButton->findChild<QQuickItem *>("checkmark");
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(tessa::test::waitUntil([&] { return check->opacity() == 1; }));
    EXPECT_TRUE(tessa::test::waitUntil([&] { return check->opacity() == 0; }, std::chrono::seconds(3)))
        << "the copy symbol comes back after a second";

    QSignalSpy shown(&navigation(), &Navigation::showHistory);
    QSignalSpy settings(&navigation(), &Navigation::showSettings);
    QSignalSpy quit(&navigation(), &Navigation::quit);
    QTest::keyClick(harness.window(), Qt::Key_L, Qt::ControlModifier);
    QTest::keyClick(harness.window(), Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(harness.window(), Qt::Key_Q, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(settings.size(), 1);
    EXPECT_EQ(quit.size(), 1);
}

// The panel's window hidden and shown again, as a click on the tray icon or
// the hotkey does, and active once more.
bool reopen(tessa::test::ScreenHarness &harness) {
    harness.window()->hide();
    QCoreApplication::processEvents();
    harness.window()->show();
    harness.window()->requestActivate();
    return tessa::test::waitUntil([&] { return harness.window()->isActive(); });
}

// Opened again with an address in the form, the panel gives the keys to the
// destination wherever they were when it closed (its menu button, a row's
// button, nowhere), to the field that had them (the slug), and to no control
// where a creation cleared them; the first letter typed lands in the
// destination all the same, over the address, which opens selected whole:
// nothing is glued in front of it.
TEST_F(PopUpView, EachOpeningGivesTheFirstKeyToTheDestination) {
    struct Case {
        const char *name;
        const char *leftOn;  // what had the keys when the panel closed
        const char *then;    // which field has them after the opening; "" for none
    };
    const std::vector<Case> cases{
        {"its menu button", "popUpMenuButton", "destinationField"},
        {"a row's copy button", "copyButton", "destinationField"},
        {"a row's menu button", "rowMenuButton", "destinationField"},
        {"nothing", "", "destinationField"},
        {"the slug", "slugField", "slugField"},
        {"cleared by a creation", "cleared", ""},
    };
    const QString address = QStringLiteral("https://example.org/kept");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem *view = load();
        ASSERT_NE(view, nullptr);
        auto *model = harness.find<tessa::ui::CreateLinkModel>("createLinkModel");
        ASSERT_NE(model, nullptr);
        model->setDestinationURL(address);
        QQuickItem *form = harness.findAll("destinationField").value(0);
        ASSERT_NE(form, nullptr);
        form = form->parentItem()->parentItem()->parentItem();  // row, column, form
        const QString leftOn = QLatin1String(c.leftOn);
        if (leftOn == "cleared") {
            QMetaObject::invokeMethod(form, "clearFocus");
        } else if (leftOn.isEmpty()) {
            view->forceActiveFocus();
            for (QQuickItem *i = harness.window()->activeFocusItem(); i && i != view; i = i->parentItem())
                i->setFocus(false);
        } else {
            QQuickItem *target = harness.findAll(leftOn).value(0);
            ASSERT_NE(target, nullptr);
            if (QQuickItem *input = target->property("input").value<QQuickItem *>()) target = input;
            target->forceActiveFocus(Qt::TabFocusReason);
        }
        ASSERT_TRUE(reopen(harness));
        QQuickItem *destination = harness.find("destinationField")->property("input").value<QQuickItem *>();
        if (QLatin1String(c.then).isEmpty()) {
            QCoreApplication::processEvents();
            QQuickItem *focused = harness.window()->activeFocusItem();
            EXPECT_TRUE(!focused || !focused->activeFocusOnTab())
                << focused->metaObject()->className() << " " << focused->objectName().toStdString();
        } else {
            QQuickItem *field = harness.find(QLatin1String(c.then))->property("input").value<QQuickItem *>();
            EXPECT_TRUE(tessa::test::waitUntil([&] { return field->hasActiveFocus(); }));
        }
        if (QLatin1String(c.then) != QLatin1String("slugField")) {
            QTest::keyClick(harness.window(), Qt::Key_X);
            EXPECT_TRUE(destination->hasActiveFocus());
            EXPECT_EQ(model->destinationURL(), "x");
        }
        harness.unload();
    }
}

// A destination filled from the clipboard opens selected whole, its start
// in view; Return creates from it as it stands.
TEST_F(PopUpView, AFilledDestinationOpensSelectedWholeAndReturnStillCreates) {
    ASSERT_NE(load(), nullptr);
    auto *model = harness.find<tessa::ui::CreateLinkModel>("createLinkModel");
    ASSERT_NE(model, nullptr);
    const QString address = QStringLiteral("https://example.org/prefilled");
    model->setDestinationURL(address);
    ASSERT_TRUE(reopen(harness));
    QQuickItem *destination = harness.find("destinationField")->property("input").value<QQuickItem *>();
    ASSERT_TRUE(tessa::test::waitUntil([&] { return destination->hasActiveFocus(); }));
    EXPECT_EQ(destination->property("selectedText").toString(), address);
    EXPECT_EQ(destination->property("cursorPosition").toInt(), 0);
    harness.render("pop-up-prefilled-destination");

    // Return goes on through the fields the domain takes, then creates.
    for (int i = 0; i < 4 && model->state() == tessa::ui::CreateLinkModel::State::Idle; ++i) {
        QTest::keyClick(harness.window(), Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(tessa::test::waitUntil([&] { return model->state() == tessa::ui::CreateLinkModel::State::Loading; }));
    EXPECT_EQ(model->destinationURL(), address);
}

// Opened after another program's copy, the panel shows before the owner
// answers; the address that comes then is selected whole, its start in
// view, as at an opening: what is typed replaces it and Return creates from
// it. What the user typed before it came wins, and nothing is glued to it.
TEST_F(PopUpView, AnAddressReadAfterTheOpeningIsSelectedAndWhatWasTypedWins) {
    const QString offered = QStringLiteral("https://example.org/offered-1");
    const QString typed = QStringLiteral("https://example.org/typed-1");
    const struct {
        const char *name;
        QString typedBefore;  // before the owner answers
        QString typedAfter;
        QString created;
    } cases[] = {
        {"nothing typed", "", "", offered},
        {"typed once it came", "", typed, typed},
        {"typed before it came", typed, "", typed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem *view = load();
        ASSERT_NE(view, nullptr);
        auto *model = harness.find<tessa::ui::CreateLinkModel>("createLinkModel");
        ASSERT_NE(model, nullptr);
        clipboard.setReadMode(tessa::platform::MemoryClipboard::ReadMode::hold);
        clipboard.takeByOther({{"text/plain", offered.toUtf8()}});
        // As the panel's window does at each opening, then it shows.
        QMetaObject::invokeMethod(view, "present");
        ASSERT_TRUE(reopen(harness));
        QQuickItem *destination = harness.find("destinationField")->property("input").value<QQuickItem *>();
        ASSERT_TRUE(tessa::test::waitUntil([&] { return destination->hasActiveFocus(); }));
        ASSERT_TRUE(clipboard.holdsRead()) << "the owner answered before the panel showed";
        for (const QChar letter : c.typedBefore) QTest::keyClick(harness.window(), letter.toLatin1());
        ASSERT_TRUE(clipboard.answerHeldRead());
        QCoreApplication::processEvents();
        if (c.typedBefore.isEmpty()) {
            EXPECT_EQ(destination->property("selectedText").toString(), offered);
            EXPECT_EQ(destination->property("cursorPosition").toInt(), 0);
        }
        for (const QChar letter : c.typedAfter) QTest::keyClick(harness.window(), letter.toLatin1());
        for (int i = 0; i < 4 && model->state() == tessa::ui::CreateLinkModel::State::Idle; ++i) {
            QTest::keyClick(harness.window(), Qt::Key_Return);
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(
            tessa::test::waitUntil([&] { return model->state() == tessa::ui::CreateLinkModel::State::Loading; }));
        EXPECT_EQ(model->destinationURL(), c.created);
        clipboard.setReadMode(tessa::platform::MemoryClipboard::ReadMode::answer);
        harness.unload();
    }
}

// The panel's menu and a row's menu are the kit's menus inside the panel,
// seen by screen readers as menus of named entries; each opens on its first
// entry, and Help whose page no browser opened leaves the keys in its alert
// and then back on the menu button.
TEST_F(PopUpView, ItsMenusAreTheKitsAndHelpsAlertTakesTheKeys) {
    auto opener = std::make_shared<tessa::test::RecordingUrlOpener>();
    opener->opens = false;
    tessa::URLOpener::setPlatformOpener(opener);
    ASSERT_NE(load(), nullptr);
    const auto openMenu = [&](QQuickItem *button, const char *menuName) {
        return openMenuOf(harness, button, menuName);
    };
    const auto highlightedEntry = [&]() -> QAccessibleInterface * {
        for (QQuickItem *i : harness.windowItems())
            if (i->property("highlighted").toBool() && i->isVisible()) return QAccessible::queryAccessibleInterface(i);
        return nullptr;
    };

    QQuickItem *rowMenuButton = harness.findAll("rowMenuButton").value(0);
    ASSERT_NE(rowMenuButton, nullptr);
    QObject *rowMenu = openMenu(rowMenuButton, "linkRowMenu");
    ASSERT_NE(rowMenu, nullptr);
    ASSERT_TRUE(tessa::test::waitUntil([&] { return rowMenu->property("opened").toBool(); }));
    QAccessibleInterface *entry = highlightedEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->role(), QAccessible::MenuItem);
    EXPECT_EQ(entry->text(QAccessible::Name), tessa::localized("link-view-analytics"));
    harness.render("pop-up-panel-row-menu");
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    ASSERT_TRUE(tessa::test::waitUntil([&] { return !rowMenu->property("visible").toBool(); }));
    EXPECT_TRUE(rowMenuButton->hasActiveFocus());

    QQuickItem *menuButton = harness.findAll("popUpMenuButton").value(0);
    ASSERT_NE(menuButton, nullptr);
    QObject *menu = openMenu(menuButton, "popUpMenu");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(tessa::test::waitUntil([&] { return menu->property("opened").toBool(); }));
    entry = highlightedEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(QAccessible::Name), tessa::localized("menu.settings"));
    harness.render("pop-up-panel-menu");
    // Settings, Links, About, Help.
    for (int i = 0; i < 3; ++i) QTest::keyClick(harness.window(), Qt::Key_Down);
    entry = highlightedEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(QAccessible::Name), tessa::localized("menu.help"));
    QTest::keyClick(harness.window(), Qt::Key_Return);
    QObject *alert = harness.findAll("helpUnopenedAlert").value(0);
    if (!alert)
        for (QQuickItem *i : harness.windowItems())
            if (auto *a = i->findChild<QObject *>("helpUnopenedAlert")) alert = a;
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(tessa::test::waitUntil([&] { return alert->property("opened").toBool(); }));
    QQuickItem *focused = harness.window()->activeFocusItem();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(focused->activeFocusOnTab()) << focused->metaObject()->className();
    harness.render("pop-up-panel-help-unopened");
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    ASSERT_TRUE(tessa::test::waitUntil([&] { return !alert->property("visible").toBool(); }));
    EXPECT_TRUE(menuButton->hasActiveFocus());
    tessa::URLOpener::setPlatformOpener(nullptr);
}

}  // namespace
