#include "TessalineUIKit/design/modal_shadow.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tessa::ui {
namespace {

// Drawn at a quarter of the size: a blur this wide hides the coarser grid,
// and the work shrinks sixteen-fold.
constexpr qreal drawScale = 0.25;

// One pass of a box blur of `radius` over each line of `alpha` (width ×
// height, `stride` apart), along x or y.
void boxBlur(uchar *alpha, int width, int height, qsizetype stride, int radius, bool alongX) {
    const int length = alongX ? width : height;
    const int lines = alongX ? height : width;
    const qsizetype step = alongX ? 1 : stride;
    const qsizetype lineStep = alongX ? stride : 1;
    const int window = 2 * radius + 1;
    std::vector<uchar> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        uchar *start = alpha + l * lineStep;
        for (int i = 0; i < length; ++i) line[std::size_t(i)] = start[i * step];
        int sum = 0;
        auto at = [&](int i) { return i < 0 || i >= length ? 0 : int(line[std::size_t(i)]); };
        for (int i = -radius; i <= radius; ++i) sum += at(i);
        for (int i = 0; i < length; ++i) {
            start[i * step] = uchar(sum / window);
            sum += at(i + radius + 1) - at(i - radius);
        }
    }
}

}  // namespace

ModalShadow::ModalShadow(QQuickItem *parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void ModalShadow::setColor(const QColor &color) {
    if (color == color_) return;
    color_ = color;
    emit colorChanged();
    invalidate();
}

void ModalShadow::setBlurRadius(qreal radius) {
    if (radius == blurRadius_) return;
    blurRadius_ = radius;
    emit blurRadiusChanged();
    invalidate();
}

void ModalShadow::setCornerRadius(qreal radius) {
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    emit cornerRadiusChanged();
    invalidate();
}

void ModalShadow::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) invalidate();
}

void ModalShadow::invalidate() {
    cache_ = QImage();
    update();
}

QImage ModalShadow::coverage(QSize size, qreal blur, qreal cornerRadius) {
    const QSize small(std::max(1, int(std::ceil(size.width() * drawScale))),
                      std::max(1, int(std::ceil(size.height() * drawScale))));
    QImage alpha(small, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        const QRectF inner = QRectF(QPointF(0, 0), QSizeF(small))
                                 .adjusted(blur * drawScale, blur * drawScale, -blur * drawScale, -blur * drawScale);
        if (inner.isValid()) painter.drawRoundedRect(inner, cornerRadius * drawScale, cornerRadius * drawScale);
    }
    // Three box passes each way come close to a Gaussian whose deviation is
    // half the blur radius, as a drop shadow's blur is usually meant.
    const int radius = std::max(0, int(std::lround(blur * drawScale / 2)));
    if (radius > 0) {
        for (int pass = 0; pass < 3; ++pass) {
            boxBlur(alpha.bits(), alpha.width(), alpha.height(), alpha.bytesPerLine(), radius, true);
            boxBlur(alpha.bits(), alpha.width(), alpha.height(), alpha.bytesPerLine(), radius, false);
        }
    }
    return alpha;
}

void ModalShadow::paint(QPainter *painter) {
    if (width() <= 0 || height() <= 0 || color_.alpha() == 0) return;
    if (cache_.isNull()) {
        const QImage alpha = coverage(size().toSize(), blurRadius_, cornerRadius_);
        QImage tinted(alpha.size(), QImage::Format_ARGB32_Premultiplied);
        tinted.fill(Qt::transparent);
        QPainter tint(&tinted);
        tint.drawImage(0, 0, alpha);  // coverage as alpha
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(tinted.rect(), color_);
        tint.end();
        cache_ = tinted;
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(boundingRect(), cache_);
}

}  // namespace tessa::ui
