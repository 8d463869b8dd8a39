#include "platform/clipboard/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tessa::platform {

QtClipboard::QtClipboard(QObject *parent) : Clipboard(parent) {
    // On X11 Qt learns of another client's copy from the selection-change
    // notification (XFixes), and of ours when it is made.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { noteChange(); });
}

std::optional<QString> QtClipboard::text() const {
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasText()) return std::nullopt;
    return mime->text();
}

void QtClipboard::setText(const QString &text) {
    // A fresh QMimeData with text only: Qt offers it as UTF-8 plain text.
    auto *mime = new QMimeData;
    mime->setText(text);
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

void QtClipboard::setData(const QString &mimeType, const QByteArray &data) {
    auto *mime = new QMimeData;
    mime->setData(mimeType, data);
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

std::optional<QByteArray> QtClipboard::data(const QString &mimeType) const {
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasFormat(mimeType)) return std::nullopt;
    return mime->data(mimeType);
}

}  // namespace tessa::platform
