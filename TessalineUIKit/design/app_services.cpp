#include "TessalineUIKit/design/app_services.h"

#include <QJSEngine>
#include <QLoggingCategory>

namespace tessa::ui {

namespace {
QPointer<AppServices> &sharedServices() {
    static QPointer<AppServices> services;
    return services;
}
}  // namespace

AppServices::AppServices(DependencyContainer &container, QObject *parent)
    : QObject(parent), container_(&container) {}

void AppServices::setShared(AppServices *services) { sharedServices() = services; }

AppServices *AppServices::shared() { return sharedServices(); }

AppServices *AppServices::create(QQmlEngine *, QJSEngine *) {
    AppServices *services = shared();
    if (!services) {
        qWarning("AppServices: no services were set before a screen asked for them");
        return nullptr;
    }
    // The engine would otherwise take it over and delete it with itself.
    QJSEngine::setObjectOwnership(services, QJSEngine::CppOwnership);
    return services;
}

}  // namespace tessa::ui
