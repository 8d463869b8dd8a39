#pragma once

#include "Tessa_Line/window_layer.h"
#include "Tessa_Line/windows/window_memory.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class QQmlEngine;

namespace tessa::ui {
class AppWindow;
}  // namespace tessa::ui

namespace tessa::app {

class PopUpWindow;

// The window layer. It maps each window kind to its QML type, shows,
// brings forward and remembers the windows, and owns the one QML engine
// they are made with, made when the first of them needs it. It knows no
// screen: each window makes its own view models and does what it needs on
// each showing itself (AppWindow::present). It opens what the container's
// navigation asks for, and hands the container to the screens
// (AppServices) while it lives. Windows closed for a quiet spell go with
// the engine (WindowMemory) and are made anew when asked for again.
class WindowManager : public QObject, public WindowLayer {
    Q_OBJECT
public:
    explicit WindowManager(const WindowLayerContext &context, QObject *parent = nullptr);
    ~WindowManager() override;

    QQmlEngine &engine();
    bool hasEngine() const { return engine_ != nullptr; }

    // The QML file of the window of `kind`.
    static QUrl windowUrl(WindowKind kind);

    QWindow *show(WindowKind kind, const QVariant &argument = {}) override;
    QWindow *window(WindowKind kind) const override;
    void dismiss(WindowKind kind) override;
    QList<QWindow *> openWindows() const override;
    bool raiseLatest() override;

    QWindow *popUp() override;
    bool takePopUpFocusLoss() override;
    void openPopUp(const QRect &anchor) override;

private:
    // An object of the QML file at `url`, given to `owner`. Null, with the
    // QML errors logged, when it cannot be made.
    QObject *create(const QUrl &url, QObject *owner);
    ui::AppWindow *make(WindowKind kind);
    void opened(QWindow *window);
    // Where every window of the layer, the panel included, ends up when it
    // is hidden or closed.
    void closed(QWindow *window);
    void finished(ui::AppWindow *window);
    // Destroys the panel, every window and the engine.
    void release();
    void destroyWindows();

    WindowLayerContext context_;
    DependencyContainer *previousServices_;
    std::unique_ptr<QQmlEngine> engine_;
    QHash<WindowKind, QPointer<ui::AppWindow>> windows_;
    QList<QPointer<QWindow>> open_;
    std::unique_ptr<PopUpWindow> popUp_;
    WindowMemory memory_;
};

}  // namespace tessa::app
