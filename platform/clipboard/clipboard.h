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

    // Moves on every change of the contents, our own writes included, and
    // never otherwise: what was read at one count need not be read again
    // until it moves. Reading it costs no round trip to the display server.
    quint64 changeCount() const { return changeCount_; }

signals:
    void changed();

protected:
    // Counts a change of the contents and tells the listeners.
    void noteChange() {
        ++changeCount_;
        emit changed();
    }

private:
    quint64 changeCount_ = 0;
};

}  // namespace tessa::platform
