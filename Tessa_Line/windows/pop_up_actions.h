#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tessa::app {

class Navigator;

// What the pop-up panel's menu does; each action asks through the
// navigation.
class PopUpActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the pop-up panel")

public:
    // `navigator` must outlive the actions.
    PopUpActions(Navigator &navigator, QObject *parent);

    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openLinkList();
    Q_INVOKABLE void openAbout();
    // The support site in the browser.
    Q_INVOKABLE void openHelp();
    Q_INVOKABLE void quit();

private:
    Navigator &navigator_;
};

}  // namespace tessa::app
