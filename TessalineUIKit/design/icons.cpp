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
    const QSize pixels(int(std::ceil(width() * scale)), int(std::ceil(height() * scale)));
    QImage image = icon(name_).pixmap(pixels).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return;
    if (color_.isValid()) {
        QPainter tint(&image);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), color_);
    }
    const QSizeF drawn = QSizeF(image.size()) / scale;
    const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}

}  // namespace tessa::ui
