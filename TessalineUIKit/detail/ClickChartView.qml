import QtQuick
import Tessaline.UI

// The click chart with the tooltip of the bucket under the pointer: the
// bucket's clicks and date, placed beside the point and allowed to reach
// past the chart.
//
//   timeline  LinkDetailViewModel.timeline
Item {
    id: view

    property var timeline

    Accessible.role: Accessible.Chart
    Accessible.name: Strings.localized("link-details.analytics.clicks-chart")

    ClickChart {
        id: chart
        objectName: "clickChart"
        anchors.fill: parent
        timeline: view.timeline
        lineColor: Theme.chartForegroundPrimary
        accentColor: Theme.foregroundAccent
        labelColor: Theme.foregroundSecondary
        gridColor: Theme.separatorPrimary
    }

    DefaultShadow {
        id: tooltip
        objectName: "chartTooltip"
        visible: chart.selectedIndex >= 0
        z: 1
        radius: 22
        offsetY: 7
        cornerRadius: 6
        shadowColor: Qt.rgba(0, 0, 0, 0.1)
        x: chart.tooltipCentre.x - width / 2
        y: chart.tooltipCentre.y - height / 2

        Rectangle {
            width: tooltipColumn.implicitWidth + 2 * Theme.paddingExtraSmall
            height: tooltipColumn.implicitHeight + 2 * Theme.paddingExtraSmall
            radius: 6
            color: Theme.backgroundPrimary
            border.width: 1
            border.color: Theme.separatorPrimary

            Column {
                id: tooltipColumn
                x: Theme.paddingExtraSmall
                y: Theme.paddingExtraSmall
                spacing: 2
                Text {
                    objectName: "tooltipCount"
                    text: chart.tooltipCountText
                    textFormat: Text.PlainText
                    font: Theme.smallFont(Font.Normal)
                    color: Theme.foregroundPrimary
                }
                Text {
                    objectName: "tooltipDate"
                    text: chart.tooltipDateText
                    textFormat: Text.PlainText
                    font: Theme.smallFont(Font.Normal)
                    color: Theme.foregroundSecondary
                }
            }
        }
    }
}
