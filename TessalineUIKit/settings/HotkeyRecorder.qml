import QtQuick
import QtQuick.Templates as T
import Tessaline.UI

// The recorder of one hotkey: shows its combination; clicked (or Space or
// Return), it listens for the next one (Escape stops, Backspace removes the
// hotkey). Backspace or Delete removes it while it does not listen either.
// The model gives the app's own grabs back while it listens, so the
// combination reaches this field.
T.AbstractButton {
    id: control

    required property HotkeyRecorderModel recorder

    // Wider for a longer key, such as one a desktop granted in its own words.
    implicitWidth: Math.max(Theme.settingsGroupWidth / 3, Math.ceil(label.implicitWidth) + 2 * Theme.paddingSmall)
    implicitHeight: label.implicitHeight + Theme.paddingExtraSmall * 2
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: recorder.title
    Accessible.description: label.text

    onClicked: recorder.isRecording ? recorder.cancelRecording() : recorder.startRecording()
    // Assistive tools' Press is a click.
    function accessiblePressAction() {
        if (control.enabled)
            control.clicked()
    }
    // Leaving the field stops listening, so the grabs come back.
    onActiveFocusChanged: if (!activeFocus && recorder.isRecording) recorder.cancelRecording()
    // While listening every key is the recorder's, Escape and shortcuts too.
    Keys.onShortcutOverride: (event) => event.accepted = control.recorder.isRecording
    Keys.onPressed: (event) => {
        if (control.recorder.keyPressed(event.key, event.modifiers)) event.accepted = true
    }
    Keys.onReleased: (event) => {
        if (control.recorder.keyReleased(event.key, event.modifiers)) event.accepted = true
    }
    Connections {
        target: control.recorder
        function onIsRecordingChanged() { if (control.recorder.isRecording) control.forceActiveFocus() }
    }

    background: Rectangle {
        radius: Theme.settingsGroupRadius
        color: control.recorder.isRecording ? Theme.backgroundTertiary : Theme.backgroundPrimary
        border.width: 1
        border.color: control.recorder.isRecording ? Theme.borderFocused : Theme.border
    }
    FocusRing {
        target: control
        targetRadius: Theme.settingsGroupRadius
    }
    contentItem: label
    Text {
        id: label
        objectName: "recorderText"
        text: control.recorder.isRecording ? Strings.localized("settings.hotkeys.recorder.recording")
              : control.recorder.shortcutText.length > 0 ? control.recorder.shortcutText
              : Strings.localized("settings.hotkeys.recorder.empty")
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        font: Theme.defaultFont(Font.Normal)
        color: control.recorder.shortcutText.length > 0 || control.recorder.isRecording
               ? Theme.foregroundPrimary : Theme.foregroundSecondary
    }
}
