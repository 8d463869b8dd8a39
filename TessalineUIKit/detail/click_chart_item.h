#pragma once

#include "TessalineUIKit/detail/click_chart.h"

#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tessa::ui {

// The click chart of the detail pane: one point per bucket of the timeline
// on a monotone line over a gradient area, the date axis below (a mark every
// two units) and the click axis at the trailing edge. The pointer selects the
// nearest bucket; the chart marks it and publishes where its tooltip goes
// and what it says, for the view to draw above the chart (a tooltip may reach
// past the chart's bounds). The selection stays for 0.5 s after the pointer
// leaves, and for good when it comes back within that time.
//
// The chart fixes no size; colours come from the view's theme.
class ClickChartItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ClickChart)
    // A ShortLinkAnalytics::Timeline; anything else is an empty timeline.
    Q_PROPERTY(QVariant timeline READ timeline WRITE setTimeline NOTIFY timelineChanged)
    Q_PROPERTY(QColor lineColor MEMBER lineColor_ WRITE setLineColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor accentColor MEMBER accentColor_ WRITE setAccentColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor labelColor MEMBER labelColor_ WRITE setLabelColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor gridColor MEMBER gridColor_ WRITE setGridColor NOTIFY colorsChanged)
    // The selected entry's index; -1 without a selection.
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(bool hovering READ hovering NOTIFY hoveringChanged)
    // Where the tooltip's centre goes, in the chart's coordinates.
    Q_PROPERTY(QPointF tooltipCentre READ tooltipCentre NOTIFY selectionChanged)
    Q_PROPERTY(QString tooltipCountText READ tooltipCountText NOTIFY selectionChanged)
    Q_PROPERTY(QString tooltipDateText READ tooltipDateText NOTIFY selectionChanged)
    // The date axis's labels, in order (for tests and accessibility).
    Q_PROPERTY(QStringList dateLabels READ dateLabels NOTIFY timelineChanged)
    Q_PROPERTY(QRectF plotArea READ plotArea NOTIFY plotAreaChanged)

public:
    explicit ClickChartItem(QQuickItem *parent = nullptr);

    // Strength of the mark on the selected point; one mark, whatever the
    // number of entries.
    static constexpr qreal selectionOpacity = 0.2;
    static constexpr qreal selectionDiameter = 18;
    static constexpr qreal symbolDiameter = 7;

    QVariant timeline() const { return timelineValue_; }
    void setTimeline(const QVariant &timeline);
    void setTimeline(const Timeline &timeline) { setTimeline(QVariant::fromValue(timeline)); }
    void setLineColor(const QColor &color);
    void setAccentColor(const QColor &color);
    void setLabelColor(const QColor &color);
    void setGridColor(const QColor &color);

    int selectedIndex() const { return selected_ ? int(*selected_) : -1; }
    bool hovering() const { return hovering_; }
    QPointF tooltipCentre() const;
    QString tooltipCountText() const;
    QString tooltipDateText() const;
    QStringList dateLabels() const { return tickLabels_; }
    QRectF plotArea() const { return plot_; }

    // The pointer moved to `position` (chart coordinates) or left.
    void pointerMoved(QPointF position);
    void pointerLeft();

    void paint(QPainter *painter) override;

signals:
    void timelineChanged();
    void colorsChanged();
    void selectionChanged();
    void hoveringChanged();
    void plotAreaChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void hoverMoveEvent(QHoverEvent *event) override;
    void hoverEnterEvent(QHoverEvent *event) override;
    void hoverLeaveEvent(QHoverEvent *event) override;

private:
    void layout();
    void setSelected(std::optional<qsizetype> index);
    void setHovering(bool hovering);

    QVariant timelineValue_;
    std::optional<Timeline> timeline_;
    ChartCalendar calendar_;
    std::optional<ChartDateFormatter> formatter_;
    QList<QDateTime> ticks_;
    QStringList tickLabels_;
    ClickAxis axis_;
    std::optional<ClickChartScale> scale_;
    QRectF plot_;
    QFont labelFont_;
    QColor lineColor_ = Qt::blue;
    QColor accentColor_ = Qt::blue;
    QColor labelColor_ = Qt::gray;
    QColor gridColor_ = Qt::lightGray;
    std::optional<qsizetype> selected_;
    bool hovering_ = false;
};

}  // namespace tessa::ui
