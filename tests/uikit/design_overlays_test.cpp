// The design system's overlays by keyboard: each opens from a control,
// takes the focus inside, keeps it there while Tab and the arrows move it,
// closes on Escape and gives the focus back to the control that opened it.
// The gallery shows each one open, light and dark.
#include "support/contrast.h"
#include "support/message_trap.h"
#include "support/sync_wait.h"
#include "uikit/assistive_tools.h"
#include "uikit/screen_harness.h"

#include "TessalineUIKit/design/system_appearance.h"

#include <QAccessible>
#include <QTest>
#include <gtest/gtest.h>

namespace tessa::test {
namespace {

// Drives kit overlays with synthetic key presses in a live window and checks focus, stacking,
// colours, accessibility and layout from the items that result. Three of the tests walk the table
// that overlays() returns, while the others carry their own cases or a single scene. A case wraps
// its QML into a document, loads it in a fresh harness, opens the overlay and waits for the
// popup's opened property before it measures or types. overlayDocument() supplies the root
// properties the snippets write to, loadOverlay() builds on it for menus and lists, and
// highlightedEntry() reads what shownEntries() has sorted. The colour scheme is state shared
// between cases, so the test that switches it also puts it back.
struct Overlay {
    // More than a label: it becomes the trace and the image name, and two tests pick their cases
    // by it. They skip names that end in "menu" or "button" and the name "list-row", and one
    // treats "dialog" apart from the sheets, so renaming an entry changes what is checked.
    const char *name;
    // QML inside the root: a control named "opener" and an overlay named
    // "overlay" (a popup), which Space on the opener opens.
    const char *qml;
    // Keys that move the focus inside it.
    std::vector<Qt::Key> moves;
};

// The popup is reached in one of two ways. Most entries give it the object name "overlay"; the row
// menu button and the list row own their menu themselves, so they store it in root.overlay when
// they complete. The moves go past the ends on purpose: the menu shows two entries and gets three
// Downs, then a Tab, and the focus has to stay inside after all of them.
const std::vector<Overlay> &overlays() {
    // Built at the first call and kept until the program ends, so the references the tests take to
    // its entries stay valid.
    static const std::vector<Overlay> list{
        {"dialog",
         R"(
            StatefulButton { objectName: "opener"; y: 10; text: "Remove"; onClicked: overlay.open() }
            ConfirmationDialog { id: overlay; objectName: "overlay"; title: "Remove is.gd?"
                                 message: "Links it made stay in the history." })",
         {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab}},
        {"sheet",
         R"(
            StatefulButton { objectName: "opener"; y: 10; text: "Edit"; onClicked: root.shown = 1 }
            Sheet { id: overlay; objectName: "overlay"; title: "Edit"; item: root.shown
                    onDismissRequested: root.shown = null
                    content: Component { Column { padding: 18; spacing: 10
                        StatefulButton { text: "Save"; focus: true; appearance: StatefulButton.Primary }
                        StatefulButton { text: "Cancel"; appearance: StatefulButton.Secondary } } } })",
         {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab}},
        {"floating-sheet",
         R"(
            StatefulButton { objectName: "opener"; y: 10; text: "Edit"; onClicked: root.shown = 1 }
            Sheet { id: overlay; objectName: "overlay"; title: "Edit"; item: root.shown
                    appearance: Sheet.Floating
                    onDismissRequested: root.shown = null
                    content: Component { Column { spacing: 10
                        StatefulButton { text: "Save"; focus: true; appearance: StatefulButton.Primary }
                        StatefulButton { text: "Cancel"; appearance: StatefulButton.Secondary } } } })",
         {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab}},
        {"menu",
         R"(
            StatefulButton { id: opener; objectName: "opener"; y: 10; text: "Domain"
                             onClicked: overlay.popup(opener, 0, opener.height) }
            AppMenu { id: overlay; objectName: "overlay"
                      AppMenuItem { text: "tessaline.example" }
                      AppMenuItem { text: "hidden.example"; shown: false }
                      AppMenuItem { text: "go.shop.example" } })",
         {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Tab}},
        {"row-menu-button",
         R"(
            RowMenuButton { objectName: "opener"; y: 10; x: 200; Accessible.name: "More is.gd"
                            AppMenuItem { text: "Edit" }
                            AppMenuItem { text: "Delete"; destructive: true }
                            Component.onCompleted: root.overlay = menu })",
         {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}},
        {"list-row",
         R"(
            ListRow { id: row; y: 10; width: 380; logo: "dialog-question-symbolic"; logoTinted: true
                      title: "is.gd"; subtitle: "someone"; menuName: "More is.gd"
                      AppMenuItem { text: "Edit"; shown: false }
                      AppMenuItem { text: "Delete"; destructive: true }
                      Component.onCompleted: { menuButton.objectName = "opener"; root.overlay = menuButton.menu } })",
         {Qt::Key_Down, Qt::Key_Down, Qt::Key_Tab}},
    };
    return list;
}

// The snippets depend on the root declared here: `root.shown` is the item that makes a sheet open,
// and `root.overlay` is where a control leaves a menu it owns. The body is read as Latin-1, so
// text in a snippet has to stay within ASCII to arrive unchanged. It is copied into the result,
// which lets callers pass a pointer into a temporary byte array.
QString overlayDocument(const char *body) {
    return QStringLiteral(R"(import QtQuick
import Tessaline.UI
Rectangle {
    id: root
    color: Theme.backgroundPrimary
    width: 420; height: 260
    property var shown: null
    property QtObject overlay: null
%1
}
)")
        .arg(QLatin1String(body));
}

// Whether `item` lies in the popup's own item.
bool inside(QObject *popup, QQuickItem *item) {
    // The content item's parent is the item that holds the whole popup, header and footer
    // included. Comparing with the content item itself would count a dialog's footer buttons as
    // outside.
    auto *content = popup->property("contentItem").value<QQuickItem *>();
    QQuickItem *popupItem = content ? content->parentItem() : nullptr;
    // The walk starts at the item itself, so focus on the popup's own item counts as inside. A
    // null item skips the loop and gives false, which lets the tests pass in the focus item
    // without checking it first.
    for (QQuickItem *i = item; i; i = i->parentItem())
        if (i == popupItem) return true;
    return false;
}

// The focus is checked after each key and not just at the end, so a key that lets it out for one
// step fails even if the next key brings it back.
TEST(DesignOverlays, OpenTakeAndHoldTheFocusCloseOnEscapeAndGiveItBack) {
    for (const Overlay &o : overlays()) {
        SCOPED_TRACE(o.name);
        // Declared before the harness and therefore destroyed after it, so the trap is still there
        // while the scene is torn down.
        MessageTrap trap;
        ScreenHarness harness;
        QQuickItem *root = harness.load(overlayDocument(o.qml));
        ASSERT_NE(root, nullptr);
        QObject *overlay = harness.find<QObject>("overlay");
        // Reached for the two entries whose menu belongs to the button. They fill this property in
        // Component.onCompleted, so it can be read as soon as the load has returned.
        if (!overlay) overlay = root->property("overlay").value<QObject *>();
        ASSERT_NE(overlay, nullptr);
        QQuickItem *opener = nullptr;
        // The list row names its menu button while it completes, so this search has to follow the
        // load. There is no break: if two items had the name, the last one in the window's list
        // would be used.
        for (QQuickItem *i : harness.windowItems())
            if (i->objectName() == "opener") opener = i;
        ASSERT_NE(opener, nullptr);
        QQuickWindow *window = harness.window();
        auto focus = [&] { return window->activeFocusItem(); };

        // The second round shows that closing left the overlay ready to open again. For the sheets
        // this depends on onDismissRequested setting `root.shown` back to null: if it stayed at 1,
        // the opener's next `root.shown = 1` would be no change and nothing would open.
        for (int round = 0; round < 2; ++round) {
            // Key events go to the item with the focus, so Space reaches the opener only after
            // this. It also fixes the item that the end of the round expects to get the focus
            // back.
            opener->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(window, Qt::Key_Space);
            // A popup is visible from the start of its enter transition but `opened` only once
            // that has finished. Waiting for the latter keeps the first move from landing in a
            // half-open popup.
            ASSERT_TRUE(waitUntil([&] { return overlay->property("opened").toBool(); }));
            EXPECT_TRUE(inside(overlay, focus())) << (focus() ? focus()->objectName().toStdString() : "nothing");
            for (const Qt::Key k : o.moves) {
                QTest::keyClick(window, k);
                EXPECT_TRUE(overlay->property("visible").toBool());
                EXPECT_TRUE(inside(overlay, focus())) << (focus() ? focus()->metaObject()->className() : "nothing");
            }
            // Drawn after the moves and before Escape, so the image shows the focus where the last
            // move put it. One round is enough, since a second image would have the same name.
            if (round == 0) harness.render(QStringLiteral("overlay-%1").arg(QLatin1String(o.name)));
            QTest::keyClick(window, Qt::Key_Escape);
            // `visible` turns false after the exit transition, later than `opened` does. Reading
            // the focus before then could catch it still on its way back.
            ASSERT_TRUE(waitUntil([&] { return !overlay->property("visible").toBool(); }));
            EXPECT_EQ(focus(), opener);
        }
        harness.unload();
    }
}

// A menu opens with an entry highlighted, so that Up and Down act from the
// first key: the entry marked current where one is (and marked for the
// eye and for screen readers), otherwise the first that shows.
TEST(DesignOverlays, AMenuOpensOnItsCurrentEntryOrItsFirst) {
    struct Case {
        const char *name;
        const char *entries;
        // The text of the entry highlighted as soon as the menu is open, before any arrow key.
        // `then` is the text highlighted after one press of `key`.
        const char *opensOn;
        Qt::Key key;
        const char *then;
    };
    // The current entry is left with Up, from "b" to "a": a menu that ignored the mark and opened
    // on "a" would already fail at the opening check. In the case with a hidden first entry the
    // menu opens on "b", and one Down has to reach "c".
    const std::vector<Case> cases{
        {"no current entry", R"(AppMenuItem { text: "a" } AppMenuItem { text: "b" } AppMenuItem { text: "c" })", "a",
         Qt::Key_Down, "b"},
        {"a hidden first entry",
         R"(AppMenuItem { text: "a"; shown: false } AppMenuItem { text: "b" } AppMenuItem { text: "c" })", "b",
         Qt::Key_Down, "c"},
        {"a current entry",
         R"(AppMenuItem { text: "a" } AppMenuItem { text: "b"; current: true } AppMenuItem { text: "c" })", "b",
         Qt::Key_Up, "a"},
        {"a separator first", R"(AppMenuSeparator {} AppMenuItem { text: "a" } AppMenuItem { text: "b" })", "a",
         Qt::Key_Down, "b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageTrap trap;
        ScreenHarness harness;
        // The entries are placed into this snippet first, and the snippet then goes into the
        // document. The byte array behind constData() is a temporary that lives to the end of the
        // whole statement, which is long enough because overlayDocument() has copied the text by
        // then.
        QQuickItem *root = harness.load(overlayDocument(QStringLiteral(R"(
            StatefulButton { id: opener; objectName: "opener"; y: 10; text: "Domain"
                             onClicked: menu.popup(opener, 0, opener.height) }
            AppMenu { id: menu; objectName: "menu"; %1 })")
                                                            .arg(QLatin1String(c.entries))
                                                            .toUtf8()
                                                            .constData()));
        ASSERT_NE(root, nullptr);
        auto *menu = harness.find<QObject>("menu");
        harness.find("opener")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(harness.window(), Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
        // Asking an item for a property it does not have gives an invalid value that reads as
        // false, so items without a highlight drop out unasked. When none is highlighted the
        // result is the word "nothing", which makes a failed comparison readable.
        const auto highlighted = [&]() -> QString {
            for (QQuickItem *i : harness.windowItems())
                if (i->property("highlighted").toBool() && i->isVisible()) return i->property("text").toString();
            return "nothing";
        };
        EXPECT_EQ(highlighted(), c.opensOn);
        if (QLatin1String(c.name) == QLatin1String("a current entry")) {
            harness.render("menu-current-entry");
            // The label inside an entry may carry the same text as the entry. Requiring a
            // `highlighted` property picks the entry itself, whose accessible state is the one to
            // be checked.
            for (QQuickItem *i : harness.windowItems())
                if (i->property("text").toString() == "b" && i->property("highlighted").isValid()) {
                    QAccessibleInterface *entry = QAccessible::queryAccessibleInterface(i);
                    ASSERT_NE(entry, nullptr);
                    EXPECT_TRUE(entry->state().checked);
                }
        }
        QTest::keyClick(harness.window(), c.key);
        EXPECT_EQ(highlighted(), c.then);
        QTest::keyClick(harness.window(), Qt::Key_Escape);
    }
}

// The entries of the open menu or list that shows, top to bottom.
QList<QQuickItem *> shownEntries(ScreenHarness &harness) {
    // An entry is recognised by having a `highlighted` property, whatever its value. Items without
    // height are left out as well as invisible ones, because an entry that takes no room is no
    // neighbour of the ones around it.
    QList<QQuickItem *> entries;
    for (QQuickItem *i : harness.windowItems())
        if (i->property("highlighted").isValid() && i->isVisible() && i->height() > 0) entries << i;
    // The window lists its items in tree order, which need not be the order on screen. After
    // sorting by scene position, indexes that differ by one mean entries that lie next to each
    // other, and the contrast test counts on that.
    std::sort(entries.begin(), entries.end(),
              [](QQuickItem *a, QQuickItem *b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
    return entries;
}

// Gives the topmost highlighted entry if there were several, since it reads the sorted list from
// the top, and the word "nothing" if there is none.
QString highlightedEntry(ScreenHarness &harness) {
    for (QQuickItem *i : shownEntries(harness))
        if (i->property("highlighted").toBool()) return i->property("text").toString();
    return "nothing";
}

// Opened from the keyboard: a kit menu, and the kit's drop-down list.
const char *const menuOpener = R"(
    StatefulButton { id: opener; objectName: "opener"; y: 10; text: "Open"
                     onClicked: overlay.popup(opener, 0, opener.height) })";
// The list starts on index 1, "Apple", so there is an entry above it and two below: one Down
// reaches "eBay", Home has to go up to "Amazon" and End down to "Etsy". The choice is written to
// `root.chosen`, a property that loadOverlay() adds to the root.
const char *const listOpener = R"(
    AppComboBox { objectName: "opener"; y: 10; width: 200; Accessible.name: "Store"
                  model: ["Amazon", "Apple", "eBay", "Etsy"]; currentIndex: 1
                  onActivated: (index) => root.chosen = textAt(index) })";

// Loads a menu (`qml`) or the kit's drop-down list (`list`) with its
// opener, and gives the overlay that opens; none when it did not load.
QObject *loadOverlay(ScreenHarness &harness, bool list, const char *qml) {
    // `chosen` is declared first in the root's body, because both the list opener and the menu
    // entries of the Home and End test assign to it. The two markers are filled in a single call,
    // so text put in for the first is not searched for the second.
    QQuickItem *root =
        harness.load(overlayDocument(QStringLiteral("property string chosen\n%1\n%2")
                                         .arg(QLatin1String(list ? listOpener : menuOpener), QLatin1String(qml))
                                         .toUtf8()
                                         .constData()));
    if (!root) return nullptr;
    // A menu is an object of its own in the document and is found by its name. The drop-down list
    // belongs to its combo box, so there the opener is found first and asked for its popup.
    QObject *opener = harness.find<QObject>(list ? "opener" : "overlay");
    return list ? opener->property("popup").value<QObject *>() : opener;
}

// The entry that Return chooses stands out from the entries beside it by
// 3:1, and its text from it by 4.5:1, in light and dark, measured on the
// drawn window: in a menu, on a destructive entry (filled with its warning
// colour, not the accent), on the current entry of a marked menu and in the
// drop-down list.
TEST(DesignOverlays, TheHighlightedEntryStandsOutInLightAndDark) {
    struct Case {
        const char *name;
        const char *qml;
        int downs;  // Down presses after it opens
        const char *highlighted;
    };
    // In all four cases the highlight ends on an entry with a neighbour on both sides, so two
    // comparisons are made. The menus open on their first entry and need one Down, the marked menu
    // opens on its second entry and needs none, and the list goes from "Apple" to "eBay".
    const std::vector<Case> cases{
        {"menu", R"(AppMenu { id: overlay; objectName: "overlay"
                              AppMenuItem { text: "Settings"; shortcutText: "Ctrl+," }
                              AppMenuItem { text: "Link list"; shortcutText: "Ctrl+L" }
                              AppMenuItem { text: "Quit" } })",
         1, "Link list"},
        {"destructive", R"(AppMenu { id: overlay; objectName: "overlay"
                                     AppMenuItem { text: "Edit" }
                                     AppMenuItem { text: "Delete"; destructive: true }
                                     AppMenuItem { text: "Share" } })",
         1, "Delete"},
        {"current", R"(AppMenu { id: overlay; objectName: "overlay"; marksCurrent: true
                                 AppMenuItem { text: "tessaline.example" }
                                 AppMenuItem { text: "go.shop.example"; current: true }
                                 AppMenuItem { text: "links.example" } })",
         0, "go.shop.example"},
        {"list", "", 1, "eBay"},
    };
    // This one instance outlives the harness of a case. The scheme found here is put back at the
    // end of each case, so the next one opens its overlay under the scheme the test started with.
    auto *appearance = ui::SystemAppearance::instance();
    const auto previous = appearance->colorScheme();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageTrap trap;
        ScreenHarness harness;
        QObject *overlay = loadOverlay(harness, QLatin1String(c.name) == QLatin1String("list"), c.qml);
        ASSERT_NE(overlay, nullptr);
        harness.find("opener")->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(harness.window(), Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return overlay->property("opened").toBool(); }));
        for (int i = 0; i < c.downs; ++i) QTest::keyClick(harness.window(), Qt::Key_Down);
        // Fatal, because the measurements below are about this entry; on another one they would
        // say nothing about the case.
        ASSERT_EQ(highlightedEntry(harness), c.highlighted);
        harness.render(QStringLiteral("menu-highlight-%1").arg(QLatin1String(c.name)));

        // The scheme changes while the overlay stays open, so light and dark are measured on the
        // same highlighted entry. The image and the entries are taken again after each change.
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            appearance->setColorScheme(dark ? ui::SystemAppearance::ColorScheme::Dark
                                            : ui::SystemAppearance::ColorScheme::Light);
            const QImage image = harness.grab();
            const QList<QQuickItem *> entries = shownEntries(harness);
            const auto at = std::find_if(entries.begin(), entries.end(),
                                         [](QQuickItem *e) { return e->property("highlighted").toBool(); });
            ASSERT_NE(at, entries.end());
            QQuickItem *entry = *at;
            // Past the end of the label, clear of the rounded corners.
            const QPointF fillPoint(entry->width() - 2, entry->height() / 2);
            // Scene coordinates are used directly as pixel positions, so the grab has to hold one
            // pixel for each scene unit.
            const QColor fill = image.pixelColor(entry->mapToScene(fillPoint).toPoint());
            for (QQuickItem *neighbour : entries) {
                // Just the entries directly above and below are compared. Those further away do
                // not touch the highlighted one, and the entry itself would give a contrast of 1
                // with its own fill.
                if (neighbour == entry || std::abs(entries.indexOf(neighbour) - entries.indexOf(entry)) != 1) continue;
                const QColor beside = image.pixelColor(neighbour->mapToScene(fillPoint).toPoint());
                EXPECT_GE(contrast(fill, beside), 3.0)
                    << fill.name().toStdString() << " beside " << beside.name().toStdString();
            }
            // The label's darkest or lightest pixel against the fill.
            const QRect box = entry->mapRectToScene(entry->boundingRect()).toAlignedRect().adjusted(2, 2, -2, -2);
            // Glyph edges are blended with the fill and have less contrast than the text colour,
            // so the largest value found stands for the text. The box is drawn in by two pixels on
            // each side: a pixel of a neighbouring entry at the rim could otherwise pass for text.
            double text = 0;
            // QRect counts its last row and column as part of itself, so both loops run up to and
            // including bottom() and right().
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    text = std::max(text, contrast(image.pixelColor(x, y), fill));
            EXPECT_GE(text, 4.5) << "on " << fill.name().toStdString();
        }
        appearance->setColorScheme(previous);
        QTest::keyClick(harness.window(), Qt::Key_Escape);
    }
}

// Home and End highlight the first and the last entry that can be chosen
// (a hidden, a disabled entry or a separator is passed over), from either
// end, and Return then chooses that one; in a menu and in the drop-down
// list.
TEST(DesignOverlays, HomeAndEndGoToTheFirstAndTheLastEntry) {
    struct Case {
        const char *name;
        const char *qml;
        const char *first;
        const char *last;
    };
    // The menu opens on "Link list", its current entry, which lies between the two targets, so
    // Home and End both have to move. "Settings" is the first that can be chosen although a hidden
    // entry precedes it, and "Quit" the last although a disabled entry and a separator follow it.
    const std::vector<Case> cases{
        {"menu", R"(AppMenu { id: overlay; objectName: "overlay"
                              AppMenuItem { text: "hidden"; shown: false }
                              AppMenuItem { text: "Settings"; onChosen: root.chosen = text }
                              AppMenuItem { text: "Link list"; current: true; onChosen: root.chosen = text }
                              AppMenuSeparator {}
                              AppMenuItem { text: "Quit"; onChosen: root.chosen = text }
                              AppMenuItem { text: "No tags yet"; enabled: false }
                              AppMenuSeparator {} })",
         "Settings", "Quit"},
        {"list", "", "Amazon", "Etsy"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageTrap trap;
        ScreenHarness harness;
        QObject *overlay = loadOverlay(harness, QLatin1String(c.name) == QLatin1String("list"), c.qml);
        ASSERT_NE(overlay, nullptr);
        QQuickItem *opener = harness.find("opener");
        // `key` is the last one pressed before Return and decides what is chosen. The pass with
        // End comes first and leaves the last entry's text in `chosen`, so the pass with Home
        // cannot succeed on an old value: in the menu "Quit" has to become "Settings".
        for (const Qt::Key key : {Qt::Key_End, Qt::Key_Home}) {
            opener->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(harness.window(), Qt::Key_Space);
            ASSERT_TRUE(waitUntil([&] { return overlay->property("opened").toBool(); }));
            QTest::keyClick(harness.window(), Qt::Key_End);
            EXPECT_EQ(highlightedEntry(harness), c.last);
            // Pressed again on the last entry, End has to stay there.
            QTest::keyClick(harness.window(), Qt::Key_End);
            EXPECT_EQ(highlightedEntry(harness), c.last);
            QTest::keyClick(harness.window(), Qt::Key_Home);
            EXPECT_EQ(highlightedEntry(harness), c.first);
            // Up on the first entry must not wrap round to the last one.
            QTest::keyClick(harness.window(), Qt::Key_Up);
            EXPECT_EQ(highlightedEntry(harness), c.first);
            QTest::keyClick(harness.window(), key);
            QTest::keyClick(harness.window(), Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] { return !overlay->property("visible").toBool(); }));
            EXPECT_EQ(harness.root()->property("chosen").toString(), key == Qt::Key_End ? c.last : c.first);
            // Choosing an entry gives the focus back just as Escape does, which the next pass
            // needs in order to open the overlay with Space again.
            EXPECT_EQ(harness.window()->activeFocusItem(), opener);
        }
    }
}

// The popup item drawn topmost at `point` (window coordinates) among the
// overlay's: the highest z, the later child among equals.
QQuickItem *topmostAt(QQuickItem *overlay, QPointF point) {
    QQuickItem *top = nullptr;
    for (QQuickItem *child : overlay->childItems()) {
        // The point is mapped into the child's own coordinates, since contains() works in those. A
        // child that is invisible or does not cover the point cannot be what is seen there.
        if (!child->isVisible() || !child->contains(child->mapFromScene(point))) continue;
        // Children with the same z are painted in list order, the later over the earlier. With `>`
        // in place of `>=` the covered one would be returned. If no child covers the point the
        // result stays null.
        if (!top || child->z() >= top->z()) top = child;
    }
    return top;
}

// A menu, dialog or sheet opened from a sheet draws above it, whatever z the
// sheet was given (one sheet kept above another): the highlighted entry of
// a menu is seen, not hidden under the sheet.
TEST(DesignOverlays, WhatASheetOpensDrawsAboveIt) {
    struct Case {
        const char *name;
        const char *inner;  // QML inside the sheet's content: "innerOpener" opens "inner" on Space
    };
    const Case cases[] = {
        {"menu", R"(StatefulButton { id: innerOpener; objectName: "innerOpener"; text: "Domain"; focus: true
                        onClicked: inner.popup(innerOpener, 0, innerOpener.height) }
                    AppMenu { id: inner; objectName: "inner"
                        AppMenuItem { text: "tessaline.example" } AppMenuItem { text: "go.shop.example"; current: true } })"},
        {"dialog", R"(StatefulButton { objectName: "innerOpener"; text: "Delete"; focus: true; onClicked: inner.open() }
                      ConfirmationDialog { id: inner; objectName: "inner"; title: "Delete it?" })"},
        {"sheet", R"(StatefulButton { objectName: "innerOpener"; text: "More"; focus: true; onClicked: root.more = 1 }
                     Sheet { objectName: "inner"; title: "More"; item: root.more
                         onDismissRequested: root.more = null
                         content: Component { StatefulButton { text: "Close"; focus: true } } })"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageTrap trap;
        ScreenHarness harness;
        // `shown` starts at 1, so the outer sheet opens on load without a key. Its z of 1 is what
        // the case is about: none of the inner overlays sets a z, so one that stayed at the
        // default 0 would be drawn beneath it.
        QQuickItem *root = harness.load(QStringLiteral(R"(import QtQuick
import Tessaline.UI
Rectangle {
    id: root
    color: Theme.backgroundPrimary
    width: 420; height: 320
    property var shown: 1
    property var more: null
    Sheet { objectName: "outer"; title: "New link"; appearance: Sheet.Floating; z: 1; item: root.shown
            content: Component { Column { spacing: 10; %1 } } }
}
)")
                                            .arg(QLatin1String(c.inner)));
        ASSERT_NE(root, nullptr);
        QObject *outer = harness.find<QObject>("outer");
        ASSERT_TRUE(waitUntil([&] { return outer->property("opened").toBool(); }));
        // The sheet's content is a Component, so its button does not exist until the sheet has
        // created it. The search therefore comes after the wait.
        QQuickItem *opener = harness.find("innerOpener");
        ASSERT_NE(opener, nullptr);
        opener->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(harness.window(), Qt::Key_Space);
        QObject *inner = harness.find<QObject>("inner");
        ASSERT_NE(inner, nullptr);
        ASSERT_TRUE(waitUntil([&] { return inner->property("opened").toBool(); }));
        // The content item's parent is the popup's item, and the parent of that is the window's
        // layer for popups. Both sheets' items are children of this layer, which is why comparing
        // z among its children tells what is on top.
        QQuickItem *innerItem = inner->property("contentItem").value<QQuickItem *>()->parentItem();
        QQuickItem *overlay = innerItem->parentItem();
        ASSERT_NE(overlay, nullptr);
        // Every corner and the middle of what opened shows.
        const QRectF shown = innerItem->mapRectToScene(innerItem->boundingRect()).adjusted(1, 1, -1, -1);
        // The rectangle is one unit smaller on each side, which keeps the corner points off the
        // very edge. A popup at (10, 20) of 100 by 50 is tested at (60, 45) and at corners such as
        // (11, 21) and (109, 69).
        for (const QPointF point :
             {shown.center(), shown.topLeft(), shown.topRight(), shown.bottomLeft(), shown.bottomRight()})
            EXPECT_EQ(topmostAt(overlay, point), innerItem) << point.x() << "," << point.y();
        harness.render(QStringLiteral("overlay-above-sheet-%1").arg(QLatin1String(c.name)));
        harness.unload();
    }
}

// While a sheet or dialog is open, what lies under it neither shows nor
// acts for assistive tools, and the keys stay in it, also when the screen
// under it hands them to one of its controls; closed, all is as before.
TEST(DesignOverlays, WhatLiesUnderAnOpenOverlayIsOutOfReach) {
    for (const Overlay &o : overlays()) {
        const QString name = QString::fromLatin1(o.name);
        // Leaves the dialog and the two sheets. The entries that open a menu are recognised by
        // name alone, so a new one has to be named to match or it will be run here.
        if (name.endsWith(u"menu") || name.endsWith(u"button") || name == u"list-row") continue;
        SCOPED_TRACE(o.name);
        MessageTrap trap;
        ScreenHarness harness;
        QString body = QString::fromLatin1(o.qml);
        body += QStringLiteral(R"(
            property int taps: 0
            StatefulButton { objectName: "under"; y: 60; text: "Delete"; Accessible.name: text; onClicked: root.taps++ })");
        // The extra button stands below the opener, at y 60, and counts its presses in `taps`. It
        // is declared in the same root as the overlay, so it belongs to the screen underneath.
        QQuickItem *root = harness.load(overlayDocument(body.toUtf8().constData()));
        ASSERT_NE(root, nullptr);
        QObject *overlay = harness.find<QObject>("overlay");
        QQuickItem *opener = harness.find("opener");
        QQuickItem *under = harness.find("under");
        ASSERT_TRUE(overlay && opener && under);
        QQuickWindow *window = harness.window();
        AssistiveTools tools;
        const QString press = QAccessibleActionInterface::pressAction();

        opener->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return overlay->property("opened").toBool(); }));
        // Kept to be compared later: when the screen tries to take the focus, it has to come back
        // to this very item and not merely to something inside the overlay.
        QQuickItem *inOverlay = window->activeFocusItem();
        ASSERT_TRUE(inside(overlay, inOverlay));
        tools.on();
        EXPECT_TRUE(AssistiveTools::read(under)->state().invisible);
        EXPECT_TRUE(AssistiveTools::read(opener)->state().invisible);
        EXPECT_FALSE(AssistiveTools::read(inOverlay)->state().invisible);
        // The refusal is checked twice, by the answer here and by `taps` still being 0. The check
        // between them shows that a control inside the overlay does offer the press action, so the
        // refusal is not one that holds for the whole window.
        EXPECT_FALSE(AssistiveTools::act(under, press));
        EXPECT_TRUE(AssistiveTools::read(inOverlay)->actionInterface()->actionNames().contains(press));
        EXPECT_EQ(root->property("taps").toInt(), 0);

        under->forceActiveFocus(Qt::OtherFocusReason);
        // The focus may leave for a moment, so its return is waited for and not demanded at once.
        EXPECT_TRUE(waitUntil([&] { return window->activeFocusItem() == inOverlay; }))
            << (window->activeFocusItem() ? window->activeFocusItem()->metaObject()->className() : "nothing");
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !overlay->property("visible").toBool(); }));
        // The focus goes to the control that opened the overlay, although `under` was the last one
        // outside to hold it.
        EXPECT_EQ(window->activeFocusItem(), opener);
        EXPECT_FALSE(AssistiveTools::read(under)->state().invisible);
        EXPECT_TRUE(AssistiveTools::act(under, press));
        // Exactly 1: the press refused earlier was dropped and not kept for later, and the one
        // after closing took effect.
        EXPECT_EQ(root->property("taps").toInt(), 1);
        harness.unload();
    }
}

// A sheet's frame is named by its title for screen readers; a dialog is a
// dialog headed by its title.
TEST(DesignOverlays, DialogsAndSheetsAreNamedByTheirTitle) {
    for (const Overlay &o : overlays()) {
        const QString name = QString::fromLatin1(o.name);
        if (name.endsWith(u"menu") || name.endsWith(u"button") || name == u"list-row") continue;
        SCOPED_TRACE(o.name);
        MessageTrap trap;
        ScreenHarness harness;
        QQuickItem *root = harness.load(overlayDocument(o.qml));
        ASSERT_NE(root, nullptr);
        QObject *overlay = harness.find<QObject>("overlay");
        ASSERT_NE(overlay, nullptr);
        // Emits the opener's signal directly. Naming does not depend on how the overlay was
        // opened, so neither focus nor keys are needed here.
        QMetaObject::invokeMethod(harness.find<QObject>("opener"), "clicked");
        ASSERT_TRUE(waitUntil([&] { return overlay->property("opened").toBool(); }));
        // Read from the overlay and not written out again, so the check follows the title given in
        // the table.
        const QString title = overlay->property("title").toString();
        auto *content = overlay->property("contentItem").value<QQuickItem *>();
        QAccessibleInterface *popup = QAccessible::queryAccessibleInterface(content->parentItem());
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->role(), QAccessible::Dialog);
        // In a dialog the title is a heading of its own inside the popup. A sheet has instead a
        // frame that is itself a dialog named by the title, so the two kinds are asked for
        // different items.
        if (name == u"dialog") {
            auto *header = overlay->findChild<QQuickItem *>("alertTitle");
            ASSERT_NE(header, nullptr);
            QAccessibleInterface *heading = QAccessible::queryAccessibleInterface(header);
            EXPECT_EQ(heading->role(), QAccessible::Heading);
            EXPECT_EQ(heading->text(QAccessible::Name), title);
        } else {
            auto *frameItem = overlay->findChild<QQuickItem *>("sheetFrame");
            ASSERT_NE(frameItem, nullptr);
            QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(frameItem);
            EXPECT_EQ(frame->role(), QAccessible::Dialog);
            EXPECT_EQ(frame->text(QAccessible::Name), title);
        }
        harness.unload();
    }
}

// The dialog's actions run once it has closed and the focus is back with its
// opener; Return presses the focused action, not the default, and Escape runs
// the cancelling one. A confirmation opens on Cancel: Return deletes only
// from Delete.
TEST(DesignOverlays, ADialogRunsTheFocusedActionAfterGivingTheFocusBack) {
    MessageTrap trap;
    ScreenHarness harness;
    // note() adds "@opener" when the opener has the focus at the moment the handler runs. That
    // puts the order of events into the log: an action run before the focus was back would leave a
    // plain "confirmed;".
    QQuickItem *root = harness.load(QStringLiteral(R"(import QtQuick
import Tessaline.UI
Item {
    id: root
    width: 420; height: 260
    property string log
    function note(what: string) { log += what + (opener.activeFocus ? "@opener" : "") + ";" }
    StatefulButton { id: opener; objectName: "opener"; text: "Delete"; onClicked: dialog.open() }
    ConfirmationDialog { id: dialog; objectName: "dialog"; title: "Delete this link?"
                         onConfirmed: root.note("confirmed"); onCancelled: root.note("cancelled") }
}
)"));
    ASSERT_NE(root, nullptr);
    QObject *dialog = harness.find<QObject>("dialog");
    QQuickWindow *window = harness.window();
    QQuickItem *opener = harness.find("opener");
    // Takes the dialog once from opening to closed. A fatal assertion in here would leave just the
    // lambda and not the test, so the checks are plain expectations.
    auto run = [&](std::vector<Qt::Key> keys) {
        opener->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Space);
        EXPECT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
        // Checked at the start of each run, so it also covers opening after Delete had the focus
        // in the run before: the dialog must not remember that button.
        EXPECT_EQ(window->activeFocusItem(), dialog->findChild<QQuickItem *>("cancelButton"));
        for (const Qt::Key k : keys) QTest::keyClick(window, k);
        EXPECT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
    };
    // Return on the focused Cancel and Escape both cancel. One Tab moves from Cancel to the
    // confirming button, where Return and then Space confirm, which gives two entries of each kind
    // in this order.
    run({Qt::Key_Return});
    run({Qt::Key_Escape});
    run({Qt::Key_Tab, Qt::Key_Return});
    run({Qt::Key_Tab, Qt::Key_Space});
    // The log grows over all four runs and is compared as a whole, so an action that ran twice or
    // a signal too many would show as well.
    EXPECT_EQ(root->property("log").toString(), "cancelled@opener;cancelled@opener;confirmed@opener;confirmed@opener;");
}

// Without a message a dialog or an alert has no empty band for it: its
// buttons follow its last words one padding below, title or message.
TEST(DesignOverlays, AnEmptyMessageLeavesNoBand) {
    struct Case {
        const char *name;
        const char *qml;  // an overlay named "overlay"
        // Whether the message is expected to show. It also selects which text the distance to the
        // buttons is measured from.
        bool message;
    };
    const std::vector<Case> cases{
        {"dialog with a message", R"(ConfirmationDialog { objectName: "overlay"; title: "Delete this link?"
                                     message: "Nothing brings it back." })",
         true},
        {"dialog without", R"(ConfirmationDialog { objectName: "overlay"; title: "Delete root.example?" })", false},
        {"alert with a suggestion", R"(ErrorAlert { objectName: "overlay"
            error: { "errorDescription": "Could not create the link", "recoverySuggestion": "Try again." } })",
         true},
        {"alert without",
         R"(ErrorAlert { objectName: "overlay"; error: { "errorDescription": "Could not create the link" } })", false},
        {"alert with an empty suggestion", R"(ErrorAlert { objectName: "overlay"
            error: { "errorDescription": "Could not create the link", "recoverySuggestion": "" } })",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageTrap trap;
        ScreenHarness harness;
        ASSERT_NE(harness.load(overlayDocument(c.qml)), nullptr);
        QObject *overlay = harness.find<QObject>("overlay");
        ASSERT_NE(overlay, nullptr);
        // An alert opens by itself, a dialog when asked.
        if (!overlay->property("visible").toBool()) QMetaObject::invokeMethod(overlay, "open");
        ASSERT_TRUE(waitUntil([&] { return overlay->property("opened").toBool(); }));
        auto *footer = overlay->property("footer").value<QQuickItem *>();
        auto *title = overlay->findChild<QQuickItem *>("alertTitle");
        // Needed in the cases without a message too: the item has to exist and be invisible, and
        // the assertion below fails if it was never created.
        auto *message = overlay->findChild<QQuickItem *>("message");
        ASSERT_TRUE(footer && title && message);
        const auto sceneY = [](QQuickItem *item) { return item->mapToScene({0, 0}).y(); };
        // What the body ends with sits one padding above the buttons.
        QQuickItem *last = c.message ? message : title;
        // From the lower edge of the last text to the top of the buttons. With a title at 40 that
        // is 24 high and buttons at 82, it is 82 - 64 = 18, right for a bottom padding of 18; a
        // hidden message that still took 8 of spacing would make it 26 and fail.
        const qreal lastToButtons = sceneY(footer) - (sceneY(last) + last->height());
        EXPECT_EQ(message->isVisible(), c.message);
        // One unit of tolerance allows for positions that are rounded to whole pixels.
        EXPECT_NEAR(lastToButtons, overlay->property("bottomPadding").toReal(), 1);
        if (c.message) {
            EXPECT_GT(message->height(), 0);
            EXPECT_GE(sceneY(message), sceneY(title) + title->height());
        }
        if (QLatin1String(c.name) == QLatin1String("dialog without")) harness.render("dialog-without-message");
        harness.unload();
    }
}

// An alert in a host lower than it needs keeps its buttons whole in the
// window and the words it scrolls clear of them; in a roomy host nothing
// scrolls, so nothing it says is hidden.
TEST(DesignOverlays, AnAlertKeepsItsWordsClearOfItsButtonsInAnyHost) {
    // The length has to suit both hosts below: too much for one 157 high, yet fitting without
    // scrolling into one 420 high. Changing the text or the sizes can break either side.
    const QString longText = QStringLiteral("Links it made stay in the history, and so do their clicks. ").repeated(3);
    // The QML is a QString because the long text is filled in first. The alert dialog and the link
    // opener are started by a timer of zero, which fires from the event loop once the scene is
    // loaded. The address ends in 96 characters without a space, so it cannot be wrapped at spaces
    // like the other texts.
    const struct {
        const char *name;
        QString qml;
    } alerts[] = {
        {"alert dialog", QStringLiteral(R"(
            AlertDialog { id: alert; objectName: "overlay"; title: "Remove the integration with is.gd?"; message: "%1"
                          actions: [DialogAction { text: "Cancel"; cancels: true }, DialogAction { text: "Remove"; destructive: true }] }
            Timer { interval: 0; running: true; onTriggered: alert.open() })")
                             .arg(longText)},
        {"error alert", QStringLiteral(R"(
            ErrorAlert { objectName: "overlay"; error: { "errorDescription": "The link could not be made", "recoverySuggestion": "%1" } })")
                            .arg(longText)},
        {"unopened link alert", QStringLiteral(R"(
            LinkOpener { id: link; address: "https://tessaline.example/support/a/long/path/%1" }
            Timer { interval: 0; running: true; onTriggered: link.open() }
            UnopenedLinkAlert { objectName: "overlay"; opener: link })")
                                    .arg(QStringLiteral("segment-").repeated(12))},
    };
    // Gives the item's full rectangle, including any part that a clipping parent hides. What is
    // really seen has to be cut out separately.
    const auto sceneRect = [](QQuickItem *item) { return item->mapRectToScene({0, 0, item->width(), item->height()}); };
    for (const QSize host : {QSize(245, 157), QSize(420, 420)}) {
        for (const auto &a : alerts) {
            SCOPED_TRACE(QStringLiteral("%1 in %2x%3").arg(a.name).arg(host.width()).arg(host.height()).toStdString());
            MessageTrap trap;
            ScreenHarness harness;
            const QString source = QStringLiteral(
                                       "import QtQuick\nimport Tessaline.UI\n"
                                       "Rectangle { color: Theme.backgroundPrimary\n%1\n}\n")
                                       .arg(a.qml);
            // The root sets no size in its QML; the third argument gives it the host's.
            ASSERT_NE(harness.load(source, {}, host), nullptr);
            auto *overlay = harness.find<QObject>("overlay");
            ASSERT_NE(overlay, nullptr);
            ASSERT_TRUE(waitUntil([&] { return overlay->property("opened").toBool(); }));
            // The geometry below is read once with no further waiting, so pending events get
            // another 50 ms first.
            QTest::qWait(50);
            auto *body = overlay->property("contentItem").value<QQuickItem *>();
            auto *footer = overlay->property("footer").value<QQuickItem *>();
            ASSERT_TRUE(body && footer);
            const QRectF window(0, 0, host.width(), host.height());
            const QRectF buttons = sceneRect(footer);
            EXPECT_TRUE(window.contains(buttons)) << "the buttons at " << buttons.top() << " to " << buttons.bottom();
            // What the body shows of each text: all of it, or what its clip lets through.
            const QRectF shown = body->clip() ? sceneRect(body) : window;
            for (QQuickItem *text : body->findChildren<QQuickItem *>()) {
                // Keeps the visible items that have a text and some width. Containers and icons
                // without a `text` property would cover areas that hold no words.
                if (!text->isVisible() || !text->property("text").isValid() || text->width() <= 0) continue;
                // Cut to what the body lets through. For a body from 30 to 110 and buttons from
                // 110, a text from 40 to 200 counts as 40 to 110; touching edges do not intersect,
                // so it passes. A text scrolled wholly out of sight leaves an empty rectangle,
                // which intersects nothing.
                const QRectF drawn = sceneRect(text) & shown;
                EXPECT_FALSE(drawn.intersects(buttons)) << text->objectName().toStdString() << " drawn to "
                                                        << drawn.bottom() << ", the buttons from " << buttons.top();
            }
            const qreal contentHeight = body->property("contentHeight").toReal();
            // The height alone decides which of the two expectations holds, so another host size
            // has to lie clearly on one side: above 400 and roomy, or too low for the words.
            if (host.height() > 400) {
                // Half a unit of slack covers fractional text heights, which need no scrolling.
                EXPECT_GE(body->height() + 0.5, contentHeight) << "a roomy host scrolls nothing";
            } else {
                // This also guards the overlap check above: if all the words fitted in the low
                // host, nothing would have been clipped and that case would prove nothing.
                EXPECT_LT(body->height(), contentHeight) << "what does not fit scrolls";
            }
            // The spaces in the name become hyphens, so "error alert" in the low host is drawn as
            // "alert-error-alert-in-245x157".
            harness.render(QStringLiteral("alert-%1-in-%2x%3")
                               .arg(QString::fromLatin1(a.name).replace(' ', '-'))
                               .arg(host.width())
                               .arg(host.height()));
            harness.unload();
        }
    }
}

}  // namespace
}  // namespace tessa::test
