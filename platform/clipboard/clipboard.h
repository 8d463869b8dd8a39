#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace tessa::platform {

// The desktop clipboard. Every write replaces all of its contents with exactly
// one type.
class Clipboard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Plain UTF-8 text, or nothing when the clipboard holds no text.
    virtual std::optional<QString> text() const = 0;
    virtual void setText(const QString &text) = 0;
    // Data of one MIME type (for example "image/png").
    virtual void setData(const QString &mimeType, const QByteArray &data) = 0;
    virtual std::optional<QByteArray> data(const QString &mimeType) const = 0;

signals:
    void changed();
};

}  // namespace tessa::platform
