#include "TessalineUIKit/design/icons.h"

#include <QFile>
#include <QPainter>
#include <QQuickWindow>

#include <cmath>

namespace tessa::ui {

IconItem::IconItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setImplicitSize(size_, size_);
    setAntialiasing(true);
}

void IconItem::setName(const QString &name) {
    if (name == name_) return;
    name_ = name;
    emit nameChanged();
    update();
}

void IconItem::setColor(const QColor &color) {
    if (color == color_) return;
    color_ = color;
    emit colorChanged();
    update();
}

void IconItem::setSize(qreal size) {
    if (size == size_) return;
    size_ = size;
    setImplicitSize(size, size);
    emit sizeChanged();
    update();
}

QString IconItem::fallbackPath(const QString &name) {
    const QString path = QStringLiteral(":/qt/qml/Tessaline/UI/assets/icons/%1.svg").arg(name);
    return QFile::exists(path) ? path : QString();
}

QIcon IconItem::icon(const QString &name) {
    const QString own = fallbackPath(name);
    if (name.startsWith(QLatin1String("icon.")) || name.startsWith(QLatin1String("app."))) return QIcon(own);
    return QIcon::fromTheme(name, own.isEmpty() ? QIcon() : QIcon(own));
}

void IconItem::paint(QPainter *painter) {
    if (name_.isEmpty() || width() <= 0 || height() <= 0) return;
    const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1;
    // The box in the item's own units; the icon scales it to the screen's
    // pixels itself (asked for pixels, it would scale them once more).
    const QSize box(int(std::ceil(width())), int(std::ceil(height())));
    const QPixmap pixmap = icon(name_).pixmap(box, scale);
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return;
    if (color_.isValid()) {
        QPainter tint(&image);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), color_);
    }
    // A theme's bitmap may come smaller than asked, never drawn larger than
    // the box.
    const QSizeF drawn = (QSizeF(image.size()) / scale).boundedTo(QSizeF(width(), height()));
    const QSizeF kept = QSizeF(image.size()).scaled(drawn, Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - kept.width()) / 2, (height() - kept.height()) / 2), kept);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}

}  // namespace tessa::ui
