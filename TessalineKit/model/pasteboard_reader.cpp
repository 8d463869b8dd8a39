#include "TessalineKit/model/pasteboard_reader.h"

#include "platform/clipboard/clipboard.h"

#include <QPointer>

namespace tessa {

namespace {
// The clipboard is used from the main thread only.
QPointer<platform::Clipboard> &processClipboard() {
    static QPointer<platform::Clipboard> clipboard;
    return clipboard;
}
}  // namespace

platform::Clipboard *PasteboardReader::clipboard() { return processClipboard(); }

platform::Clipboard *PasteboardReader::setClipboard(platform::Clipboard *clipboard) {
    platform::Clipboard *previous = processClipboard();
    processClipboard() = clipboard;
    return previous;
}

std::optional<QString> PasteboardReader::getPasteboardContent() {
    if (auto *c = clipboard()) return c->text();
    return std::nullopt;
}

void PasteboardReader::copyToPasteboard(const QString &text) {
    if (auto *c = clipboard()) c->setText(text);
}

void PasteboardReader::copyToPasteboard(const QByteArray &data, const QString &type) {
    if (auto *c = clipboard()) c->setData(type, data);
}

}  // namespace tessa
