#include "TessalineUIKit/design/app_window.h"

#include <QQuickItem>

namespace tessa::ui {

AppWindow::AppWindow(QWindow *parent) : QQuickWindow(parent) {
    // A closed window tells assistive tools of no control with the keys,
    // whichever window the desktop activates next. The control that had them
    // keeps its place in its scopes and has them again once the window is
    // active again, as after any switch to another window.
    connect(this, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible && contentItem()) contentItem()->setFocus(false, Qt::ActiveWindowFocusReason);
    });
}

void AppWindow::setInitialSize(const QSize &size) {
    if (size == initialSize_) return;
    initialSize_ = size;
    emit initialSizeChanged();
}

}  // namespace tessa::ui
