import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// The edit-link form: the destination and the tags of an existing link, each
// only where the link's domain lets them change, the error line and Save.
// Save is off while a changed destination is not an address to shorten, while
// a save runs and during its confirmation ("Saved!" for three seconds). It
// lays out and forwards; the rules live in EditLinkModel.
//
// For hosts:
//   model   required; the form's EditLinkModel over the link to edit. The
//           host listens to model.succeeded (the link was saved, or there was
//           nothing to save) to close the form.
//   width   the form fills the width it is given (380 in the history window's
//           sheet).
//
// Keys: Return in the destination moves to the tags, or saves where the link
// has none; Return elsewhere and Ctrl+Return save; Escape is left to the host.
FocusScope {
    id: form

    required property EditLinkModel model

    readonly property bool loading: model.stateKind === CRUDStateKind.Loading
    // Save's state (its "Saved!" included) and the error line are the model's.
    readonly property int buttonState: model.buttonState
    readonly property string error: model.errorDescription
    readonly property alias focusState: formFocus
    readonly property string title: Strings.localized("edit-link.title")

    implicitWidth: 380
    implicitHeight: column.implicitHeight

    function save() {
        if (!saveButton.enabled)
            return
        // A tag still being typed is saved with the others.
        if (tagsField.visible)
            tagsField.commit()
        form.model.startSubmit()
    }
    function destinationSubmitted() {
        if (form.model.supportsTags) {
            formFocus.value = "tags"
        } else {
            formFocus.value = null
            form.model.startSubmit()
        }
    }

    FocusState { id: formFocus }

    Component.onCompleted: {
        form.model.onAppear()
        formFocus.value = form.model.canUpdateDestination ? "destination" : form.model.supportsTags ? "tags" : null
    }

    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: saveButton.enabled && form.visible
        onActivated: form.save()
    }
    Keys.onReturnPressed: (event) => {
        event.accepted = saveButton.enabled
        form.save()
    }
    Keys.onEnterPressed: (event) => {
        event.accepted = saveButton.enabled
        form.save()
    }

    ColumnLayout {
        id: column
        width: form.width
        spacing: 12

        Text {
            objectName: "formTitle"
            Layout.fillWidth: true
            text: form.title
            textFormat: Text.PlainText
            font: Theme.titleFont(Font.DemiBold)
            color: Theme.foregroundPrimary
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        WrappedTextField {
            id: destinationField
            objectName: "destinationField"
            Layout.fillWidth: true
            visible: form.model.canUpdateDestination
            enabled: !form.loading
            text: form.model.destinationURL
            onTextEdited: (value) => form.model.destinationURL = value
            fontSize: Theme.titleSize
            placeholder: Strings.localized("create-link.destination-url.placeholder")
            accessibleName: Strings.localized("create-link.destination-url.accessibility-label")
            focusState: visible ? formFocus : null
            focusValue: "destination"
            tabSubmits: false
            urlEntry: true
            onSubmitted: form.destinationSubmitted()
        }

        TagTextField {
            id: tagsField
            objectName: "tagsField"
            Layout.fillWidth: true
            visible: form.model.supportsTags
            placeholder: Strings.localized("create-link.tags.placeholder")
            tags: form.model.tags
            onTagsEdited: (value) => form.model.tags = value
            focusState: visible ? formFocus : null
            focusValue: "tags"
            appearance: StyledTextField.Inline
        }

        ErrorView {
            objectName: "errorLine"
            Layout.fillWidth: true
            visible: form.error.length > 0
            error: form.error
        }

        StatefulButton {
            id: saveButton
            objectName: "saveButton"
            Layout.fillWidth: true
            appearance: StatefulButton.Primary
            isLoading: form.buttonState === EditLinkModel.Loading
            isDefault: form.buttonState === EditLinkModel.Create
            enabled: form.model.isInputValid && !isLoading && isDefault
            text: Strings.localized(form.buttonState === EditLinkModel.Success ? "edit-link.saved.confirmation"
                                                                              : "edit-link.cta")
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: text
            onClicked: form.save()

            Row {
                spacing: 6
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: form.buttonState === EditLinkModel.Success
                    name: "object-select-symbolic"
                    size: 14
                    color: saveButton.foregroundColor
                }
                Text {
                    objectName: "saveButtonLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: saveButton.text
                    textFormat: Text.PlainText
                    font: saveButton.font
                    color: saveButton.foregroundColor
                }
            }
        }
    }
}
