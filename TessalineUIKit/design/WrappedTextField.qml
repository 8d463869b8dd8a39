import QtQuick
import Tessaline.UI

// The borderless single-line desktop text field. Return (and Tab, unless
// `tabSubmits` is off) while it holds text emits `submitted`; Backspace in
// the empty field emits `deleted`; both keys are then used up. Every other
// key behaves as in any text field.
//
// `text` is the caller's: bind it to a model and write the model back from
// `textEdited`; the binding survives typing, so a model that resets or
// loads shows its value here.
Item {
    id: field

    property alias text: input.text
    property string placeholder
    property color textColor: Theme.foregroundPrimary
    property color placeholderColor: Theme.foregroundSecondary
    property int fontSize: Theme.defaultSize
    // Wide enough for its text (or placeholder) instead of its allotted width.
    property bool shouldSelfSize: false
    property bool tabSubmits: true
    property FocusState focusState: null
    property var focusValue: null
    property bool urlEntry: false
    property string accessibleName: placeholder

    readonly property alias input: input
    readonly property bool isFocused: focusState !== null && focusState.value === focusValue

    signal textEdited(string text)
    signal submitted()
    signal deleted()

    // Puts the cursor before the first letter, scrolling a long text to
    // its start.
    function showStart() {
        input.cursorPosition = 0
    }
    // Selects the whole text, the cursor before the first letter so that a
    // long text shows its start.
    function selectWhole() {
        input.select(input.length, 0)
    }
    function requestFocus() {
        if (focusState && focusState.value !== focusValue)
            focusState.value = focusValue
        input.forceActiveFocus()
    }

    implicitWidth: shouldSelfSize ? Math.ceil(TextMeasurement.selfSizedWidth(input.text, placeholder, input.font)) : 120
    implicitHeight: Math.max(20, input.implicitHeight)

    onIsFocusedChanged: if (isFocused) focusTimer.restart()

    // Takes the keyboard focus after the focus state moved here, outside
    // the change notification.
    Timer {
        id: focusTimer
        interval: 0
        onTriggered: if (field.isFocused && !input.activeFocus) input.forceActiveFocus()
    }

    TextInput {
        id: input
        anchors.fill: parent
        verticalAlignment: TextInput.AlignVCenter
        color: field.textColor
        selectionColor: Qt.rgba(field.textColor.r, field.textColor.g, field.textColor.b, 0.25)
        selectedTextColor: field.textColor
        font: Theme.systemFont(field.fontSize, Font.Normal)
        clip: true
        selectByMouse: true
        activeFocusOnTab: true
        inputMethodHints: field.urlEntry ? (Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase)
                                         : Qt.ImhNoPredictiveText
        Accessible.role: Accessible.EditableText
        Accessible.name: field.accessibleName

        onTextEdited: field.textEdited(text)
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Backspace && text.length === 0) {
                field.deleted()
                event.accepted = true
            } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                        || (event.key === Qt.Key_Tab && field.tabSubmits)) && text.length > 0) {
                field.submitted()
                event.accepted = true
            }
        }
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
}
