#include "platform/clipboard/memory_clipboard.h"

namespace tessa::platform {

std::optional<QString> MemoryClipboard::text() const {
    ++reads_;
    if (mimeType_ != QLatin1String("text/plain")) return std::nullopt;
    return QString::fromUtf8(data_);
}

void MemoryClipboard::setText(const QString &text) { setData(QStringLiteral("text/plain"), text.toUtf8()); }

void MemoryClipboard::setData(const QString &mimeType, const QByteArray &data) {
    mimeType_ = mimeType;
    data_ = data;
    ++writes_;
    noteChange();
}

std::optional<QByteArray> MemoryClipboard::data(const QString &mimeType) const {
    ++reads_;
    if (mimeType_ != mimeType) return std::nullopt;
    return data_;
}

void MemoryClipboard::clear() {
    mimeType_.clear();
    data_.clear();
    noteChange();
}

}  // namespace tessa::platform
