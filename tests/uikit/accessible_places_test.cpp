// Where assistive tools are told the controls and windows are: in the
// screen's pixels, which they point at and highlight, also on a scaled
// screen (also run with QT_SCALE_FACTOR 1.5 and 2).
#include "support/message_trap.h"
#include "support/sync_wait.h"
#include "uikit/assistive_tools.h"
#include "uikit/screen_harness.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdlib>

#include <gtest/gtest.h>

namespace tessa::test {
namespace {

QPoint inPixels(QPointF point, qreal scale) { return (point * scale).toPoint(); }

// Where `item` is drawn, in the screen's pixels, its window at `windowAt`.
QRect drawnAt(QQuickItem *item, QPoint windowAt, qreal scale) {
    return {windowAt + inPixels(item->mapToScene({0, 0}), scale),
            QSizeF(item->width() * scale, item->height() * scale).toSize()};
}

TEST(AccessiblePlaces, ControlsAndTheirWindowAreWhereTheScreenShowsThem) {
    MessageTrap trap;
    ScreenHarness harness;
    QQuickItem *root = harness.load(QStringLiteral(R"(
        import QtQuick
        import Tessaline.UI
        Item {
            StatefulButton { objectName: "button"; x: 40; y: 30; width: 120; height: 24; text: "Privacy Policy"; Accessible.name: text }
            StyledTextField { objectName: "field"; x: 210; y: 80; width: 80; accessibleName: "Your domain" }
        })"),
                                    {}, QSize(300, 200));
    ASSERT_NE(root, nullptr);
    AssistiveTools tools;
    QQuickWindow *window = harness.window();
    // The test platform's screens have no pixel ratio of their own: all of
    // it is the scaling.
    const qreal scale = window->devicePixelRatio();
    const QPoint windowAt = inPixels(window->position(), scale);

    QAccessibleInterface *shownIn = QAccessible::queryAccessibleInterface(window);
    ASSERT_NE(shownIn, nullptr);
    EXPECT_EQ(shownIn->rect(), QRect(windowAt, window->size() * scale));

    QQuickItem *field = qvariant_cast<QQuickItem *>(harness.find("field")->property("input"));
    for (QQuickItem *item : {harness.find("button"), field}) {
        ASSERT_NE(item, nullptr);
        QAccessibleInterface *accessible = AssistiveTools::read(item);
        ASSERT_NE(accessible, nullptr);
        const QRect expected = drawnAt(item, windowAt, scale);
        EXPECT_EQ(accessible->rect(), expected) << accessible->text(QAccessible::Name).toStdString();
        // Shown, also at the right of the window, which the screen's pixels
        // put beyond the window's width in scaled ones.
        EXPECT_FALSE(accessible->state().offscreen) << accessible->text(QAccessible::Name).toStdString();
        EXPECT_FALSE(accessible->state().invisible) << accessible->text(QAccessible::Name).toStdString();
        // And what lies at a point of the screen is what is drawn there.
        QAccessibleInterface *atCentre = shownIn->childAt(expected.center().x(), expected.center().y());
        while (atCentre && atCentre->object() != item) {
            QAccessibleInterface *deeper = atCentre->childAt(expected.center().x(), expected.center().y());
            if (!deeper || deeper == atCentre) break;
            atCentre = deeper;
        }
        ASSERT_NE(atCentre, nullptr);
        EXPECT_EQ(atCentre->object(), item);
    }
    harness.unload();
}

// An open sheet, its panel (the popup's own item, a dialog) and its frame
// (a dialog named by its title), is told where it is drawn.
TEST(AccessiblePlaces, ASheetIsWhereTheScreenShowsIt) {
    MessageTrap trap;
    ScreenHarness harness;
    AssistiveTools tools;
    QQuickItem *root = harness.load(QStringLiteral(R"(
        import QtQuick
        import Tessaline.UI
        Item {
            Sheet {
                objectName: "sheet"
                appearance: Sheet.Floating
                title: "Edit"
                item: 1
                content: Component { Text { text: "Edit"; Accessible.role: Accessible.Heading; Accessible.name: text } }
            }
        })"),
                                    {}, QSize(500, 400));
    ASSERT_NE(root, nullptr);
    QQuickWindow *window = harness.window();
    const qreal scale = window->devicePixelRatio();
    const QPoint windowAt = inPixels(window->position(), scale);
    QList<QQuickItem *> sheetItems;
    ASSERT_TRUE(waitUntil([&] {
        sheetItems.clear();
        for (QQuickItem *item : harness.windowItems())
            if (item->isVisible() && (item->inherits("QQuickPopupItem") || item->objectName() == "sheetFrame"))
                sheetItems << item;
        // Faded in: a clear item is told nowhere.
        return sheetItems.size() == 2 && sheetItems.first()->width() > 0 && sheetItems.first()->opacity() == 1;
    }));
    for (QQuickItem *item : sheetItems) {
        QAccessibleInterface *accessible = AssistiveTools::read(item);
        ASSERT_NE(accessible, nullptr) << item->metaObject()->className();
        EXPECT_EQ(accessible->role(), QAccessible::Dialog) << item->metaObject()->className();
        // (The popup's item is named by its title once assistive tools
        // were on when it came.)
        if (item->objectName() == "sheetFrame") EXPECT_EQ(accessible->text(QAccessible::Name), "Edit");
        const QRect expected = drawnAt(item, windowAt, scale);
        // Within a pixel: a scale of 1.5 leaves halves to round.
        const QRect told = accessible->rect();
        EXPECT_TRUE(std::abs(told.x() - expected.x()) <= 1 && std::abs(told.y() - expected.y()) <= 1 &&
                    std::abs(told.width() - expected.width()) <= 1 && std::abs(told.height() - expected.height()) <= 1)
            << item->metaObject()->className() << " told at " << told.x() << "," << told.y() << " " << told.width()
            << "x" << told.height() << ", drawn at " << expected.x() << "," << expected.y() << " " << expected.width()
            << "x" << expected.height();
    }
    harness.unload();
}

}  // namespace
}  // namespace tessa::test
