import QtQuick
import Tessaline.UI

// A tag chip with a remove button; the chip looks the same for both field
// appearances. A tag wider than `maximumWidth` is elided.
Rectangle {
    id: chip

    property string tag
    property int appearance: StyledTextField.Inline
    property int idiom: Theme.idiom
    property real maximumWidth: Infinity

    // The remove button was pressed.
    signal deleteRequested()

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
            focusPolicy: Qt.NoFocus
            Accessible.name: Strings.localized("create-link.tags.remove").arg(chip.tag)
            onClicked: chip.deleteRequested()
        }
    }
}
