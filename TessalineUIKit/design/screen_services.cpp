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

void TabOrder::arrange(const QList<QQuickItem *> &items) {
    for (qsizetype i = 1; i < items.size(); ++i)
        if (items[i] && items[i - 1] && items[i]->parentItem() == items[i - 1]->parentItem())
            items[i]->stackAfter(items[i - 1]);
}

}  // namespace tessa::ui
