#include "TessalineUIKit/detail/bar_chart_rules.h"

#include "TessalineKit/model/localization.h"
#include "TessalineUIKit/detail/bar_chart.h"

namespace tessa::ui {

int BarChartRules::shownRowCount(int rowCount, bool isExpanded) const {
    return int(barShownRowCount(rowCount, isExpanded));
}
bool BarChartRules::showsToggle(int rowCount) const { return barShowsToggle(rowCount); }
QString BarChartRules::toggleText(bool isExpanded) const { return localized(barToggleTextKey(isExpanded)); }
qreal BarChartRules::chevronRotation(bool isExpanded) const { return barChevronRotation(isExpanded); }
qreal BarChartRules::barLength(qreal width, qint64 clickCount, qint64 maxValue) const {
    return ui::barLength(width, clickCount, maxValue).length;
}
qreal BarChartRules::capsuleWidth(qreal width, qint64 clickCount, qint64 maxValue) const {
    return ui::barLength(width, clickCount, maxValue).capsuleWidth;
}

}  // namespace tessa::ui
