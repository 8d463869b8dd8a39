#pragma once

#include "platform/clipboard/clipboard.h"

namespace tessa::platform {

// In-memory clipboard for tests and previews.
class MemoryClipboard : public Clipboard {
    Q_OBJECT
public:
    using Clipboard::Clipboard;

    std::optional<QString> text() const override;
    void setText(const QString &text) override;
    void setData(const QString &mimeType, const QByteArray &data) override;
    std::optional<QByteArray> data(const QString &mimeType) const override;

    void clear();
    QString mimeType() const { return mimeType_; }  // the one type it holds
    int writeCount() const { return writes_; }
    // How often text() or data() looked at the contents.
    int readCount() const { return reads_; }

private:
    QString mimeType_;
    QByteArray data_;
    int writes_ = 0;
    mutable int reads_ = 0;
};

}  // namespace tessa::platform
