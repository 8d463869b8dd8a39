#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// The soft shadow under a floating sheet: a rounded rectangle of `color`,
// blurred by `blurRadius`. The item is the shadow's whole extent: the
// rectangle lies `blurRadius` inside each of its edges. Painted on the CPU,
// so that it looks the same with every scene-graph backend.
class ModalShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal blurRadius READ blurRadius WRITE setBlurRadius NOTIFY blurRadiusChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)

public:
    explicit ModalShadow(QQuickItem *parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor &color);
    qreal blurRadius() const { return blurRadius_; }
    void setBlurRadius(qreal radius);
    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal radius);

    void paint(QPainter *painter) override;

    // The shadow's coverage (0–255) of a `size` image whose inner rectangle,
    // `blur` inside each edge, is covered, blurred by `blur`. Public for
    // its test.
    static QImage coverage(QSize size, qreal blur, qreal cornerRadius);

signals:
    void colorChanged();
    void blurRadiusChanged();
    void cornerRadiusChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void invalidate();

    QColor color_ = QColor(0, 0, 0, 84);
    qreal blurRadius_ = 0;
    qreal cornerRadius_ = 0;
    QImage cache_;
};

}  // namespace tessa::ui
