#include "TessalineUIKit/design/screen_services.h"

#include "TessalineUIKit/design/app_services.h"

#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/pasteboard_repository.h"


namespace tessa::ui {

QString Strings::localized(const QString &key) { return tessa::localized(key); }

QString PasteboardReader::getPasteboardContent() {
    return AppServices::container().pasteboard()->getPasteboardContent().value_or(QString());
}

}  // namespace tessa::ui
