#include "platform/clipboard/clipboard.h"

namespace tessa::platform {

void Clipboard::requestContents(const QStringList &mimeTypes) { emit contentsRead(contentsNow(mimeTypes)); }

ClipboardContents Clipboard::contentsNow(const QStringList &mimeTypes) const {
    ClipboardContents contents;
    contents.state = ClipboardContents::State::read;
    contents.changeCount = changeCount();
    contents.text = text();
    for (const QString &type : mimeTypes)
        if (const std::optional<QByteArray> bytes = data(type)) contents.data.insert(type, *bytes);
    return contents;
}

}  // namespace tessa::platform
