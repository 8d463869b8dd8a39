#pragma once

#include "TessalineUIKit/design/app_services.h"
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace tessa::platform {
class DefaultsSuite;
}

namespace tessa::ui {

// The general pane's two switches. Right-click shortening is a setting of
// the standard suite, read by the tray icon on every click. Launch at login
// is the login item's own state, reached through the app's shared switch
// object (a QObject with a Boolean `isEnabled` property and its change
// signal), so every switch shows what the login item says.
class GeneralSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool rightClickToShorten READ rightClickToShorten WRITE setRightClickToShorten NOTIFY
                   rightClickToShortenChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)

public:
    static inline const QString rightClickToShortenKey = QStringLiteral("rightClickToShorten");

    // `defaults` must outlive the model; `launchAtLogin` may be null (the
    // switch then stays off). Without arguments (as the settings window
    // makes it): over the application's stores.
    explicit GeneralSettingsModel(platform::DefaultsSuite &defaults = *AppServices::stores().standardDefaults,
                                  QObject *launchAtLogin = AppServices::stores().launchAtLogin,
                                  QObject *parent = nullptr);

    bool rightClickToShorten() const;
    void setRightClickToShorten(bool on);
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool on);

signals:
    void rightClickToShortenChanged();
    void launchAtLoginChanged();

private:
    platform::DefaultsSuite &defaults_;
    QPointer<QObject> launchAtLogin_;
};

}  // namespace tessa::ui
