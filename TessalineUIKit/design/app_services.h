#pragma once

#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/navigation/navigation.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace tessa::ui {

// The navigation's signals in QML.
struct NavigationForeign {
    Q_GADGET
    QML_FOREIGN(tessa::Navigation)
    QML_NAMED_ELEMENT(Navigation)
    QML_UNCREATABLE("Reached through AppServices.navigation.")
};

// The settings tabs in QML: PreferencesTab.Hotkeys.
struct PreferencesTabForeign {
    Q_GADGET
    QML_FOREIGN(tessa::PreferencesTabs)
    QML_NAMED_ELEMENT(PreferencesTab)
    QML_UNCREATABLE("Names the settings tabs only.")
};

// The one door from the screens to the application: the container C++ set
// here (the preview container in tests and the gallery), or the production
// container when nobody set one. View models created from QML take their
// dependencies from here, and windows are asked for through its navigation
// (AppServices.navigation.showLinkList()).
class AppServices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(tessa::Navigation *navigation READ navigationObject CONSTANT)
    // The support site (the panel menu's Help), for a LinkOpener.
    Q_PROPERTY(QUrl helpAddress READ helpAddress CONSTANT)
    // The web app (the changelog's and the introduction's web-app buttons),
    // for a LinkOpener.
    Q_PROPERTY(QUrl webAppAddress READ webAppAddress CONSTANT)

public:
    static AppServices *instance();
    static AppServices *create(QQmlEngine *, QJSEngine *);

    // Null goes back to the production container. The container must outlive
    // every view model built while it is set. Returns the one set before
    // (null for the production one).
    static DependencyContainer *setContainer(DependencyContainer *container);
    static DependencyContainer &container();
    // The container's navigation and the application's stores.
    static Navigation &navigation() { return container().navigation(); }
    static const AppStores &stores() { return container().appStores(); }

    Navigation *navigationObject() const { return &navigation(); }

    QUrl helpAddress() const;
    QUrl webAppAddress() const;

private:
    AppServices();
};

}  // namespace tessa::ui
