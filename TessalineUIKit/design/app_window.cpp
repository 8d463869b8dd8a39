#include "TessalineUIKit/design/app_window.h"

namespace tessa::ui {

AppWindow::AppWindow(QWindow *parent) : QQuickWindow(parent) {}

}  // namespace tessa::ui
