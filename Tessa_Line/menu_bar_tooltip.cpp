#include "Tessa_Line/menu_bar_tooltip.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTextOption>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace tessa::app {
namespace {

constexpr int fadeSteps = 10;
constexpr Clock::Duration fadeStepInterval = MenuBarTooltipWindowController::fadeDuration / fadeSteps;

// How many told messages stay to be asked about after others replaced them
// while the bubble shows.
constexpr int keptNotices = 4;

class NoticeAccessible : public QAccessibleWidget {
public:
    explicit NoticeAccessible(MenuBarTooltipNotice *notice) : QAccessibleWidget(notice, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<const MenuBarTooltipNotice *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *noticeAccessible(const QString &className, QObject *object) {
    if (className != QLatin1String(MenuBarTooltipNotice::staticMetaObject.className()) || !object->isWidgetType())
        return nullptr;
    return new NoticeAccessible(static_cast<MenuBarTooltipNotice *>(object));
}

}  // namespace

QPainterPath TooltipShape::path(const QRectF &rect, qreal arrowX, bool arrowUp) {
    const qreal r = cornerRadius, w = arrowWidth, h = arrowHeight, t = arrowTipRadius;
    const qreal mid = rect.center().y() + h / 2;
    const qreal top = rect.top() + h;
    const qreal tipX = rect.left() + std::clamp(arrowX, r + w / 2, std::max(r + w / 2, rect.width() - r - w / 2));
    QPainterPath path;
    path.moveTo(rect.left(), mid);
    path.quadTo(rect.left(), rect.bottom(), rect.left() + r, rect.bottom());
    path.lineTo(rect.right() - r, rect.bottom());
    path.quadTo(rect.right(), rect.bottom(), rect.right(), mid);
    path.quadTo(rect.right(), top, rect.right() - r, top);
    path.lineTo(tipX + w / 2, top);
    path.lineTo(tipX + t, rect.top() + t);
    path.quadTo(tipX, rect.top(), tipX - t, rect.top() + t);  // the rounded tip
    path.lineTo(tipX - w / 2, top);
    path.lineTo(rect.left() + r, top);
    path.quadTo(rect.left(), top, rect.left(), mid);
    if (arrowUp) return path;
    return QTransform(1, 0, 0, -1, 0, rect.top() + rect.bottom()).map(path);
}

std::optional<TooltipScreen> tooltipScreen(const std::optional<QRect> &anchor, const QList<TooltipScreen> &screens) {
    return platform::screenOf(anchor, screens);
}

TooltipPlacement placeTooltip(QSize size, const std::optional<QRect> &anchor, const QList<TooltipScreen> &screens) {
    const int width = size.width(), height = size.height();
    const auto screen = tooltipScreen(anchor, screens);
    if (!screen) return {QRect(QPoint(0, 0), size), true, width / 2};
    const QRect area = screen->availableGeometry;
    if (!anchor) {
        const int right = area.x() + area.width() - tooltipScreenMargin;
        return {QRect(std::max(area.left() + tooltipScreenMargin, right - width), area.top() + tooltipScreenMargin,
                      width, height),
                true, width / 2};
    }
    const auto placed =
        platform::placeAtAnchor(size, *anchor, *screen, platform::AnchorAlignment::centred, tooltipScreenMargin);
    const int centreX = anchor->x() + anchor->width() / 2;
    const int arrowMin = int(TooltipShape::cornerRadius + TooltipShape::arrowWidth / 2);
    const int arrowX = std::clamp(centreX - placed.frame.x(), arrowMin, std::max(arrowMin, width - arrowMin));
    return {placed.frame, placed.below, arrowX};
}

TooltipPlacement placeTooltipClearOf(QSize size, const QRect &window, const QList<TooltipScreen> &screens) {
    const int width = size.width(), height = size.height();
    const auto screen = platform::screenOf(window, screens);
    if (!screen) return {QRect(QPoint(0, 0), size), true, width / 2};
    const QRect area = screen->availableGeometry;
    const int left = area.left() + tooltipScreenMargin;
    const int right = area.x() + area.width() - tooltipScreenMargin;
    const int x = std::clamp(window.x() + (window.width() - width) / 2, left, std::max(left, right - width));
    const int bottom = area.y() + area.height() - tooltipScreenMargin;
    const int below = window.y() + window.height() + tooltipScreenMargin;
    const int above = window.y() - tooltipScreenMargin - height;
    int y;
    bool arrowUp = true;
    if (below + height <= bottom) {
        y = below;
    } else if (above >= area.top() + tooltipScreenMargin) {
        y = above;
        arrowUp = false;
    } else {
        y = std::max(area.top() + tooltipScreenMargin, bottom - height);
    }
    const int arrowMin = int(TooltipShape::cornerRadius + TooltipShape::arrowWidth / 2);
    const int centreX = window.x() + window.width() / 2;
    const int arrowX = std::clamp(centreX - x, arrowMin, std::max(arrowMin, width - arrowMin));
    return {QRect(x, y, width, height), arrowUp, arrowX};
}

MenuBarTooltipNotice::MenuBarTooltipNotice(const QString &text, QWidget *bubble) : QWidget(bubble), text_(text) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(noticeAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

MenuBarTooltipView::MenuBarTooltipView(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Tessa Line"));
}

MenuBarTooltipView::~MenuBarTooltipView() = default;

QSize MenuBarTooltipView::setText(const QString &text, int maxWidth) {
    text_ = text;
    // Assistive tools name the bubble by what it says.
    setAccessibleName(text);
    const int widthLimit = std::max(maxWidth, minimumWidth);
    const int lineWidth = widthLimit - 2 * horizontalPadding;
    QString laidOut = text;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout_ = std::make_unique<QTextLayout>(laidOut, font());
    QTextOption option(Qt::AlignHCenter);
    // Long addresses in error texts have no spaces to break at.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(option);
    layout_->beginLayout();
    qreal y = 0;
    qreal widest = 0;
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout_->endLayout();
    textSize_ = QSizeF(lineWidth, y);

    const int width = std::clamp(int(std::ceil(widest)) + 2 * horizontalPadding, int(minimumWidth), widthLimit);
    const int height = std::max(minimumHeight, int(std::ceil(y + TooltipShape::arrowHeight)) + 2 * verticalPadding);
    resize(width, height);
    update();
    return QSize(width, height);
}

void MenuBarTooltipView::setArrow(int arrowX, bool arrowUp) {
    arrowX_ = arrowX;
    arrowUp_ = arrowUp;
    update();
}

void MenuBarTooltipView::setOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
}

int MenuBarTooltipView::lineCount() const { return layout_ ? layout_->lineCount() : 0; }

void MenuBarTooltipView::tell() {
    // Qt tells nothing of a tooltip window that shows, and its AT-SPI bridge
    // drops alerts: an unseen notification in it shows instead, one for each
    // message, the last one hidden first as a new notification replaces it.
    if (!notices_.isEmpty() && notices_.last()) notices_.last()->hide();
    while (notices_.size() >= keptNotices) delete notices_.takeFirst().data();
    auto *notice = new MenuBarTooltipNotice(text_, this);
    notice->setGeometry(rect());
    notices_.append(notice);
    notice->show();
}

// The messages are over: shown again, the bubble tells only the next one,
// and what it said before is not left for assistive tools to find.
void MenuBarTooltipView::hideEvent(QHideEvent *event) {
    for (const QPointer<MenuBarTooltipNotice> &notice : std::as_const(notices_)) {
        if (!notice) continue;
        notice->hide();
        notice->deleteLater();
    }
    notices_.clear();
    QWidget::hideEvent(event);
}

void MenuBarTooltipView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity_);
    painter.fillPath(TooltipShape::path(QRectF(rect()), arrowX_, arrowUp_), Qt::black);
    if (!layout_) return;
    painter.setPen(Qt::white);
    const qreal bodyTop = arrowUp_ ? TooltipShape::arrowHeight : 0;
    const qreal bodyHeight = height() - TooltipShape::arrowHeight;
    layout_->draw(&painter,
                  QPointF((width() - textSize_.width()) / 2, bodyTop + (bodyHeight - textSize_.height()) / 2));
}

MenuBarTooltipWindowController::MenuBarTooltipWindowController(Clock &clock, QObject *parent)
    : QObject(parent), clock_(clock), view_(std::make_unique<MenuBarTooltipView>()) {
    // A tooltip window: no frame, no taskbar entry, never the focus.
    view_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                          Qt::NoDropShadowWindowHint);
    screensProvider_ = platform::desktopScreens;
    anchorProvider_ = [this]() -> std::optional<QRect> {
        if (!anchor_) return std::nullopt;
        const QRect geometry = anchor_->geometry();
        if (!geometry.isValid() || geometry.isEmpty()) return std::nullopt;
        return geometry;
    };
}

MenuBarTooltipWindowController::~MenuBarTooltipWindowController() {
    cancelDismissal();
    cancelFade();
    if (readingTimer_) clock_.cancel(readingTimer_);
}

Clock::Duration MenuBarTooltipWindowController::readingTime(const QString &text) {
    const auto words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size();
    return Clock::Duration(1000) + Clock::Duration(300) * words;
}

void MenuBarTooltipWindowController::showTooltip(const QString &text, std::optional<double> duration) {
    queue({text, duration, std::nullopt}, false);
}

void MenuBarTooltipWindowController::showTooltip(const QString &text, std::optional<double> duration,
                                                 const QRect &window) {
    queue({text, duration, window}, false);
}

void MenuBarTooltipWindowController::showWarning(const QString &text, double duration) {
    queue({text, duration, std::nullopt}, true);
}

void MenuBarTooltipWindowController::queue(Message message, bool warning) {
    if (warning)
        waitingWarnings_.append(std::move(message));
    else
        waitingMessage_ = std::move(message);
    if (!readingTimer_) showNext();
}

// The next warning, held until it has been read; after the warnings, the
// last other message.
void MenuBarTooltipWindowController::showNext() {
    readingTimer_ = 0;
    if (!waitingWarnings_.isEmpty()) {
        const Message warning = waitingWarnings_.takeFirst();
        present(warning.text, warning.duration, warning.window);
        const Clock::Duration read = readingTime(warning.text);
        const Clock::Duration shown(qint64(std::llround(std::max(0.0, warning.duration.value_or(0)) * 1000)));
        readingTimer_ = clock_.callAfter(std::min(read, shown), this, [this] { showNext(); });
        return;
    }
    if (const std::optional<Message> message = std::exchange(waitingMessage_, std::nullopt))
        present(message->text, message->duration, message->window);
}

void MenuBarTooltipWindowController::present(const QString &text, std::optional<double> duration,
                                             const std::optional<QRect> &window) {
    const QList<TooltipScreen> screens = screensProvider_();
    const std::optional<QRect> anchor = window ? std::nullopt : anchorProvider_();
    const auto screen = window ? platform::screenOf(*window, screens) : tooltipScreen(anchor, screens);
    // Wider than the screen the bubble wraps instead.
    int maxWidth = screen ? screen->availableGeometry.width() - 2 * tooltipScreenMargin : QWIDGETSIZE_MAX;
    if (window) maxWidth = std::min(maxWidth, tooltipReadableWidth);
    const QSize size = view_->setText(text, maxWidth);
    const TooltipPlacement placement = window ? placeTooltipClearOf(size, *window, screens)
                                              : placeTooltip(size, anchor, screens);
    if (screen) view_->move(placement.frame.topLeft());
    view_->setArrow(placement.arrowX, placement.arrowUp);

    if (!view_->isVisible()) {
        opacitySteps_ = 0;
        view_->setOpacity(0);
        view_->show();
        fade(Fade::In);
    } else if (fade_ == Fade::Out) {
        fade(Fade::In);  // a message arriving while the last one fades out is shown, not lost with it
    }
    view_->tell();

    cancelDismissal();
    if (duration) {
        const auto delay = Clock::Duration(qint64(std::llround(std::max(0.0, *duration) * 1000)));
        dismissTimer_ = clock_.callAfter(delay, this, [this] {
            dismissTimer_ = 0;
            hide(true);
        });
    }
}

void MenuBarTooltipWindowController::hideTooltip(bool animated) {
    if (readingTimer_) clock_.cancel(readingTimer_);
    readingTimer_ = 0;
    waitingWarnings_.clear();
    waitingMessage_.reset();
    hide(animated);
}

// Its time over: what waits is left to come.
void MenuBarTooltipWindowController::hide(bool animated) {
    cancelDismissal();
    if (!view_->isVisible()) return;
    if (animated) {
        fade(Fade::Out);
    } else {
        cancelFade();
        view_->hide();
    }
}

void MenuBarTooltipWindowController::setAnchor(QSystemTrayIcon *icon) { anchor_ = icon; }
void MenuBarTooltipWindowController::setAnchorProvider(AnchorProvider provider) {
    anchorProvider_ = std::move(provider);
}
void MenuBarTooltipWindowController::setScreensProvider(ScreensProvider provider) {
    screensProvider_ = std::move(provider);
}

bool MenuBarTooltipWindowController::isShown() const { return view_->isVisible() && fade_ != Fade::Out; }

void MenuBarTooltipWindowController::fade(Fade direction) {
    cancelFade();
    fade_ = direction;
    fadeStep();
}

// One step of a fade; the opacity moves a tenth each 20 ms, so a whole fade
// takes fadeDuration and a fade that turns midway takes as long as it has to go.
void MenuBarTooltipWindowController::fadeStep() {
    fadeTimer_ = 0;
    if (fade_ == Fade::In && opacitySteps_ >= fadeSteps) {
        fade_ = Fade::None;
        return;
    }
    if (fade_ == Fade::Out && opacitySteps_ <= 0) {
        fade_ = Fade::None;
        view_->hide();
        return;
    }
    fadeTimer_ = clock_.callAfter(fadeStepInterval, this, [this] {
        opacitySteps_ += fade_ == Fade::In ? 1 : -1;
        view_->setOpacity(qreal(opacitySteps_) / fadeSteps);
        fadeStep();
    });
}

void MenuBarTooltipWindowController::cancelFade() {
    if (fadeTimer_) clock_.cancel(fadeTimer_);
    fadeTimer_ = 0;
    fade_ = Fade::None;
}

void MenuBarTooltipWindowController::cancelDismissal() {
    if (dismissTimer_) clock_.cancel(dismissTimer_);
    dismissTimer_ = 0;
}

}  // namespace tessa::app
