#pragma once

#include "support/message_trap.h"
#include "uikit/screen_harness.h"

#include "platform/clock/clock.h"

#include <QCoreApplication>
#include <QPointF>
#include <QTest>

#include <gtest/gtest.h>

namespace tessa::test {

// A screen over the preview container whose clock (the story pager's) moves
// only when told.
class PagerScreenTest : public testing::Test {
protected:
    PagerScreenTest() { harness.container().setAppStores({.clock = &clock}); }

    QQuickItem *item(const char *name) const { return harness.find(QString::fromLatin1(name)); }
    // Lets the layouts place what changed (and the button row's 0.1 s
    // animation end) before the next click aims.
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        QTest::qWait(150);
    }
    void click(QQuickItem *target, QPointF at = {-1, -1}) {
        ASSERT_NE(target, nullptr);
        if (at.x() < 0) at = {target->width() / 2, target->height() / 2};
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, target->mapToScene(at).toPoint());
        settle();
    }

    FakeClock clock;
    MessageTrap trap;
    ScreenHarness harness;
};

}  // namespace tessa::test
