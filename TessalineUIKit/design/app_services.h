#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace tessa {
class DependencyContainer;
}

namespace tessa::ui {

// How screens reach the application's repositories: the one services object
// C++ sets before the first screen loads (the production container in the
// app, a preview container in screen tests and the gallery). A view model
// made in QML takes it as a property (`services: AppServices`) and reads the
// container from it.
class AppServices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // `container` must outlive this object.
    explicit AppServices(DependencyContainer &container, QObject *parent = nullptr);

    DependencyContainer &container() const { return *container_; }

    // The object QML gets; held weakly, so the setter keeps it alive.
    static void setShared(AppServices *services);
    static AppServices *shared();

    // What QML's singleton resolves to: the shared object, which stays owned
    // by C++. Null, with a warning, when none was set.
    static AppServices *create(QQmlEngine *engine, QJSEngine *scriptEngine);

private:
    DependencyContainer *container_;
};

}  // namespace tessa::ui
