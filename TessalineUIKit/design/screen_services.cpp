#include "TessalineUIKit/design/screen_services.h"

#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/pasteboard_repository.h"

#include <utility>

namespace tessa::ui {

QString Strings::localized(const QString &key) { return tessa::localized(key); }

namespace {
DependencyContainer *screenContainer = nullptr;
}  // namespace

DependencyContainer &ScreenDependencies::container() {
    return screenContainer ? *screenContainer : DependencyContainer::shared();
}

DependencyContainer *ScreenDependencies::setContainer(DependencyContainer *container) {
    return std::exchange(screenContainer, container);
}

QString PasteboardReader::getPasteboardContent() {
    return ScreenDependencies::container().pasteboard()->getPasteboardContent().value_or(QString());
}

}  // namespace tessa::ui
