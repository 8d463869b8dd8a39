#pragma once

#include <QQuickItem>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <climits>

#include <optional>
#include <vector>

namespace tessa::ui {

// The sizing and placing rules of the row layouts, free of any scene so they
// can be checked on their own. A proposal dimension that is absent means
// "unspecified" (a QML item without an explicit size).
namespace layout {

struct Proposal {
    std::optional<qreal> width;
    std::optional<qreal> height;
};

enum class HorizontalAlignment { Leading, Center, Trailing };

// Equal slots sharing the full width.
QSizeF sameSizeSize(const Proposal &proposal, const std::vector<QSizeF> &children);
std::vector<QRectF> sameSizePlace(const QRectF &bounds, std::size_t count);

// Children at their own size, left to right; never wider than offered.
QSizeF clippingSize(const Proposal &proposal, const std::vector<QSizeF> &children);
std::vector<QRectF> clippingPlace(const QRectF &bounds, const std::vector<QSizeF> &children, qreal spacing);

// One child given a proportion of the width.
qreal proportionalChildWidth(const Proposal &proposal, qreal proportion);
QSizeF proportionalSize(const Proposal &proposal, std::optional<QSizeF> firstChild);
QRectF proportionalPlace(const QRectF &bounds, qreal proportion, HorizontalAlignment alignment);

// Cells as wide as the widest child, `gaps[i]` after child i (last is 0).
QSizeF equalWidthSize(const std::vector<QSizeF> &children, const std::vector<qreal> &gaps);
std::vector<QRectF> equalWidthPlace(const QRectF &bounds, const std::vector<QSizeF> &children,
                                    const std::vector<qreal> &gaps);

}  // namespace layout

// Common plumbing: re-lays out when children come, go, or change their
// implicit size, and when the container is resized. Known to QML (without a
// name) so that tools see the layouts as items; the layouts name it with its
// namespace, the only way Qt 6.4's type registrar finds a base class.
class RowLayoutItem : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit RowLayoutItem(QQuickItem *parent = nullptr);

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;
    void componentComplete() override;

    std::vector<QQuickItem *> arrangedChildren() const;
    static QSizeF idealSize(QQuickItem *child);
    layout::Proposal implicitProposal() const { return {}; }
    virtual void arrange() = 0;
    // Sets the implicit size at once, where it follows from the children's
    // alone: a list places a new delegate by its height before the next
    // polish, and does not always place it again afterwards.
    virtual void measure() {}

private:
    void childChanged();
};

class SameSizeHStack : public tessa::ui::RowLayoutItem {
    Q_OBJECT
    QML_ELEMENT

public:
    using RowLayoutItem::RowLayoutItem;

protected:
    void arrange() override;
    void measure() override;
};

class ClippingHStack : public tessa::ui::RowLayoutItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged REQUIRED)

public:
    using RowLayoutItem::RowLayoutItem;
    qreal spacing() const { return spacing_; }
    void setSpacing(qreal spacing);

signals:
    void spacingChanged();

protected:
    void arrange() override;
    void measure() override;

private:
    qreal spacing_ = 0;
};

class ProportionalWidthLayout : public tessa::ui::RowLayoutItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal proportion READ proportion WRITE setProportion NOTIFY proportionChanged)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment NOTIFY alignmentChanged)

public:
    using RowLayoutItem::RowLayoutItem;
    qreal proportion() const { return proportion_; }
    void setProportion(qreal p);
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment a);

signals:
    void proportionChanged();
    void alignmentChanged();

protected:
    void arrange() override;

private:
    qreal proportion_ = 1;
    Qt::Alignment alignment_ = Qt::AlignLeading;
};

class EqualWidthHStack : public tessa::ui::RowLayoutItem {
    Q_OBJECT
    QML_ELEMENT
    // The gap between neighbouring cells (Qt items carry no spacing
    // preference of their own).
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    using RowLayoutItem::RowLayoutItem;
    qreal spacing() const { return spacing_; }
    void setSpacing(qreal spacing);

signals:
    void spacingChanged();

protected:
    void arrange() override;
    void measure() override;

private:
    qreal spacing_ = 8;
};

// Shows the child at `selection` (children in declaration order), filling
// the view; a selection without a page shows nothing and says so on stdout.
class PageView : public tessa::ui::RowLayoutItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int selection READ selection WRITE setSelection NOTIFY selectionChanged)

public:
    using RowLayoutItem::RowLayoutItem;
    int selection() const { return selection_; }
    void setSelection(int selection);

signals:
    void selectionChanged();

protected:
    void arrange() override;

private:
    int selection_ = 0;
    int reported_ = INT_MIN;  // the last out-of-range selection reported
};

}  // namespace tessa::ui
