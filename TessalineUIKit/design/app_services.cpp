#include "TessalineUIKit/design/app_services.h"

#include "TessalineKit/account/router.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/container/service_addresses.h"

#include <QCoreApplication>
#include <QQmlEngine>

#include <utility>

namespace tessa::ui {
namespace {

DependencyContainer *&current() {
    static DependencyContainer *container = nullptr;
    return container;
}

}  // namespace

AppServices::AppServices() = default;

AppServices *AppServices::instance() {
    static AppServices *services = [] {
        auto *s = new AppServices;
        // Lives as long as the application object; QML must not delete it.
        if (auto *app = QCoreApplication::instance()) s->setParent(app);
        QQmlEngine::setObjectOwnership(s, QQmlEngine::CppOwnership);
        return s;
    }();
    return services;
}

AppServices *AppServices::create(QQmlEngine *, QJSEngine *) { return instance(); }

DependencyContainer *AppServices::setContainer(DependencyContainer *container) {
    return std::exchange(current(), container);
}

DependencyContainer &AppServices::container() {
    if (DependencyContainer *container = current()) return *container;
    return DependencyContainer::shared();
}

QUrl AppServices::helpAddress() const { return WebAddresses::supportURL(); }

QUrl AppServices::webAppAddress() const { return WebAddresses::webApp(); }

}  // namespace tessa::ui
