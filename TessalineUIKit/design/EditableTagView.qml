import QtQuick
import Tessaline.UI

// A tag chip with a remove button; the chip looks the same for both field
// appearances.
Rectangle {
    id: chip

    property string tag
    property int appearance: StyledTextField.Inline
    property int idiom: Theme.idiom

    // The remove button was pressed.
    signal deleteRequested()

    readonly property real verticalPadding: idiom === Idiom.Mobile ? 6 : 3
    readonly property real horizontalPadding: idiom === Idiom.Mobile ? 12 : 8

    implicitWidth: row.implicitWidth + 2 * horizontalPadding
    implicitHeight: row.implicitHeight + 2 * verticalPadding
    radius: height / 2
    color: Theme.backgroundPrimary

    Row {
        id: row
        anchors.centerIn: parent
        spacing: Theme.paddingExtraSmall

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.tag
            font: Theme.mediumFont(Font.Normal)
            color: Theme.foregroundPrimary
        }
        StatefulButton {
            objectName: "removeButton"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "window-close-symbolic"
            iconSize: Theme.symbolSize
            iconColor: Theme.foregroundPrimary
            focusPolicy: Qt.NoFocus
            onClicked: chip.deleteRequested()
        }
    }
}
