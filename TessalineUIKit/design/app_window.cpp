#include "TessalineUIKit/design/app_window.h"

namespace tessa::ui {

AppWindow::AppWindow(QWindow *parent) : QQuickWindow(parent) {}

void AppWindow::setInitialSize(const QSize &size) {
    if (size == initialSize_) return;
    initialSize_ = size;
    emit initialSizeChanged();
}

}  // namespace tessa::ui
