#pragma once

#include <QQuickWindow>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// What every window of the app is in QML (`AppWindow { ... }`): a window the
// window layer shows, brings forward and remembers. What a window needs each
// time it is asked for (a tab, a link to select, a fresh state) it does in
// its onPresenting handler, with the argument of the request; done() is its
// own finishing (a "Done" button, a completed flow). Its size is the window
// layer's to state (`initialSize`, given when it is made): the window binds
// its size and bounds to it, or sizes itself to its content.
class AppWindow : public QQuickWindow {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QSize initialSize READ initialSize WRITE setInitialSize NOTIFY initialSizeChanged)

public:
    explicit AppWindow(QWindow *parent = nullptr);

    QSize initialSize() const { return initialSize_; }
    void setInitialSize(const QSize &size);

    // Called by the window layer before each showing, the first included.
    void present(const QVariant &argument = {}) { emit presenting(argument); }

signals:
    void presenting(const QVariant &argument);
    // The window was finished by its user.
    void done();
    void initialSizeChanged();

private:
    QSize initialSize_;
};

}  // namespace tessa::ui
