import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// A titled box of related settings, 450 points wide. Without a title there
// is no label and no room kept for one.
Column {
    id: group

    property string title
    default property alias content: rows.data

    width: Theme.settingsGroupWidth
    spacing: Theme.settingsGroupLabelInset

    Text {
        visible: group.title.length > 0
        x: Theme.settingsGroupLabelInset
        text: group.title
        textFormat: Text.PlainText
        font: Theme.smallFont(Font.DemiBold)
        color: Theme.foregroundPrimary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Rectangle {
        width: group.width
        height: rows.implicitHeight + 2 * Theme.paddingSmall
        radius: Theme.settingsGroupRadius
        color: Theme.backgroundSecondary
        border.color: Theme.separatorPrimary
        border.width: 1

        ColumnLayout {
            id: rows
            x: Theme.settingsGroupHorizontalInset
            y: Theme.paddingSmall
            width: parent.width - 2 * Theme.settingsGroupHorizontalInset
            spacing: Theme.paddingExtraSmall
        }
    }
}
