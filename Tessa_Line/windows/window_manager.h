#pragma once

#include "Tessa_Line/window_layer.h"
#include "Tessa_Line/windows/window_memory.h"

#include <QHash>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QScreen;

namespace tessa {
class Navigation;
}  // namespace tessa

namespace tessa::ui {
class AppWindow;
}  // namespace tessa::ui

namespace tessa::app {

class PopUpWindow;

// One row of the window table: what a window kind is made of.
struct WindowRow {
    WindowKind kind;
    // Its QML file in the screens' module, under its family.
    const char *file;
    // Its X11 window role, by which scripts find it.
    const char *role;
    // Its size when it opens (AppWindow::initialSize); empty: its content's.
    QSize size;
    // It ends when finished (done() or closed) and is made anew next time.
    bool endsWhenFinished;
    // Asks `show` for the window whenever the navigation asks for it.
    void (*listen)(const Navigation &navigation, QObject *context, const std::function<void(QVariant)> &show);
};

// The window layer. It makes each window kind from its row of the window
// table, shows it centred on its screen's available area (fitted to it with
// its frame: smaller, and its bounds lowered, where it does not fit), brings
// forward and remembers the windows, and owns the one QML engine they are
// made with, made when the first of them needs it. It knows no screen: each window makes its own view
// models and does what it needs on each showing itself
// (AppWindow::present). It opens what the container's navigation asks for,
// and hands the container to the screens (AppServices) while it lives.
// Windows closed for a quiet spell are destroyed (WindowMemory) and made
// anew when asked for again; the pop-up panel, and the engine it is made
// with, stay for the process, so that it opens at once after a pause.
class WindowManager : public QObject, public WindowLayer {
    Q_OBJECT
public:
    explicit WindowManager(const WindowLayerContext &context, QObject *parent = nullptr);
    ~WindowManager() override;

    QQmlEngine &engine();
    bool hasEngine() const { return engine_ != nullptr; }

    // One row for each kind.
    static const QList<WindowRow> &table();
    static const WindowRow &row(WindowKind kind);
    static QUrl windowUrl(WindowKind kind);
    // The role of the pop-up panel's X11 window.
    static constexpr char popUpRole[] = "panel";

    QWindow *show(WindowKind kind, const QVariant &argument = {}) override;
    QWindow *window(WindowKind kind) const override;
    void dismiss(WindowKind kind) override;
    QList<QWindow *> openWindows() const override;
    bool raiseLatest() override;

    void togglePopUp(const QRect &anchor) override;
    bool isPopUpVisible() const override;
    QWindow *popUp() override;

private:
    // An object of the QML file at `url`, given to `owner`. Null, with the
    // QML errors logged, when it cannot be made.
    QObject *create(const QUrl &url, QObject *owner, const QVariantMap &properties = {});
    ui::AppWindow *make(WindowKind kind);
    // Sizes, bounds and places the window of `kind` on its screen's work
    // area with `frame` around it (fitWindow), at `size` where it fits, else
    // at the size it was made with.
    void fit(WindowKind kind, QWindow *window, const QMargins &frame, std::optional<QSize> size = {});
    // A hidden window shown again: on the screen it opens on, fitted there
    // when that is another; else where it was, as long as its screen holds it.
    void reopen(WindowKind kind, QWindow *window);
    // Fits a window again when it no longer lies, frame included, in its
    // screen's work area (the screen shrank, a panel came, or it went).
    void keepOnScreen(QWindow *window);
    // Keeps the windows on `screen` there when it changes.
    void watch(QScreen *screen);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void opened(QWindow *window);
    // Where every window of the layer ends up when it is hidden or closed.
    void closed(ui::AppWindow *window);
    void finished(ui::AppWindow *window);
    // Destroys every window but the panel.
    void release();
    void destroyWindows();

    // What a window asked for when it was made, before it was fitted.
    struct Fitting {
        QSize size, minimum, maximum;
        bool frameGuessed = false;
        QRect placed;
    };

    WindowLayerContext context_;
    DependencyContainer *previousServices_;
    std::unique_ptr<QQmlEngine> engine_;
    QHash<WindowKind, QPointer<ui::AppWindow>> windows_;
    QHash<WindowKind, Fitting> fits_;
    QList<QPointer<QWindow>> open_;
    std::unique_ptr<PopUpWindow> popUp_;
    WindowMemory memory_;
};

}  // namespace tessa::app
