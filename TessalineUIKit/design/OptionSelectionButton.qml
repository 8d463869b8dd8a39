import QtQuick
import Tessaline.UI

// One choice of a small group: outlined title, full opacity when selected,
// half when another option of the group is (`isChoiceMade`): before any
// choice every option reads as one to press, not as disabled. A tap selects
// it (sets isSelected, never clears it); what that does to the other options
// is up to the owner of the selection. Assistive tools read it as checked
// while selected; of the options side by side only one is.
StatefulButton {
    id: control

    property bool isSelected: false
    // Some option of the group is selected; the owner binds it.
    property bool isChoiceMade: true

    readonly property real labelPadding: idiom === Idiom.Mobile ? 12 : 8

    checkable: true
    autoExclusive: true
    checked: isSelected
    onClicked: isSelected = true

    Rectangle {
        objectName: "optionOutline"
        implicitWidth: title.implicitWidth + 2 * control.labelPadding
        implicitHeight: title.implicitHeight + 2 * control.labelPadding
        width: Math.max(implicitWidth, control.availableWidth)
        height: implicitHeight
        color: "transparent"
        radius: 5
        border.width: 1
        border.color: Theme.foregroundPrimary
        opacity: control.isSelected || !control.isChoiceMade ? 1 : 0.5

        Text {
            id: title
            anchors.fill: parent
            anchors.margins: control.labelPadding
            text: control.text
            font: Theme.systemFont(13, Font.Medium)
            color: Theme.foregroundPrimary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
        }
    }
}
