#include "TessalineUIKit/detail/click_chart_item.h"

#include "TessalineKit/model/localization.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QTimer>

namespace tessa::ui {

namespace {

// Space between the plot and the axis labels.
constexpr qreal labelGap = 6;

std::optional<Timeline> timelineFrom(const QVariant &value) {
    if (value.metaType() == QMetaType::fromType<Timeline>()) return *static_cast<const Timeline *>(value.constData());
    return std::nullopt;
}

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

}  // namespace

ClickChartItem::ClickChartItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAcceptHoverEvents(true);
    setAntialiasing(true);
    labelFont_.setPixelSize(10);
    labelFont_.setStyleHint(QFont::Monospace);
    labelFont_.setFamily(QStringLiteral("monospace"));
}

void ClickChartItem::setTimeline(const QVariant &timeline) {
    timelineValue_ = timeline;
    timeline_ = timelineFrom(timeline);
    const Timeline &shown = timeline_ ? *timeline_ : Timeline(TimeUnit::day, {});
    formatter_.emplace(shown.unit(), calendar_);
    ticks_ = dateAxisTicks(shown, calendar_);
    tickLabels_.clear();
    for (const QDateTime &tick : ticks_) tickLabels_.append(formatter_->format(tick));
    axis_ = clickAxis(shown);
    // A new timeline starts without a selection.
    setSelected(std::nullopt);
    layout();
    emit timelineChanged();
    update();
}

void ClickChartItem::setLineColor(const QColor &color) {
    lineColor_ = color;
    emit colorsChanged();
    update();
}
void ClickChartItem::setAccentColor(const QColor &color) {
    accentColor_ = color;
    emit colorsChanged();
    update();
}
void ClickChartItem::setLabelColor(const QColor &color) {
    labelColor_ = color;
    emit colorsChanged();
    update();
}
void ClickChartItem::setGridColor(const QColor &color) {
    gridColor_ = color;
    emit colorsChanged();
    update();
}

void ClickChartItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) layout();
}

void ClickChartItem::layout() {
    const QFontMetricsF metrics(labelFont_);
    qreal labelWidth = 0;
    for (const qint64 tick : axis_.ticks)
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(QLocale().toString(tick)));
    const qreal bottom = metrics.height() + labelGap;
    const QRectF plot(0, 0, std::max<qreal>(0, width() - labelWidth - labelGap), std::max<qreal>(0, height() - bottom));
    const bool moved = plot != plot_;
    plot_ = plot;
    if (timeline_)
        scale_.emplace(*timeline_, plot_.size(), calendar_);
    else
        scale_.reset();
    if (moved) emit plotAreaChanged();
    if (selected_) emit selectionChanged();  // the tooltip moves with the plot
    update();
}

void ClickChartItem::setSelected(std::optional<qsizetype> index) {
    if (selected_ == index) return;
    selected_ = index;
    emit selectionChanged();
    update();
}

void ClickChartItem::setHovering(bool hovering) {
    if (hovering_ == hovering) return;
    hovering_ = hovering;
    emit hoveringChanged();
}

void ClickChartItem::pointerMoved(QPointF position) {
    setHovering(true);
    if (!scale_ || plot_.isEmpty()) {
        setSelected(std::nullopt);
        return;
    }
    setSelected(scale_->entryAt(position.x() - plot_.left()));
}

void ClickChartItem::pointerLeft() {
    setHovering(false);
    // Each exit checks on its own; coming back in time keeps the selection.
    QTimer::singleShot(500, this, [this] {
        if (!hovering_) setSelected(std::nullopt);
    });
}

void ClickChartItem::hoverEnterEvent(QHoverEvent *event) { pointerMoved(event->position()); }
void ClickChartItem::hoverMoveEvent(QHoverEvent *event) { pointerMoved(event->position()); }
void ClickChartItem::hoverLeaveEvent(QHoverEvent *) { pointerLeft(); }

QPointF ClickChartItem::tooltipCentre() const {
    if (!selected_ || !scale_) return {};
    return ui::tooltipCentre(plot_, scale_->position(*selected_));
}

QString ClickChartItem::tooltipCountText() const {
    if (!selected_ || !timeline_) return QString();
    return localizedFormat(QStringLiteral("click-count"),
                           {QLocale().toString(timeline_->entries()[*selected_].clickCount())});
}

QString ClickChartItem::tooltipDateText() const {
    if (!selected_ || !timeline_ || !formatter_) return QString();
    return formatter_->format(timeline_->entries()[*selected_].date());
}

void ClickChartItem::paint(QPainter *painter) {
    if (plot_.isEmpty()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal hairline = 1.0 / std::max<qreal>(1, window() ? window()->effectiveDevicePixelRatio() : 1);
    painter->setFont(labelFont_);
    const QFontMetricsF metrics(labelFont_);

    // The click axis: grid lines with their labels at the trailing edge.
    const ClickChartScale axisScale = scale_ ? *scale_
                                             : ClickChartScale(Timeline(TimeUnit::day, {}), plot_.size(), calendar_);
    QPen grid(gridColor_, hairline, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    for (const qint64 tick : axis_.ticks) {
        const qreal y = plot_.top() + axisScale.y(qreal(tick));
        painter->setPen(grid);
        painter->drawLine(QPointF(plot_.left(), y), QPointF(plot_.right(), y));
        painter->setPen(labelColor_);
        const QString text = QLocale().toString(tick);
        painter->drawText(QPointF(plot_.right() + labelGap, y + metrics.ascent() / 2 - 1), text);
    }
    if (!scale_ || timeline_->entries().isEmpty()) return;

    // The date axis: a grid line, a tick and a label per mark; labels that
    // would run into the one before are left out.
    qreal lastLabelEnd = -1e9;
    for (qsizetype i = 0; i < ticks_.size(); ++i) {
        const qreal x = plot_.left() + scale_->x(ticks_[i]);
        painter->setPen(grid);
        painter->drawLine(QPointF(x, plot_.top()), QPointF(x, plot_.bottom() + 3));
        const qreal labelWidth = metrics.horizontalAdvance(tickLabels_[i]);
        const qreal left = std::clamp(x - labelWidth / 2, 0.0, std::max(0.0, width() - labelWidth));
        if (left < lastLabelEnd + 4) continue;
        painter->setPen(labelColor_);
        painter->drawText(QPointF(left, plot_.bottom() + labelGap + metrics.ascent()), tickLabels_[i]);
        lastLabelEnd = left + labelWidth;
    }

    QList<QPointF> points;
    points.reserve(timeline_->entries().size());
    for (qsizetype i = 0; i < timeline_->entries().size(); ++i) points.append(plot_.topLeft() + scale_->position(i));
    const QPainterPath curve = monotonePath(points);

    // The area under the curve, down to the bottom of the plot.
    QPainterPath area = curve;
    area.lineTo(points.last().x(), plot_.bottom());
    area.lineTo(points.first().x(), plot_.bottom());
    area.closeSubpath();
    QLinearGradient fill(plot_.topLeft(), plot_.bottomLeft());
    fill.setColorAt(0, withAlpha(lineColor_, 0.5));
    fill.setColorAt(1, withAlpha(lineColor_, 0.05));
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawPath(area);

    QPen line(lineColor_, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    line.setMiterLimit(10);
    painter->setPen(line);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(curve);

    painter->setPen(Qt::NoPen);
    painter->setBrush(lineColor_);
    const qreal r = symbolDiameter / 2;
    for (const QPointF &point : points) painter->drawEllipse(point, r, r);

    if (selected_) {
        const qreal s = selectionDiameter / 2;
        painter->setBrush(withAlpha(accentColor_, selectionOpacity));
        painter->drawEllipse(points[*selected_], s, s);
    }
}

}  // namespace tessa::ui
