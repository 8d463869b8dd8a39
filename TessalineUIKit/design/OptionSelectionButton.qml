import QtQuick
import QtQuick.Templates as T
import Tessaline.UI

// One choice of a small group: outlined title, full opacity when selected,
// half when another option of the group is (`isChoiceMade`): before any
// choice every option reads as one to press, not as disabled. A tap selects
// it (sets isSelected, never clears it); what that does to the other options
// is up to the owner of the selection. A radio button, so that assistive
// tools read the group's choice: checked while selected; of the options side
// by side only one is. Return and Space press it, as the kit's buttons.
T.RadioButton {
    id: control

    property bool isSelected: false
    // Some option of the group is selected; the owner binds it.
    property bool isChoiceMade: true
    property int idiom: Theme.idiom

    readonly property real labelPadding: idiom === Idiom.Mobile ? 12 : 8

    checked: isSelected
    onClicked: isSelected = true

    hoverEnabled: false
    focusPolicy: Qt.StrongFocus
    padding: 0
    spacing: 0
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    opacity: pressed ? 0.8 : 1
    Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.Linear } }

    // Assistive tools' Press is a click, as Return is.
    function accessiblePressAction() {
        if (control.enabled)
            control.choose()
    }
    function choose() {
        if (!control.checked)
            control.toggle()
        control.clicked()
    }
    Keys.onPressed: (event) => {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier) {
            event.accepted = true
            if (!event.isAutoRepeat)
                control.choose()
        }
    }

    indicator: null
    contentItem: outline

    Rectangle {
        id: outline
        objectName: "optionOutline"
        implicitWidth: title.implicitWidth + 2 * control.labelPadding
        implicitHeight: title.implicitHeight + 2 * control.labelPadding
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
            textFormat: Text.PlainText
            font: Theme.systemFont(13, Font.Medium)
            color: Theme.foregroundPrimary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
        }
    }

    FocusRing {
        target: control
        targetRadius: 4
    }
}
