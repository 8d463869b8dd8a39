#include "TessalineUIKit/design/screen_services.h"

#include "TessalineKit/model/localization.h"
#include "platform/clipboard/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tessa::ui {

QString Strings::localized(const QString &key) { return tessa::localized(key); }

QPointer<platform::Clipboard> &PasteboardReader::source() {
    static QPointer<platform::Clipboard> clipboard;
    return clipboard;
}

void PasteboardReader::setClipboard(platform::Clipboard *clipboard) { source() = clipboard; }

QString PasteboardReader::getPasteboardContent() {
    if (source()) return source()->text().value_or(QString());
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return app->clipboard()->text();
    return {};
}

}  // namespace tessa::ui
