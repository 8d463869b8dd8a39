#include "Tessa_Line/windows/pop_up_window.h"

#include "support/sync_wait.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using tessa::app::PopUpWindow;
using tessa::test::waitUntil;

namespace {

void processEventsFor(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Opened again right after it closed, the panel stays open with the focus:
// the focus loss of the closing, which X11 reports late, does not close it.
TEST(PopUpWindowDesktop, OpenedAgainAtOnceAfterClosingItStaysOpenWithTheFocus) {
    PopUpWindow panel;
    auto *content = new QQuickItem;  // the panel's own
    content->setImplicitHeight(120);
    panel.setContent(content);
    const QRect anchor(600, 0, 22, 22);

    panel.open(anchor);
    ASSERT_TRUE(waitUntil([&] { return panel.isActive(); }));

    for (const int reopenAfter : {0, 20}) {
        SCOPED_TRACE(reopenAfter);
        panel.hide();
        processEventsFor(reopenAfter);
        panel.open(anchor);
        // The report of the lost focus comes due while the app is busy.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        processEventsFor(600);
        EXPECT_TRUE(panel.isVisible());
        EXPECT_TRUE(panel.isActive());
    }
    // No focus loss was taken for the panel's own closing: a click opens it.
    panel.hide();
    panel.toggle(anchor);
    EXPECT_TRUE(waitUntil([&] { return panel.isVisible() && panel.isActive(); }));
}

}  // namespace
