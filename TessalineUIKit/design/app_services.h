#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace tessa {
class DependencyContainer;
}

namespace tessa::ui {

// The one door from the screens to the application's repositories: the
// container C++ set here (the preview container in tests and the gallery),
// or the production container when nobody set one. View models created from
// QML take their dependencies from here.
class AppServices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static AppServices *instance();
    static AppServices *create(QQmlEngine *, QJSEngine *);

    // Null goes back to the production container. The container must outlive
    // every view model built while it is set. Returns the one set before
    // (null for the production one).
    static DependencyContainer *setContainer(DependencyContainer *container);
    static DependencyContainer &container();

private:
    AppServices();
};

}  // namespace tessa::ui
