pragma ComponentBehavior: Bound
import QtQuick
import Tessaline.UI

// One breakdown section (countries, devices, regions, referrers): its title,
// then a card with one row per value (name, click count, a bar proportional
// to the section's largest count). Collapsed it shows the first three rows;
// with four or more, a toggle in the title line shows all and hides them
// again. Without rows: a placeholder card with three round images and a text.
//
//   section  one entry of LinkDetailViewModel.sections
Column {
    id: chart

    required property var section
    property bool isExpanded: false

    readonly property var rows: section.rows
    readonly property color barColor: Theme.named(section.colorName)
    readonly property bool isEmpty: rows.length === 0
    readonly property int shownCount: BarChartRules.shownRowCount(rows.length, isExpanded)

    spacing: Theme.paddingExtraSmall

    Accessible.role: Accessible.Grouping
    Accessible.name: section.title

    // A flag (as text) or a symbol before a name.
    component Accessory: Item {
        id: accessory
        required property string flag
        required property string icon
        property real symbolSize: Theme.symbolSize
        property real flagSize: Theme.smallSize
        implicitWidth: flag.length > 0 ? flagText.implicitWidth : symbol.width
        implicitHeight: flag.length > 0 ? flagText.implicitHeight : symbol.height
        Text {
            id: flagText
            visible: accessory.flag.length > 0
            anchors.centerIn: parent
            text: accessory.flag
            textFormat: Text.PlainText
            font: Theme.systemFont(accessory.flagSize, Font.Normal)
            color: Theme.foregroundPrimary
        }
        Icon {
            id: symbol
            visible: accessory.flag.length === 0 && accessory.icon.length > 0
            anchors.centerIn: parent
            name: accessory.icon
            size: accessory.symbolSize
            color: Theme.foregroundSecondary
        }
    }

    Item {
        id: titleLine
        width: chart.width
        height: Math.max(titleText.implicitHeight, toggle.visible ? toggle.implicitHeight : 0)

        Text {
            id: titleText
            objectName: "sectionTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: chart.section.title
            textFormat: Text.PlainText
            font: Theme.smallFont(Font.Normal)
            color: Theme.foregroundSecondary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        StatefulButton {
            id: toggle
            objectName: "expandToggle"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: !chart.isEmpty && BarChartRules.showsToggle(chart.rows.length)
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: toggleText.text
            Keys.onReturnPressed: clicked()
            Keys.onSpacePressed: clicked()
            onClicked: chart.isExpanded = !chart.isExpanded

            Row {
                spacing: 4
                Text {
                    id: toggleText
                    objectName: "toggleText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: BarChartRules.toggleText(chart.isExpanded)
                    textFormat: Text.PlainText
                    font: Theme.smallFont(Font.Medium)
                    color: Theme.foregroundSecondary
                }
                Icon {
                    objectName: "toggleChevron"
                    anchors.verticalCenter: parent.verticalCenter
                    name: "go-next-symbolic"
                    size: Theme.smallSize
                    color: Theme.foregroundSecondary
                    rotation: BarChartRules.chevronRotation(chart.isExpanded)
                }
            }
        }
    }

    // The rows card; its height follows the rows shown.
    Rectangle {
        id: rowsCard
        objectName: "rowsCard"
        visible: !chart.isEmpty
        width: chart.width
        height: visible ? rowsColumn.implicitHeight + 2 * 16 : 0
        radius: Theme.analyticsCardRadius
        color: Theme.analyticsCardColor
        clip: true
        Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

        Column {
            id: rowsColumn
            x: 16
            y: 16
            width: parent.width - 32
            spacing: Theme.paddingSmall

            Repeater {
                model: chart.shownCount
                delegate: Column {
                    id: row
                    required property int index
                    readonly property var entry: chart.rows[index]
                    objectName: "barRow"
                    width: rowsColumn.width
                    spacing: 4
                    Accessible.role: Accessible.StaticText
                    Accessible.name: entry.name + ": " + entry.countText

                    Item {
                        width: parent.width
                        height: nameText.implicitHeight
                        Row {
                            spacing: 4
                            anchors.verticalCenter: parent.verticalCenter
                            Accessory {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: row.entry.flag.length > 0 || row.entry.icon.length > 0
                                flag: row.entry.flag
                                icon: row.entry.icon
                            }
                            Text {
                                id: nameText
                                objectName: "rowName"
                                width: Math.min(implicitWidth, row.width - countText.implicitWidth - 30)
                                text: row.entry.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font: Theme.smallFont(Font.Normal)
                                color: Theme.foregroundPrimary
                            }
                        }
                        Text {
                            id: countText
                            objectName: "rowCount"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.entry.countText
                            textFormat: Text.PlainText
                            font: Theme.smallFont(Font.Normal)
                            color: Theme.foregroundSecondary
                        }
                    }

                    // The track, and the filled capsule cut off at the bar's length.
                    Item {
                        id: bar
                        width: parent.width
                        height: 11
                        readonly property real length: BarChartRules.barLength(width, row.entry.clickCount,
                                                                               chart.section.maxValue)
                        Rectangle {
                            anchors.fill: parent
                            radius: height / 2
                            color: Qt.rgba(chart.barColor.r, chart.barColor.g, chart.barColor.b, 0.2)
                        }
                        Item {
                            objectName: "barFill"
                            width: bar.length
                            height: parent.height
                            clip: true
                            Rectangle {
                                width: BarChartRules.capsuleWidth(bar.width, row.entry.clickCount,
                                                                  chart.section.maxValue)
                                height: parent.height
                                radius: height / 2
                                color: chart.barColor
                            }
                        }
                    }
                }
            }
        }
    }

    // No rows: three overlapping round images above the text.
    Rectangle {
        objectName: "placeholder"
        visible: chart.isEmpty
        width: chart.width
        height: visible ? placeholderColumn.implicitHeight + 2 * (Theme.paddingLarge + 16) : 0
        radius: Theme.analyticsCardRadius
        color: Theme.analyticsCardColor

        Column {
            id: placeholderColumn
            anchors.centerIn: parent
            spacing: Theme.paddingSmall

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: -8
                Repeater {
                    model: chart.section.placeholderImages
                    delegate: DefaultShadow {
                        id: embedded
                        required property var modelData
                        radius: 6
                        offsetY: 4
                        cornerRadius: 20
                        Rectangle {
                            width: 40
                            height: 40
                            radius: 20
                            color: Theme.backgroundSecondary
                            border.width: 1
                            border.color: Theme.separatorPrimary
                            Accessory {
                                anchors.centerIn: parent
                                flag: embedded.modelData.flag
                                icon: embedded.modelData.icon
                                flagSize: 13
                                symbolSize: 18
                            }
                        }
                    }
                }
            }
            Text {
                objectName: "placeholderText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: chart.section.placeholderText
                textFormat: Text.PlainText
                font: Theme.smallFont(Font.Normal)
                color: Theme.foregroundSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
