#pragma once

#include "platform/clipboard/clipboard.h"

namespace tessa::platform {

// The desktop clipboard through QGuiApplication::clipboard(). On X11 what we
// write lasts only while this process runs: the owner serves the data.
class QtClipboard : public Clipboard {
    Q_OBJECT
public:
    explicit QtClipboard(QObject *parent = nullptr);

    std::optional<QString> text() const override;
    void setText(const QString &text) override;
    void setData(const QString &mimeType, const QByteArray &data) override;
    std::optional<QByteArray> data(const QString &mimeType) const override;
};

}  // namespace tessa::platform
