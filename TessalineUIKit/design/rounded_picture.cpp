#include "TessalineUIKit/design/rounded_picture.h"

#include <QBrush>
#include <QImageReader>
#include <QPainter>
#include <QQmlFile>
#include <QQuickWindow>
#include <QtMath>

namespace tessa::ui {

RoundedPicture::RoundedPicture(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void RoundedPicture::setSource(const QUrl &source) {
    if (source == source_) return;
    source_ = source;
    rendered_ = {};
    emit sourceChanged();
    update();
}

void RoundedPicture::setCornerRadius(qreal radius) {
    if (qFuzzyCompare(radius, cornerRadius_)) return;
    cornerRadius_ = radius;
    emit cornerRadiusChanged();
    update();
}

void RoundedPicture::paint(QPainter *painter) {
    const QRectF bounds = boundingRect();
    if (bounds.isEmpty() || source_.isEmpty()) return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels(qCeil(bounds.width() * ratio), qCeil(bounds.height() * ratio));
    if (rendered_.size() != pixels) {
        // Drawn once per size, at that size (an SVG stays sharp).
        QImageReader reader(QQmlFile::urlToLocalFileOrQrc(source_));
        reader.setScaledSize(pixels);
        rendered_ = reader.read();
        rendered_.setDevicePixelRatio(ratio);
    }
    if (rendered_.isNull()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QBrush(rendered_));
    painter->drawRoundedRect(bounds, cornerRadius_, cornerRadius_);
}

}  // namespace tessa::ui
