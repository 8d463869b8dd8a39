#include "Tessa_Line/placeholder_window.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessa::app {

PlaceholderWindow::PlaceholderWindow(const QString &title, const QString &text, const QString &actionText,
                                     QWidget *parent)
    : QWidget(parent, Qt::Window) {
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(text, this);
    label->setWordWrap(true);
    layout->addWidget(label);
    if (!actionText.isEmpty()) {
        auto *button = new QPushButton(actionText, this);
        connect(button, &QPushButton::clicked, this, &PlaceholderWindow::done);
        layout->addWidget(button, 0, Qt::AlignRight);
    }
    resize(360, 160);
}

void PlaceholderWindow::present() {
    show();
    raise();
    activateWindow();
}

}  // namespace tessa::app
