#include "TessalineUIKit/design/layouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessa::ui {
namespace layout {
namespace {

qreal tallest(const std::vector<QSizeF> &children) {
    qreal h = 0;
    for (const QSizeF &c : children) h = std::max(h, c.height());
    return h;
}

}  // namespace

QSizeF sameSizeSize(const Proposal &proposal, const std::vector<QSizeF> &children) {
    const qreal width = proposal.width.value_or(10);
    if (children.empty()) return {width, proposal.height.value_or(10)};
    return {width, tallest(children)};
}

std::vector<QRectF> sameSizePlace(const QRectF &bounds, std::size_t count) {
    std::vector<QRectF> out;
    if (count == 0) return out;
    const qreal slot = std::floor(bounds.width() / qreal(count));
    for (std::size_t i = 0; i < count; ++i)
        out.emplace_back(bounds.left() + qreal(i) * slot, bounds.top(), slot, bounds.height());
    return out;
}

QSizeF clippingSize(const Proposal &proposal, const std::vector<QSizeF> &children) {
    return sameSizeSize(proposal, children);
}

std::vector<QRectF> clippingPlace(const QRectF &bounds, const std::vector<QSizeF> &children, qreal spacing) {
    std::vector<QRectF> out;
    qreal offset = 0;
    for (const QSizeF &c : children) {
        // Leading edge's middle at (minX + offset, midY); no test against the
        // bounds: the caller clips what lies beyond.
        out.emplace_back(bounds.left() + offset, bounds.center().y() - c.height() / 2, c.width(), c.height());
        if (c.width() != 0) offset += c.width() + spacing;
    }
    return out;
}

qreal proportionalChildWidth(const Proposal &proposal, qreal proportion) {
    return proposal.width.value_or(0) * proportion;
}

QSizeF proportionalSize(const Proposal &proposal, std::optional<QSizeF> firstChild) {
    if (!firstChild) return {0, 0};
    return {proposal.width.value_or(10), firstChild->height()};
}

QRectF proportionalPlace(const QRectF &bounds, qreal proportion, HorizontalAlignment alignment) {
    const qreal w = bounds.width() * proportion;
    qreal x = bounds.left();
    if (alignment == HorizontalAlignment::Center)
        x = bounds.center().x() - w * 0.5;
    else if (alignment == HorizontalAlignment::Trailing)
        x = bounds.right() - w;
    return {x, bounds.top(), w, bounds.height()};
}

QSizeF equalWidthSize(const std::vector<QSizeF> &children, const std::vector<qreal> &gaps) {
    qreal w = 0, h = 0;
    for (const QSizeF &c : children) {
        w = std::max(w, c.width());
        h = std::max(h, c.height());
    }
    qreal total = w * qreal(children.size());
    for (qreal g : gaps) total += g;
    return {total, h};
}

std::vector<QRectF> equalWidthPlace(const QRectF &bounds, const std::vector<QSizeF> &children,
                                    const std::vector<qreal> &gaps) {
    const QSizeF cell = [&] {
        qreal w = 0, h = 0;
        for (const QSizeF &c : children) {
            w = std::max(w, c.width());
            h = std::max(h, c.height());
        }
        return QSizeF(w, h);
    }();
    std::vector<QRectF> out;
    qreal x = bounds.left() + cell.width() * 0.5;
    for (std::size_t i = 0; i < children.size(); ++i) {
        out.emplace_back(x - cell.width() / 2, bounds.center().y() - cell.height() / 2, cell.width(), cell.height());
        x += cell.width() + (i < gaps.size() ? gaps[i] : 0);
    }
    return out;
}

}  // namespace layout

RowLayoutItem::RowLayoutItem(QQuickItem *parent) : QQuickItem(parent) {}

void RowLayoutItem::itemChange(ItemChange change, const ItemChangeData &data) {
    if (change == ItemChildAddedChange) {
        QQuickItem *child = data.item;
        connect(child, &QQuickItem::implicitWidthChanged, this, &RowLayoutItem::childChanged);
        connect(child, &QQuickItem::implicitHeightChanged, this, &RowLayoutItem::childChanged);
        connect(child, &QQuickItem::visibleChanged, this, &RowLayoutItem::childChanged);
        childChanged();
    } else if (change == ItemChildRemovedChange) {
        disconnect(data.item, nullptr, this, nullptr);
        childChanged();
    }
    QQuickItem::itemChange(change, data);
}

void RowLayoutItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) polish();
}

void RowLayoutItem::componentComplete() {
    QQuickItem::componentComplete();
    measure();
    polish();
}

void RowLayoutItem::childChanged() {
    if (isComponentComplete()) measure();
    polish();
}

void RowLayoutItem::updatePolish() { arrange(); }

std::vector<QQuickItem *> RowLayoutItem::arrangedChildren() const {
    std::vector<QQuickItem *> out;
    for (QQuickItem *child : childItems())
        if (child->isVisible()) out.push_back(child);
    return out;
}

QSizeF RowLayoutItem::idealSize(QQuickItem *child) { return {child->implicitWidth(), child->implicitHeight()}; }

namespace {

void apply(QQuickItem *child, const QRectF &r) {
    child->setPosition(r.topLeft());
    child->setSize(r.size());
}

std::vector<QSizeF> idealSizes(const std::vector<QQuickItem *> &children) {
    std::vector<QSizeF> out;
    for (QQuickItem *c : children) out.emplace_back(c->implicitWidth(), c->implicitHeight());
    return out;
}

}  // namespace

void SameSizeHStack::measure() {
    const QSizeF implicit = layout::sameSizeSize(implicitProposal(), idealSizes(arrangedChildren()));
    setImplicitSize(implicit.width(), implicit.height());
}

void SameSizeHStack::arrange() {
    const auto children = arrangedChildren();
    measure();
    const auto cells = layout::sameSizePlace(QRectF(0, 0, width(), height()), children.size());
    for (std::size_t i = 0; i < children.size(); ++i) apply(children[i], cells[i]);
}

void ClippingHStack::setSpacing(qreal spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    emit spacingChanged();
    polish();
}

void ClippingHStack::measure() {
    const QSizeF implicit = layout::clippingSize(implicitProposal(), idealSizes(arrangedChildren()));
    setImplicitSize(implicit.width(), implicit.height());
}

void ClippingHStack::arrange() {
    const auto children = arrangedChildren();
    const auto sizes = idealSizes(children);
    measure();
    const auto places = layout::clippingPlace(QRectF(0, 0, width(), height()), sizes, spacing_);
    for (std::size_t i = 0; i < children.size(); ++i) apply(children[i], places[i]);
}

void ProportionalWidthLayout::setProportion(qreal p) {
    if (p == proportion_) return;
    proportion_ = p;
    emit proportionChanged();
    polish();
}

void ProportionalWidthLayout::setAlignment(Qt::Alignment a) {
    if (a == alignment_) return;
    alignment_ = a;
    emit alignmentChanged();
    polish();
}

void ProportionalWidthLayout::arrange() {
    const auto children = arrangedChildren();
    if (children.empty()) {
        setImplicitSize(0, 0);
        return;
    }
    QQuickItem *first = children.front();
    const layout::HorizontalAlignment a = alignment_ & Qt::AlignHCenter ? layout::HorizontalAlignment::Center
                                          : alignment_ & (Qt::AlignRight | Qt::AlignTrailing)
                                              ? layout::HorizontalAlignment::Trailing
                                              : layout::HorizontalAlignment::Leading;
    const QRectF place = layout::proportionalPlace(QRectF(0, 0, width(), height()), proportion_, a);
    // The child gets its width first, so a wrapping child reports the height
    // it needs at that width.
    first->setPosition(place.topLeft());
    first->setWidth(place.width());
    const QSizeF implicit =
        layout::proportionalSize(implicitProposal(), QSizeF(first->implicitWidth(), first->implicitHeight()));
    setImplicitSize(implicit.width(), implicit.height());
    first->setHeight(height());
}

void EqualWidthHStack::setSpacing(qreal spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    emit spacingChanged();
    polish();
}

void EqualWidthHStack::measure() {
    const auto children = arrangedChildren();
    std::vector<qreal> gaps(children.size(), spacing_);
    if (!gaps.empty()) gaps.back() = 0;
    const QSizeF implicit = layout::equalWidthSize(idealSizes(children), gaps);
    setImplicitSize(implicit.width(), implicit.height());
}

void EqualWidthHStack::arrange() {
    const auto children = arrangedChildren();
    const auto sizes = idealSizes(children);
    std::vector<qreal> gaps(children.size(), spacing_);
    if (!gaps.empty()) gaps.back() = 0;
    const QSizeF implicit = layout::equalWidthSize(sizes, gaps);
    setImplicitSize(implicit.width(), implicit.height());
    const auto places = layout::equalWidthPlace(QRectF(0, 0, width(), height()), sizes, gaps);
    for (std::size_t i = 0; i < children.size(); ++i) apply(children[i], places[i]);
}

void PageView::setSelection(int selection) {
    if (selection == selection_) return;
    selection_ = selection;
    emit selectionChanged();
    polish();
}

void PageView::arrange() {
    const QList<QQuickItem *> pages = childItems();
    for (int i = 0; i < pages.size(); ++i) {
        QQuickItem *page = pages.at(i);
        const bool shown = i == selection_;
        if (shown) {
            page->setPosition({0, 0});
            page->setSize(size());
        }
        page->setVisible(shown);
    }
    if (selection_ < 0 || selection_ >= pages.size()) {
        if (reported_ != selection_) {
            std::printf("No content for selection %d\n", selection_);
            std::fflush(stdout);
            reported_ = selection_;
        }
    } else {
        reported_ = INT_MIN;
        setImplicitSize(pages.at(selection_)->implicitWidth(), pages.at(selection_)->implicitHeight());
    }
}

}  // namespace tessa::ui
