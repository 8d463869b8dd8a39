import QtQuick
import Tessaline.UI

// The single-line text input: a rounded, filled field with an optional
// leading view and at most one accessory (paste while empty, clear while not
// empty). The focus is shared with the form through `focusState`/`focusValue`.
//
// `text` is the caller's: bind it to a model and write the model back from
// `textEdited` (typing, paste and clear all emit it). The field never assigns
// `text` itself, so the binding survives editing and a model that resets or
// loads shows its value here. Unbound, `text` simply follows the editing.
Rectangle {
    id: field

    enum Appearance { Inline, Modal }
    enum Accessory { Clear = 1, Paste = 2 }
    enum ContentType { Plain, Url, CustomValue, Email, VerificationCode }

    property alias text: input.text
    property string placeholder
    // What assistive tools call the field; the placeholder only where the
    // field has no name of its own.
    property string accessibleName: placeholder
    property FocusState focusState: null
    property var focusValue: null
    property int accessories: 0
    property int appearance: StyledTextField.Inline
    property Component leadingView: null
    property int contentType: StyledTextField.Plain
    property int idiom: Theme.idiom
    // Passwords and API keys: shown masked, never as typed.
    property bool secret: false

    readonly property bool mobile: idiom === Idiom.Mobile
    readonly property bool isFocused: focusState !== null && focusState.value === focusValue
    readonly property bool showsPaste: text.length === 0 && (accessories & StyledTextField.Paste) !== 0
    readonly property bool showsClear: text.length > 0 && (accessories & StyledTextField.Clear) !== 0
    readonly property color textColor: appearance === StyledTextField.Modal ? Theme.modalForegroundPrimary : Theme.foregroundPrimary
    readonly property color placeholderColor: appearance === StyledTextField.Modal ? Theme.modalForegroundSecondary : Theme.foregroundSecondary
    readonly property real verticalPadding: mobile ? 12 : 6
    readonly property real horizontalPadding: mobile ? 16 : 8
    readonly property alias input: input

    signal textEdited(string text)

    // Replaces the text through the input's own editing, which keeps a
    // caller's binding on `text`.
    function replaceText(newText: string) {
        input.remove(0, input.length)
        input.insert(0, newText)
        textEdited(input.text)
    }

    function requestFocus() {
        if (focusState && focusState.value !== focusValue)
            focusState.value = focusValue
        input.forceActiveFocus()
    }

    implicitWidth: 200
    implicitHeight: row.implicitHeight + 2 * verticalPadding
    radius: mobile ? 12 : 5
    color: isFocused ? Theme.backgroundTertiary : Theme.backgroundSecondary

    onIsFocusedChanged: if (isFocused) focusTimer.restart()

    // Takes the keyboard focus after the focus state moved here, outside
    // the change notification.
    Timer {
        id: focusTimer
        interval: 0
        onTriggered: if (field.isFocused && !input.activeFocus) input.forceActiveFocus()
    }

    FocusRing {
        target: field
        shown: input.activeFocus
        targetRadius: field.radius
    }

    // A tap anywhere in the rounded area focuses the text.
    MouseArea {
        anchors.fill: parent
        onClicked: field.requestFocus()
    }

    Row {
        id: row
        anchors.fill: parent
        anchors.leftMargin: field.horizontalPadding
        anchors.rightMargin: field.horizontalPadding
        spacing: 8

        Loader {
            id: leading
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: field.leadingView
        }

        TextInput {
            id: input
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - (leading.item ? leading.width + row.spacing : 0)
                   - (accessory.visible ? accessory.width + row.spacing : 0)
            color: field.textColor
            selectionColor: Qt.rgba(Theme.foregroundPrimary.r, Theme.foregroundPrimary.g, Theme.foregroundPrimary.b, 0.25)
            selectedTextColor: field.textColor
            font: Theme.systemFont(field.mobile ? 16 : 12, Font.Normal)
            clip: true
            selectByMouse: true
            activeFocusOnTab: true
            echoMode: field.secret ? TextInput.Password : TextInput.Normal
            inputMethodHints: field.contentType === StyledTextField.Url ? (Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase)
                            : field.contentType === StyledTextField.Email ? (Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase)
                            : field.contentType === StyledTextField.VerificationCode ? (Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText)
                            : field.contentType === StyledTextField.CustomValue ? Qt.ImhNoPredictiveText
                            : Qt.ImhNone
            // The echo mode marks a secret for assistive tools; setting
            // Accessible.passwordEdit as well leaves the field unnamed.
            Accessible.role: Accessible.EditableText
            Accessible.name: field.accessibleName
            onTextEdited: field.textEdited(text)
            onActiveFocusChanged: {
                if (!field.focusState)
                    return
                if (activeFocus) {
                    if (field.focusState.value !== field.focusValue)
                        field.focusState.value = field.focusValue
                } else if (field.focusState.value === field.focusValue) {
                    field.focusState.value = null
                }
            }

            Text {
                anchors.fill: parent
                verticalAlignment: Text.AlignVCenter
                visible: input.text.length === 0
                text: field.placeholder
                textFormat: Text.PlainText
                color: field.placeholderColor
                font: input.font
                elide: Text.ElideRight
            }
        }

        Item {
            id: accessory
            anchors.verticalCenter: parent.verticalCenter
            visible: field.showsPaste || field.showsClear
            width: field.showsPaste ? pasteButton.implicitWidth : clearButton.implicitWidth
            height: 30

            InlineButton {
                id: pasteButton
                objectName: "pasteButton"
                visible: field.showsPaste
                text: Strings.localized("button.paste")
                // Shown only while the field is empty: the text read fills it.
                onClicked: PasteboardReader.paste(input)
            }
            InlineButton {
                id: clearButton
                objectName: "clearButton"
                visible: field.showsClear
                isRounded: true
                iconName: "window-close-symbolic"
                iconColor: field.textColor
                Accessible.name: Strings.localized("text-field.clear.accessibility-label")
                onClicked: field.replaceText("")
            }
        }
    }
}
