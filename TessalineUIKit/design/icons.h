#pragma once

#include <QColor>
#include <QIcon>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// A glyph by name. Generic glyphs come from the desktop's icon theme by their
// freedesktop names, with our own drawing as the fallback when the theme
// lacks one; our marks ("app.mark", "icon.bitly", …) are always our own
// drawings. A valid `color` tints the glyph (symbolic icons).
class IconItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Icon)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)

public:
    explicit IconItem(QQuickItem *parent = nullptr);

    QString name() const { return name_; }
    void setName(const QString &name);
    QColor color() const { return color_; }
    void setColor(const QColor &color);
    qreal size() const { return size_; }
    void setSize(qreal size);

    void paint(QPainter *painter) override;

    // The icon for `name`: the theme's, else ours; null when neither exists.
    static QIcon icon(const QString &name);
    // Our own drawing of `name` (resource path), empty when there is none.
    static QString fallbackPath(const QString &name);

signals:
    void nameChanged();
    void colorChanged();
    void sizeChanged();

private:
    QString name_;
    QColor color_;
    qreal size_ = 16;
};

}  // namespace tessa::ui
