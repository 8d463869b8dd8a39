#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tessa::platform {
class Clipboard;
}

namespace tessa {

// Plain clipboard reads and writes for screens that only copy or paste.
// Works on the process's clipboard, which the application sets at start-up
// (and tests replace); with none set, reads give nothing and writes do nothing.
class PasteboardReader {
public:
    PasteboardReader() = delete;

    static std::optional<QString> getPasteboardContent();
    // Each write leaves exactly one type on the clipboard.
    static void copyToPasteboard(const QString &text);
    // `type` is a MIME type, for example "image/png".
    static void copyToPasteboard(const QByteArray &data, const QString &type);

    static platform::Clipboard *clipboard();
    // Returns the clipboard it replaces.
    static platform::Clipboard *setClipboard(platform::Clipboard *clipboard);
};

}  // namespace tessa
