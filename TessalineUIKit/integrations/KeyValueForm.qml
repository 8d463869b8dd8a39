pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// The header or parameter editor: a Key / Value grid over a
// KeyValuePairCollection. There are no add or delete buttons: the list ends
// with an empty row, and typing into it makes the next one. A row with a
// value but no key is marked; the form refuses it.
//
// For hosts:
//   collection   required; the KeyValuePairCollection edited.
//   idiom        the layout idiom (desktop pads the grid 14 on each side).
//   masksValues  values show as dots, like an API key (headers carry them).
//   title        the group's title, part of each field's accessible name
//                ("Headers Key 1").
// Tab reaches every field, row by row; Return in a key moves to the same
// row's value.
ColumnLayout {
    id: form

    required property KeyValuePairCollection collection
    property int idiom: Theme.idiom
    property bool masksValues: false
    property string title
    readonly property real horizontalInset: idiom === Idiom.Mobile ? 0 : 14

    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: form.horizontalInset
        Layout.rightMargin: form.horizontalInset
        Layout.topMargin: 5
        Layout.bottomMargin: 4
        spacing: Theme.paddingSmall
        Text {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: Strings.localized("settings.integrations.custom-service.key-value-form.key")
            textFormat: Text.PlainText
            font: Theme.systemFont(11, Font.Normal)
            color: Theme.foregroundSecondary
        }
        Text {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            text: Strings.localized("settings.integrations.custom-service.key-value-form.value")
            textFormat: Text.PlainText
            font: Theme.systemFont(11, Font.Normal)
            color: Theme.foregroundSecondary
        }
    }

    Repeater {
        model: form.collection
        delegate: ColumnLayout {
            id: row
            required property int index
            required property string key
            required property string value
            required property bool isIncomplete

            Layout.fillWidth: true
            spacing: 0

            // Named by group, column and row: a filled field shows no
            // placeholder, and the column's title is far from it.
            function fieldName(column: string): string {
                return (form.title.length > 0 ? form.title + " " : "") + column + " " + (row.index + 1)
            }

            Separator {
                Layout.fillWidth: true
                thickness: Separator.Hairline
            }
            RowLayout {
                objectName: "keyValueRow"
                Layout.fillWidth: true
                Layout.leftMargin: form.horizontalInset
                Layout.rightMargin: form.horizontalInset
                Layout.topMargin: 4
                Layout.bottomMargin: 4
                spacing: Theme.paddingSmall

                PlainField {
                    id: keyField
                    objectName: "keyField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: row.key
                    placeholder: Strings.localized("settings.integrations.custom-service.key-value-form.key")
                    marked: row.isIncomplete
                    accessibleName: row.fieldName(keyField.placeholder)
                    onEdited: (text) => form.collection.setKey(row.index, text)
                    onReturned: valueField.focusInput()
                }
                PlainField {
                    id: valueField
                    objectName: "valueField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: row.value
                    placeholder: Strings.localized("settings.integrations.custom-service.key-value-form.value")
                    secret: form.masksValues
                    accessibleName: row.fieldName(valueField.placeholder)
                    onEdited: (text) => form.collection.setValue(row.index, text)
                }
            }
        }
    }

    component PlainField: Item {
        id: plain
        property alias text: input.text
        property string placeholder
        property bool marked: false
        property bool secret: false
        property string accessibleName: placeholder
        readonly property alias input: input
        signal edited(string text)
        signal returned()
        function focusInput() { input.forceActiveFocus() }

        implicitHeight: input.implicitHeight + 6
        implicitWidth: 120

        TextInput {
            id: input
            anchors.fill: parent
            anchors.topMargin: 3
            anchors.bottomMargin: 3
            verticalAlignment: TextInput.AlignVCenter
            color: Theme.foregroundPrimary
            font: Theme.mediumFont(Font.Normal)
            clip: true
            selectByMouse: true
            activeFocusOnTab: true
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            echoMode: plain.secret ? TextInput.Password : TextInput.Normal
            // The echo mode marks a secret for assistive tools; setting
            // Accessible.passwordEdit as well leaves the field unnamed.
            Accessible.role: Accessible.EditableText
            Accessible.name: plain.accessibleName
            onTextEdited: plain.edited(text)
            Keys.onReturnPressed: (event) => { event.accepted = true; plain.returned() }
            Keys.onEnterPressed: (event) => { event.accepted = true; plain.returned() }

            Text {
                anchors.fill: parent
                verticalAlignment: Text.AlignVCenter
                visible: input.text.length === 0
                text: plain.placeholder
                textFormat: Text.PlainText
                color: plain.marked ? Theme.foregroundError : Theme.foregroundSecondary
                font: input.font
                elide: Text.ElideRight
            }
        }
        // The mark of a refused row, or the keyboard focus.
        Rectangle {
            objectName: "underline"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: input.activeFocus ? 2 : 1
            visible: plain.marked || input.activeFocus
            color: plain.marked ? Theme.foregroundError : Theme.borderFocused
        }
    }
}
