#include "Tessa_Line/windows/pop_up_window.h"

#include "platform/windowing/window_activation.h"

#include <QKeyEvent>
#include <QQuickItem>

#include <cmath>
#include <utility>

namespace tessa::app {

PopUpWindow::PopUpWindow(Clock &clock) : clock_(clock) {
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setTitle(QStringLiteral("Tessa Line"));
    resize(panelWidth, 1);
    connect(this, &QWindow::activeChanged, this, [this] {
        if (isActive()) return;
        if (pendingOpening_) {
            openPending();
            return;
        }
        // Another window, of this app or another, took the focus.
        if (!isVisible()) return;
        lostFocusAt_ = clock_.now();
        hide();
    });
}

PopUpWindow::~PopUpWindow() {
    // Made by QML: it goes before this window's scene.
    delete content_.data();
}

void PopUpWindow::setContent(QQuickItem *content) {
    delete content_.data();
    content_ = content;
    if (!content) return;
    content->setParent(this);
    content->setParentItem(contentItem());
    content->setWidth(panelWidth);
    connect(content, &QQuickItem::implicitHeightChanged, this, &PopUpWindow::fit);
    fit();
}

void PopUpWindow::fit() {
    const int height = content_ ? std::max(1, int(std::ceil(content_->implicitHeight()))) : 1;
    if (content_) content_->setHeight(height);
    if (anchor_) {
        position(*anchor_, screens_);
    } else {
        resize(panelWidth, height);
    }
}

void PopUpWindow::position(const QRect &anchor, const QList<platform::ScreenArea> &screens) {
    anchor_ = anchor;
    screens_ = screens;
    const int height = content_ ? std::max(1, int(std::ceil(content_->implicitHeight()))) : this->height();
    const QSize size(panelWidth, height);
    const auto screen = platform::screenOf(anchor, screens);
    if (!screen) {
        resize(size);
        return;
    }
    setGeometry(platform::placeAtAnchor(size, anchor, *screen, platform::AnchorAlignment::leading, 0).frame);
}

void PopUpWindow::open(const QRect &anchor, const QList<platform::ScreenArea> &screens) {
    lostFocusAt_.reset();
    if (!isVisible() && isActive() && platform::reportsFocusLossLate()) {
        // Closed a moment ago, and the late report of the focus taken from
        // the closed panel would close the panel just opened: it opens once
        // the report is in, or after a short wait should none come.
        const bool waiting = pendingOpening_.has_value();
        pendingOpening_ = Opening{anchor, screens};
        if (!waiting) clock_.callAfter(staleFocusWait, this, [this] { openPending(); });
        return;
    }
    pendingOpening_.reset();
    position(anchor, screens);
    platform::bringToFront(this);
}

void PopUpWindow::openPending() {
    if (!pendingOpening_) return;
    const Opening opening = *std::exchange(pendingOpening_, std::nullopt);
    position(opening.anchor, opening.screens);
    platform::bringToFront(this);
}

bool PopUpWindow::takeFocusLoss() {
    const bool recent = lostFocusAt_ && clock_.now() - *lostFocusAt_ < focusLossGrace;
    lostFocusAt_.reset();
    return recent;
}

void PopUpWindow::keyPressEvent(QKeyEvent *event) {
    QQuickWindow::keyPressEvent(event);
    if (event->isAccepted() || event->key() != Qt::Key_Escape) return;
    event->accept();
    hide();
}

}  // namespace tessa::app
