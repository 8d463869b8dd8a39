#include "Tessa_Line/windows/pop_up_window.h"

#include "platform/windowing/window_activation.h"

#include <QKeyEvent>
#include <QQuickItem>

#include <cmath>
#include <utility>

namespace tessa::app {

PopUpWindow::PopUpWindow(Clock &clock, std::function<void()> refresh) : clock_(clock), refresh_(std::move(refresh)) {
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setTitle(QStringLiteral("Tessa Line"));
    resize(1, 1);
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
    connect(content, &QQuickItem::implicitWidthChanged, this, &PopUpWindow::fit);
    connect(content, &QQuickItem::implicitHeightChanged, this, &PopUpWindow::fit);
    fit();
}

QSize PopUpWindow::contentSize() const {
    if (!content_) return size();
    return {std::max(1, int(std::ceil(content_->implicitWidth()))),
            std::max(1, int(std::ceil(content_->implicitHeight())))};
}

void PopUpWindow::fit() {
    const QSize size = contentSize();
    if (content_) content_->setSize(size);
    if (anchor_) {
        position(*anchor_, screens_);
    } else {
        resize(size);
    }
}

void PopUpWindow::position(const QRect &anchor, const QList<platform::ScreenArea> &screens) {
    anchor_ = anchor;
    screens_ = screens;
    const QSize size = contentSize();
    const auto screen = platform::screenOf(anchor, screens);
    if (!screen) {
        resize(size);
        return;
    }
    // No larger than the area: on a scaled screen the newest links at the
    // bottom give way, the form stays.
    const QSize fitting = size.boundedTo(screen->availableGeometry.size());
    setGeometry(platform::placeAtAnchor(fitting, anchor, *screen, platform::AnchorAlignment::leading, 0).frame);
}

void PopUpWindow::toggle(const QRect &anchor, const QList<platform::ScreenArea> &screens) {
    if (isVisible()) {
        hide();
        return;
    }
    // The click (or the hotkey's keyboard grab) that took the panel's focus
    // closed it; this is that click or key arriving.
    const bool justLostFocus = lostFocusAt_ && clock_.now() - *lostFocusAt_ < focusLossGrace;
    lostFocusAt_.reset();
    if (!justLostFocus) open(anchor, screens);
}

void PopUpWindow::open(const QRect &anchor, const QList<platform::ScreenArea> &screens) {
    lostFocusAt_.reset();
    if (refresh_) refresh_();
    // What it shows is refreshed before it is placed: its height may change.
    present();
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

void PopUpWindow::keyPressEvent(QKeyEvent *event) {
    ui::AppWindow::keyPressEvent(event);
    if (event->isAccepted() || event->key() != Qt::Key_Escape) return;
    event->accept();
    hide();
}

}  // namespace tessa::app
