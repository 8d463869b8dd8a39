import QtQuick
import Tessaline.UI

// A tag chip with a remove button; the chip looks the same for both field
// appearances. A tag wider than `maximumWidth` is elided. The button is a Tab
// stop (a click leaves the keys where they were): Return, Space, Delete and
// Backspace on it remove the tag; Left and Right ask the field for the
// neighbouring stop.
Rectangle {
    id: chip

    property string tag
    property int appearance: StyledTextField.Inline
    property int idiom: Theme.idiom
    property real maximumWidth: Infinity

    readonly property alias removeButton: removeButton

    // The remove button was pressed.
    signal deleteRequested()
    // Left or Right on the focused remove button.
    signal stepRequested(int step)

    readonly property real verticalPadding: idiom === Idiom.Mobile ? 6 : 3
    readonly property real horizontalPadding: idiom === Idiom.Mobile ? 12 : 8

    implicitWidth: Math.min(label.implicitWidth + row.spacing + removeButton.implicitWidth + 2 * horizontalPadding,
                            maximumWidth)
    implicitHeight: row.implicitHeight + 2 * verticalPadding
    radius: height / 2
    color: Theme.chipBackground

    Accessible.role: Accessible.StaticText
    Accessible.name: tag

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Theme.paddingExtraSmall

        Text {
            id: label
            objectName: "tagText"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth,
                                        chip.width - 2 * chip.horizontalPadding - row.spacing - removeButton.width))
            text: chip.tag
            textFormat: Text.PlainText
            font: Theme.mediumFont(Font.Normal)
            color: Theme.foregroundPrimary
            elide: Text.ElideRight
            Accessible.ignored: true
        }
        StatefulButton {
            id: removeButton
            objectName: "removeButton"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "window-close-symbolic"
            iconSize: Theme.symbolSize
            iconColor: Theme.foregroundPrimary
            focusPolicy: Qt.TabFocus
            Accessible.name: Strings.localized("create-link.tags.remove").arg(chip.tag)
            onClicked: chip.deleteRequested()
            Keys.onPressed: (event) => {
                if ((event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier)
                    return
                if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace)
                    chip.deleteRequested()
                else if (event.key === Qt.Key_Left || event.key === Qt.Key_Right)
                    chip.stepRequested(event.key === Qt.Key_Left ? -1 : 1)
                else
                    return
                event.accepted = true
            }
        }
    }
}
