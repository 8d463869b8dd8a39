#include "platform/clipboard/memory_clipboard.h"

namespace tessa::platform {

std::optional<QString> MemoryClipboard::text() const {
    const std::optional<QByteArray> bytes = data(QStringLiteral("text/plain"));
    if (!bytes) return std::nullopt;
    return QString::fromUtf8(*bytes);
}

void MemoryClipboard::setText(const QString &text) { setData(QStringLiteral("text/plain"), text.toUtf8()); }

void MemoryClipboard::setData(const QString &mimeType, const QByteArray &data) { setContents({{mimeType, data}}); }

void MemoryClipboard::setContents(const QList<QPair<QString, QByteArray>> &formats) {
    formats_ = formats;
    ++writes_;
    noteChange();
}

std::optional<QByteArray> MemoryClipboard::data(const QString &mimeType) const {
    ++reads_;
    for (const auto &[type, bytes] : formats_)
        if (type == mimeType) return bytes;
    return std::nullopt;
}

void MemoryClipboard::clear() {
    formats_.clear();
    noteChange();
}

}  // namespace tessa::platform
