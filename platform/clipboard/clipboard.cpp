#include "platform/clipboard/clipboard.h"

namespace tessa::platform {

void Clipboard::requestContents(const QStringList &mimeTypes) {
    ClipboardContents contents;
    contents.state = ClipboardContents::State::read;
    contents.changeCount = changeCount();
    contents.text = text();
    for (const QString &type : mimeTypes)
        if (const std::optional<QByteArray> bytes = data(type)) contents.data.insert(type, *bytes);
    emit contentsRead(contents);
}

}  // namespace tessa::platform
