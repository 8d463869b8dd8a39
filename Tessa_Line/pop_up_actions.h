#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace tessa::app {

class Navigation;

// What the pop-up panel's menu does. Each action asks through the
// navigation, which ends nothing when it is gone.
class PopUpActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the pop-up panel")

public:
    PopUpActions(Navigation &navigation, QObject *parent);

    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openLinkList();
    Q_INVOKABLE void openAbout();
    // The support site in the browser.
    Q_INVOKABLE void openHelp();
    Q_INVOKABLE void quit();

private:
    QPointer<Navigation> navigation_;
};

}  // namespace tessa::app
