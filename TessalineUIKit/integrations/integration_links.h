#pragma once

#include <QObject>
#include <QUrl>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// Pages of the product's website that the integration screens open, and
// the window of a web sign-in brought forward when the browser hands the
// callback over.
class IntegrationLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl customServiceHelpAddress READ customServiceHelpAddress CONSTANT)

public:
    using QObject::QObject;

    // The help page on user-defined shortening services.
    static QUrl customServiceHelp();
    QUrl customServiceHelpAddress() const { return customServiceHelp(); }
    Q_INVOKABLE static void bringToFront(QWindow *window);
};

}  // namespace tessa::ui
