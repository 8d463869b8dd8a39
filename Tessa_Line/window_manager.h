#pragma once

#include "Tessa_Line/navigation.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class QQmlEngine;
class QQuickWindow;
class QWindow;

namespace tessa::app {

// The app's ordinary windows; each exists at most once.
enum class WindowKind { history, settings, onboarding, signUp, changelog };

// Opens, brings forward and remembers the app's windows, and owns the one QML
// engine they are made with. The engine is made when the first window needs
// it: a session that never opens a window loads no QML.
//
// Windows are asked for through the Navigation's signals (or show() for the
// start-up's own); a window asked for again is the same window, shown again.
// A window's done() signal (its own "finish" button) completes it: the
// sign-up and what's-new windows then go, the next request makes new ones,
// and completed() tells the owner of the others.
//
// Open windows: the windows shown and not closed since, most recently shown
// last. The app acts as an accessory (no window of its own open) while
// there are none and as a regular application while there are; the pop-up
// panel is not one of them.
class WindowManager : public QObject {
    Q_OBJECT
public:
    enum class ActivationPolicy { accessory, regular };
    Q_ENUM(ActivationPolicy)

    explicit WindowManager(Navigation &navigation, QObject *parent = nullptr);
    ~WindowManager() override;

    // The engine, made on the first call.
    QQmlEngine &engine();
    bool hasEngine() const { return engine_ != nullptr; }

    // An object of the QML type `type` of the app's module, made with
    // `properties` as its initial (and required) properties and given to
    // `owner`. Null, with the QML errors logged, when it cannot be made.
    QObject *create(const QString &type, const QVariantMap &properties, QObject *owner);

    // Makes the window of `kind` on first use and brings it to the front;
    // `properties` are set on it also when it exists already.
    QQuickWindow *show(WindowKind kind, const QVariantMap &properties = {});
    QQuickWindow *window(WindowKind kind) const;
    // Closes the window of `kind` and forgets it.
    void dismiss(WindowKind kind);

    QList<QWindow *> openWindows() const;
    bool hasVisibleWindows() const { return !openWindows().isEmpty(); }
    // Brings the most recently shown open window forward; false when none is open.
    bool raiseLatest();
    ActivationPolicy activationPolicy() const { return policy_; }

    // The QML file of `type` in the app's module.
    static QUrl typeUrl(const QString &type);

signals:
    // The window of `kind` was finished by its user.
    void completed(tessa::app::WindowKind kind);
    void activationPolicyChanged(tessa::app::WindowManager::ActivationPolicy policy);

private slots:
    void windowDone();

private:
    QQuickWindow *make(WindowKind kind, const QVariantMap &properties);
    void opened(QWindow *window);
    void closed(QWindow *window);
    void setPolicy(ActivationPolicy policy);
    void showSettingsTab(PreferencesTab tab);

    Navigation &navigation_;
    std::unique_ptr<QQmlEngine> engine_;
    QHash<WindowKind, QPointer<QQuickWindow>> windows_;
    QList<QPointer<QWindow>> open_;
    ActivationPolicy policy_ = ActivationPolicy::accessory;
};

}  // namespace tessa::app
