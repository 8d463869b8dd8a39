import QtQuick
import Tessaline.UI

// A tag chip with a remove button; the chip looks the same for both field
// appearances. A tag wider than `maximumWidth` is elided. The button is a Tab
// stop (a click leaves the keys where they were): Return, Space, Delete and
// Backspace on it remove the tag; Left and Right ask the field for the
// neighbouring stop. The chip itself takes the keys only when the field
// hands them over after a removal: there those keys do nothing, so pressing
// the one that removed a tag again removes no other; Left and Right step on
// as from its button, and Tab reaches its button.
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
    Accessible.focusable: true

    Keys.onPressed: (event) => {
        // Keys its button left unhandled come here too.
        if (!chip.activeFocus)
            return
        // Qt Quick's own Tab from an item outside the chain goes astray.
        if (event.key === Qt.Key_Backtab) {
            const before = removeButton.nextItemInFocusChain(false)
            if (before)
                before.forceActiveFocus(Qt.BacktabFocusReason)
            event.accepted = true
            return
        }
        if ((event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier)
            return
        if (event.key === Qt.Key_Tab)
            removeButton.forceActiveFocus(Qt.TabFocusReason)
        else if (event.key === Qt.Key_Left || event.key === Qt.Key_Right)
            chip.stepRequested(event.key === Qt.Key_Left ? -1 : 1)
        else if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter && event.key !== Qt.Key_Space
                 && event.key !== Qt.Key_Delete && event.key !== Qt.Key_Backspace)
            return
        // The rest stays here: the form's own Return would act on it.
        event.accepted = true
    }

    // Inside the chip's edge: the row clips what lies beyond it.
    FocusRing {
        targetRadius: chip.radius
        offset: -thickness
    }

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
