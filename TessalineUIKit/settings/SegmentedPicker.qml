pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Tessaline.UI

// Two or more segments side by side, one of them selected. `activated(index)`
// asks the owner to select it; `currentIndex` follows the owner's state.
// Each segment is a radio button checked while selected, which is what
// assistive tools read.
Row {
    id: picker

    property var labels: []
    property int currentIndex: 0
    signal activated(int index)

    spacing: 0

    Repeater {
        model: picker.labels

        T.RadioButton {
            id: segment
            required property int index
            required property string modelData

            objectName: "segment" + index
            readonly property bool selected: index === picker.currentIndex
            implicitWidth: label.implicitWidth + 2 * Theme.paddingSmall
            implicitHeight: label.implicitHeight + Theme.paddingExtraSmall
            focusPolicy: Qt.StrongFocus
            checked: selected
            Accessible.name: modelData
            // Assistive tools' Press and Toggle ask for it as a click does;
            // the check follows the owner.
            function accessiblePressAction() {
                if (segment.enabled)
                    segment.clicked()
            }
            function accessibleToggleAction() { accessiblePressAction() }
            onClicked: picker.activated(index)
            // Its ring above the neighbouring segments.
            z: activeFocus ? 1 : 0

            background: Rectangle {
                color: segment.selected ? Theme.toggleTint : Theme.backgroundTertiary
                border.color: Theme.border
                border.width: 1
                radius: Theme.settingsGroupLabelInset
            }
            contentItem: label
            FocusRing {
                target: segment
                targetRadius: Theme.settingsGroupLabelInset
            }
            Text {
                id: label
                text: segment.modelData
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font: Theme.defaultFont(Font.Normal)
                color: segment.selected ? Theme.buttonPrimaryForeground : Theme.foregroundPrimary
            }
        }
    }
}
