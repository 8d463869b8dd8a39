#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// A picture (SVG or bitmap) stretched over the item and cut to a rounded
// rectangle of `cornerRadius`. Painted on the CPU with antialiased corners,
// so that it looks the same with every scene-graph backend and needs no
// shader effect.
class RoundedPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)

public:
    explicit RoundedPicture(QQuickItem *parent = nullptr);

    QUrl source() const { return source_; }
    void setSource(const QUrl &source);
    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal radius);

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void cornerRadiusChanged();

private:
    QUrl source_;
    qreal cornerRadius_ = 0;
    QImage rendered_;  // the picture at the last painted size
};

}  // namespace tessa::ui
