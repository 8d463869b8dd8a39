pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Tessaline.UI

// The hotkeys pane: one recorder per hotkey, labelled on the leading side.
SettingsPane {
    id: view

    objectName: "hotkeysPane"
    property HotkeysSettingsModel model: HotkeysSettingsModel {}
    // A recorder listening when the window closes stops, so the hotkeys are
    // grabbed again.
    readonly property bool windowShown: Window.window !== null && Window.window.visible
    onWindowShownChanged: if (!windowShown) model.cancelRecording()

    SettingsGroup {
        // The desktop's service refused the app (or did not answer): why the
        // route is the next one.
        Text {
            objectName: "hotkeyRefused"
            visible: text.length > 0
            Layout.fillWidth: true
            text: view.model.refusedText
            textFormat: Text.PlainText
            font: Theme.captionFont(Font.Normal)
            color: Theme.foregroundError
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        // Which way the hotkeys reach the app, and where their keys are set:
        // above the commands where the desktop binds the keys, else below
        // the recorders.
        Text {
            objectName: "hotkeyRouteAbove"
            visible: view.model.showsCommands
            Layout.fillWidth: true
            text: view.model.routeText
            textFormat: Text.PlainText
            font: Theme.captionFont(Font.Normal)
            color: Theme.foregroundSecondary
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Repeater {
            model: view.model.recorders

            ColumnLayout {
                id: row
                required property HotkeyRecorderModel modelData

                Layout.fillWidth: true
                spacing: 2

                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.paddingSmall
                    Text {
                        Layout.fillWidth: true
                        text: row.modelData.title
                        textFormat: Text.PlainText
                        font: Theme.defaultFont(Font.Normal)
                        color: Theme.foregroundPrimary
                        elide: Text.ElideRight
                    }
                    HotkeyRecorder {
                        id: recorderField
                        objectName: "recorder-" + row.modelData.name
                        visible: !view.model.showsCommands
                        recorder: row.modelData
                        // Whole up to half the group; past that the key elides.
                        Layout.minimumWidth: Math.min(implicitWidth, Theme.settingsGroupWidth / 2)
                    }
                    // No stop of Tab: shown only once a combination is
                    // recorded, it caught the Tab and Space meant for the next
                    // recorder. The keyboard clears with Backspace or Delete
                    // on the recorder, which keeps the focus.
                    StatefulButton {
                        objectName: "clear-" + row.modelData.name
                        visible: !view.model.showsCommands
                        iconName: "window-close-symbolic"
                        iconSize: Theme.smallSize
                        iconColor: Theme.foregroundSecondary
                        focusPolicy: Qt.NoFocus
                        opacity: row.modelData.shortcutText.length > 0 ? 1 : 0
                        enabled: row.modelData.shortcutText.length > 0
                        Accessible.role: Accessible.Button
                        Accessible.name: Strings.localized("settings.hotkeys.recorder.clear").arg(row.modelData.title)
                        onClicked: {
                            row.modelData.clear()
                            recorderField.forceActiveFocus(Qt.MouseFocusReason)
                        }
                    }
                }
                // Where the desktop binds keys itself: what to bind there.
                RowLayout {
                    visible: view.model.showsCommands
                    Layout.fillWidth: true
                    spacing: Theme.paddingSmall
                    // A piece per word, so the command breaks only between
                    // its words (a word wider than the pane breaks too);
                    // each piece selectable, the whole copied by its button.
                    Flow {
                        id: command
                        objectName: "command-" + row.modelData.name
                        readonly property string text: row.modelData.command
                        Layout.fillWidth: true
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Repeater {
                            model: row.modelData.commandPieces
                            TextEdit {
                                required property string modelData
                                width: Math.min(implicitWidth, command.width)
                                text: modelData
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                activeFocusOnPress: false
                                font: Theme.codeFont(Font.Normal)
                                color: Theme.foregroundSecondary
                                wrapMode: TextEdit.WrapAnywhere
                                Accessible.ignored: true
                            }
                        }
                    }
                    // Three of them: Ctrl+C would not know which.
                    CopyButton {
                        objectName: "copy-" + row.modelData.name
                        shortcutEnabled: false
                        Accessible.name: Strings.localized("settings.hotkeys.command.copy") + " " + row.modelData.title
                        onCopyRequested: row.modelData.copyCommand()
                    }
                }
                Text {
                    objectName: "error-" + row.modelData.name
                    visible: row.modelData.errorMessage.length > 0
                    Layout.fillWidth: true
                    text: row.modelData.errorMessage
                    textFormat: Text.PlainText
                    font: Theme.captionFont(Font.Normal)
                    color: Theme.foregroundError
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
            }
        }

        Text {
            objectName: "hotkeyRoute"
            visible: !view.model.showsCommands
            Layout.fillWidth: true
            text: view.model.routeText
            textFormat: Text.PlainText
            font: Theme.captionFont(Font.Normal)
            color: Theme.foregroundSecondary
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
