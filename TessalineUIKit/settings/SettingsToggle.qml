import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// A switch row: the title (and an optional description wrapping at two
// thirds of the row) on the leading side, the switch at the trailing edge.
// `toggled(on)` asks the screen to store the new value; `isOn` follows what
// is stored.
RowLayout {
    id: row

    property string title
    property string description
    property bool isOn
    property alias switchName: toggle.objectName
    signal toggled(bool on)

    Layout.fillWidth: true
    Layout.topMargin: Theme.settingsToggleInset
    Layout.bottomMargin: Theme.settingsToggleInset
    spacing: Theme.paddingSmall

    Column {
        id: labels
        Layout.fillWidth: true
        spacing: 2

        Text {
            width: labels.width
            text: row.title
            textFormat: Text.PlainText
            font: Theme.defaultFont(Font.Normal)
            color: Theme.foregroundPrimary
            wrapMode: Text.Wrap
        }
        Text {
            visible: row.description.length > 0
            width: labels.width * 0.66
            text: row.description
            textFormat: Text.PlainText
            font: Theme.captionFont(Font.Normal)
            color: Theme.foregroundSecondary
            wrapMode: Text.Wrap
        }
    }

    SettingsSwitch {
        id: toggle
        Layout.alignment: Qt.AlignVCenter
        checked: row.isOn
        Accessible.name: row.title
        // The stored value decides what shows; bound again only once the new
        // one is stored, so that a stored change is told once, and a refused
        // one is told undone.
        onToggled: {
            row.toggled(checked)
            checked = Qt.binding(() => row.isOn)
        }
    }
}
