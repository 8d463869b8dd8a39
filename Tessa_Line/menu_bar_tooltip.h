#pragma once

#include "platform/clock/clock.h"
#include "platform/windowing/anchored_placement.h"

#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QSystemTrayIcon;

namespace tessa::app {

// The outline of the tooltip bubble: a pill with an arrow on one long edge.
// `arrowX` is the arrow tip's x (inside `rect`), kept on the straight part of
// the edge; with `arrowUp` false the bubble is mirrored, arrow at the bottom.
struct TooltipShape {
    static constexpr qreal cornerRadius = 25;
    static constexpr qreal arrowWidth = 16;
    static constexpr qreal arrowHeight = 8;
    static constexpr qreal arrowTipRadius = 3;

    static QPainterPath path(const QRectF &rect, qreal arrowX, bool arrowUp = true);
};

// A screen as the tooltip sees it; the primary screen comes first in a list.
using TooltipScreen = platform::ScreenArea;

struct TooltipPlacement {
    QRect frame;
    bool arrowUp = true;
    int arrowX = 0;  // within the frame
    friend bool operator==(const TooltipPlacement &, const TooltipPlacement &) = default;
};

// Distance kept from the edges of the available area.
inline constexpr int tooltipScreenMargin = 8;

// The screen that shows `anchor` (the tray icon), else the primary screen.
// Nothing when there is no screen at all.
std::optional<TooltipScreen> tooltipScreen(const std::optional<QRect> &anchor, const QList<TooltipScreen> &screens);

// Where a bubble of `size` goes: centred under the anchor on its screen,
// kept inside the available area, above the anchor when there is no room
// below it (a bottom panel). Without an anchor, the top-right corner of the
// primary screen's available area.
TooltipPlacement placeTooltip(QSize size, const std::optional<QRect> &anchor, const QList<TooltipScreen> &screens);

// Where a bubble about `window` (the frame of a window the message sends the
// user to) goes when no icon shows: under the window, pointing up at it,
// where the window's screen has room; else above it, pointing down; else at
// the bottom of the screen's available area, over the window's lowest part,
// clear of its title bar and toolbar. Centred on the window, kept inside.
TooltipPlacement placeTooltipClearOf(QSize size, const QRect &window, const QList<TooltipScreen> &screens);

// The width a message beside a window wraps at: a few lines, not a band
// across the screen.
inline constexpr int tooltipReadableWidth = 420;

// One message of the bubble as assistive tools meet it: an unseen
// notification named by the message, shown as the bubble shows the message,
// which screen readers speak unasked. Each message has its own, so that a
// screen reader that asks a little later what showed hears that message,
// not the one that replaced it.
class MenuBarTooltipNotice : public QWidget {
    Q_OBJECT
public:
    MenuBarTooltipNotice(const QString &text, QWidget *bubble);
    QString text() const { return text_; }

private:
    QString text_;
};

// The bubble: white text on the black shape. At least 225 by 50; a longer
// text widens it up to `maxWidth`, beyond which the text wraps onto more
// lines instead.
class MenuBarTooltipView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 225;
    static constexpr int minimumHeight = 50;
    static constexpr int horizontalPadding = 20;
    static constexpr int verticalPadding = 12;

    explicit MenuBarTooltipView(QWidget *parent = nullptr);
    ~MenuBarTooltipView() override;

    QString text() const { return text_; }
    // Lays the text out and returns the size the bubble needs.
    QSize setText(const QString &text, int maxWidth);
    void setArrow(int arrowX, bool arrowUp);
    // Painted, not the window's opacity: that one many platforms lack.
    void setOpacity(qreal opacity);
    qreal opacity() const { return opacity_; }
    bool arrowUp() const { return arrowUp_; }
    int lineCount() const;
    // Tells assistive tools the message now shown, as a notification that
    // shows: screen readers speak that unasked.
    void tell();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QString text_;
    QList<QPointer<MenuBarTooltipNotice>> notices_;  // the last few, newest last
    std::unique_ptr<QTextLayout> layout_;
    QSizeF textSize_;
    int arrowX_ = 0;
    bool arrowUp_ = true;
    qreal opacity_ = 1;
};

// The small bubble under the tray icon that tells what the background
// shortening is doing. One window for the life of the app, shown without
// taking the focus from the active application; messages replace each other.
class MenuBarTooltipWindowController : public QObject {
    Q_OBJECT
public:
    using AnchorProvider = std::function<std::optional<QRect>()>;
    using ScreensProvider = std::function<QList<TooltipScreen>()>;

    static constexpr Clock::Duration fadeDuration{200};

    explicit MenuBarTooltipWindowController(Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~MenuBarTooltipWindowController() override;

    // Shows `text`, replacing what shows. With a duration (seconds) it hides
    // itself, fading out, after that long; without one it stays until
    // replaced or hidden. While a warning is being read the message waits,
    // and shows once the warnings have been read; of the messages that wait
    // only the last is shown, as later ones replace earlier ones.
    void showTooltip(const QString &text, std::optional<double> duration = std::nullopt);
    // The same, about `window` (its frame), with no icon to point at: the
    // bubble wraps at a readable width and stays clear of the window's top.
    void showTooltip(const QString &text, std::optional<double> duration, const QRect &window);
    // A warning: shown as showTooltip() does, but nothing replaces it before
    // it could be read (readingTime(), within its duration). A warning that
    // comes meanwhile waits its turn, before any other message.
    void showWarning(const QString &text, double duration);
    // Hides the bubble and drops what waits to be shown.
    void hideTooltip(bool animated);

    // How long `text` takes to read, by ear too: a second, and a little
    // under a third of a second a word.
    static Clock::Duration readingTime(const QString &text);

    // The tray icon to point at, held weakly. Where the desktop tells no icon
    // geometry (many StatusNotifier hosts), the bubble goes to the top right.
    void setAnchor(QSystemTrayIcon *icon);
    // For tests: replace where the anchor and the screens come from.
    void setAnchorProvider(AnchorProvider provider);
    void setScreensProvider(ScreensProvider provider);

    MenuBarTooltipView *window() const { return view_.get(); }
    // Showing and not on its way out.
    bool isShown() const;

private:
    enum class Fade { None, In, Out };
    struct Message {
        QString text;
        std::optional<double> duration;
        std::optional<QRect> window;
    };
    void queue(Message message, bool warning);
    void showNext();
    void hide(bool animated);
    void present(const QString &text, std::optional<double> duration, const std::optional<QRect> &window);
    void fade(Fade direction);
    void fadeStep();
    void cancelFade();
    void cancelDismissal();

    Clock &clock_;
    std::unique_ptr<MenuBarTooltipView> view_;
    QPointer<QSystemTrayIcon> anchor_;
    AnchorProvider anchorProvider_;
    ScreensProvider screensProvider_;
    quint64 dismissTimer_ = 0;
    quint64 readingTimer_ = 0;  // while a warning is being read
    QList<Message> waitingWarnings_;
    std::optional<Message> waitingMessage_;
    quint64 fadeTimer_ = 0;
    Fade fade_ = Fade::None;
    int opacitySteps_ = 0;  // 0 transparent ... fadeSteps opaque
};

}  // namespace tessa::app
