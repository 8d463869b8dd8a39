import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// The one dialog: a title, a message and its actions, at the bottom right in
// the order given; without a message the buttons follow the title, with no
// empty band between them. `defaultAction` has the focus when it opens;
// Return and Space press whichever action has the focus, so an irreversible
// action runs from Return only with the focus on it. Escape closes it as its cancelling
// action does. Closed, it gives the focus back to the control that opened
// it, and only then runs the chosen action.
//   AlertDialog {
//       title: ...; message: ...
//       actions: [DialogAction { id: cancel; text: ...; cancels: true },
//                 DialogAction { text: ...; destructive: true; onTriggered: ... }]
//       defaultAction: cancel
//   }
// The title names it for screen readers.
Dialog {
    id: dialog

    property string message
    readonly property bool hasMessage: message.length > 0
    property list<DialogAction> actions
    property DialogAction defaultAction: null
    // Set while closing: the action to run once the focus is back.
    property DialogAction chosenAction: null

    function choose(action: DialogAction) {
        chosenAction = action
        close()
    }
    // The button of `action`, for a test or a caller that moves the focus.
    function buttonOf(action: DialogAction): Item {
        for (let i = 0; i < actionButtons.length; ++i) {
            if (actionButtons[i].dialogAction === action)
                return actionButtons[i]
        }
        return null
    }

    // Made by hand rather than by a Repeater, so that each button is found
    // among the dialog's children by its action's objectName.
    property var actionButtons: []
    Component.onCompleted: {
        for (let i = actions.length - 1; i >= 0; --i)
            actionButtons.unshift(actionButton.createObject(buttonRow, { dialogAction: actions[i] }))
    }
    Component {
        id: actionButton
        StatefulButton {
            required property DialogAction dialogAction
            objectName: dialogAction.objectName
            appearance: dialogAction.destructive || dialogAction === dialog.defaultAction
                        ? StatefulButton.Primary : StatefulButton.Secondary
            destructive: dialogAction.destructive
            text: dialogAction.text
            Accessible.name: text
            onClicked: dialog.choose(dialogAction)
        }
    }

    parent: T.Overlay.overlay
    modal: true
    focus: true
    anchors.centerIn: parent
    width: Math.min(Theme.dialogWidth, parent ? parent.width - 2 * Theme.paddingNormal : Theme.dialogWidth)
    // No higher than its host: the words scroll, the buttons stay in view.
    height: Math.min(implicitHeight, parent ? parent.height - 2 * Theme.paddingSmall : implicitHeight)
    padding: Theme.paddingNormal
    closePolicy: Popup.CloseOnEscape
    onAboutToShow: chosenAction = null
    onOpened: {
        const button = buttonOf(defaultAction) ?? actionButtons[actionButtons.length - 1]
        if (button)
            button.forceActiveFocus(Qt.TabFocusReason)
    }

    background: Rectangle {
        color: Theme.modalBackground
        radius: Theme.dialogRadius
        border.color: Theme.modalBorder
    }
    // The title heads the body, where it scrolls with the words.
    header: null
    contentItem: AlertBody {
        title: dialog.title
        Text {
            objectName: "message"
            Layout.fillWidth: true
            text: dialog.message
            textFormat: Text.PlainText
            visible: dialog.hasMessage
            font: Theme.mediumFont(Font.Normal)
            color: Theme.modalForegroundSecondary
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    // Right to left: the last action is the rightmost.
    footer: Row {
        id: buttonRow
        layoutDirection: Qt.RightToLeft
        padding: Theme.paddingNormal
        topPadding: 0
        spacing: Theme.paddingSmall
    }

    FocusReturn {
        popup: dialog
        onReturned: {
            let action = dialog.chosenAction
            dialog.chosenAction = null
            if (!action) {
                for (let i = 0; i < dialog.actions.length && !action; ++i) {
                    if (dialog.actions[i].cancels)
                        action = dialog.actions[i]
                }
            }
            if (action)
                action.triggered()
        }
    }
}
