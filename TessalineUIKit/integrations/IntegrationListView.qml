import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// The settings window's integrations pane: one 54-point row per connected
// service, whose menu offers Edit (where the service allows it) and Delete
// (after a confirmation), then the add button with the picker of services,
// and the configuration sheets. An empty list shows only the add button.
//
// For hosts:
//   model   required; the IntegrationsListViewModel, built once by the
//           settings window with its tabs (`IntegrationsListViewModel {}`
//           reaches the repositories through AppServices).
//   idiom   the layout idiom.
//   margins around the content; 0 inside a settings group box.
// The pane fills the size it is given.
FocusScope {
    id: pane

    required property IntegrationsListViewModel model
    property int idiom: Theme.idiom
    property real margins: Theme.paddingNormal
    // The configuration removed after the confirmation.
    property var pendingRemoval: null

    implicitWidth: 480

    implicitHeight: column.implicitHeight + 2 * margins

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: pane.margins
        spacing: Theme.paddingExtraSmall

        Repeater {
            id: configurationRows
            model: pane.model.configurations
            delegate: ConfigurationRowView {
                required property var modelData
                objectName: "configurationRow"
                Layout.fillWidth: true
                entry: modelData
                onEditRequested: pane.model.startEditing(modelData.id)
                onDeleteRequested: {
                    pane.pendingRemoval = modelData
                    removeDialog.open()
                }
            }
        }

        // A row removed with the focus hands it to the row now in its
        // place, or the one above, or the add button.
        RemovedRowFocus {
            rows: configurationRows
            fallback: addButton
        }

        // No placeholder: an empty list shows only this button.
        Controls.AbstractButton {
            id: addButton
            objectName: "addButton"
            Layout.fillWidth: true
            implicitHeight: 54
            activeFocusOnTab: true
            focus: true
            text: Strings.localized("settings.integrations.add-cta")
            Accessible.name: text
            leftPadding: 14
            rightPadding: 14
            onClicked: pane.model.didPressAddButton()
            // A screen reader's Press is a click, as Return is.
            function accessiblePressAction() {
                if (addButton.enabled)
                    addButton.clicked()
            }
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            contentItem: RowLayout {
                Text {
                    Layout.fillWidth: true
                    text: addButton.text
                    textFormat: Text.PlainText
                    font: Theme.defaultFont(Font.Normal)
                    color: Theme.foregroundPrimary
                }
                Icon {
                    name: "go-next-symbolic"
                    size: 10
                    color: Theme.foregroundPrimary
                    Layout.preferredWidth: 10
                    Layout.preferredHeight: 10
                }
            }
            background: Rectangle {
                radius: 4
                color: addButton.down ? Theme.backgroundTertiary : "transparent"
            }
            FocusRing {
                target: addButton
                targetRadius: 4
            }
        }
        Item { Layout.fillHeight: true }
    }

    // The picker of services to connect. It holds the keyboard while open:
    // the first service has the focus, the arrows move it through the list,
    // Home and End to its first and last service, Return or Space connects
    // the focused one, Escape cancels, and the focus goes back to the Add
    // button.
    Sheet {
        id: picker
        objectName: "integrationPicker"
        title: Strings.localized("settings.integrations.service-selection.title")
        item: pane.model.isSetupFlowVisible ? 1 : null
        padding: Theme.paddingNormal
        onDismissRequested: pane.model.isSetupFlowVisible = false
        content: Component {
            ColumnLayout {
                id: choiceList
                spacing: Theme.paddingExtraSmall
                function moveFocus(from: int, step: int) {
                    const next = choices.itemAt(Math.max(0, Math.min(choices.count - 1, from + step)))
                    if (next)
                        next.forceActiveFocus(Qt.TabFocusReason)
                }
                function moveKeys(from: int, event: KeyEvent) {
                    if ((event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier)
                        return
                    if (event.key === Qt.Key_Up || event.key === Qt.Key_Down)
                        moveFocus(from, event.key === Qt.Key_Up ? -1 : 1)
                    else if (event.key === Qt.Key_Home || event.key === Qt.Key_End)
                        moveFocus(event.key === Qt.Key_Home ? 0 : choices.count - 1, 0)
                    else
                        return
                    event.accepted = true
                }
                Text {
                    objectName: "pickerTitle"
                    Layout.bottomMargin: Theme.paddingExtraSmall
                    text: Strings.localized("settings.integrations.service-selection.title")
                    textFormat: Text.PlainText
                    font: Theme.defaultFont(Font.Bold)
                    color: Theme.foregroundPrimary
                }
                Repeater {
                    id: choices
                    model: pane.model.supportedIntegrations
                    delegate: StatefulButton {
                        id: choice
                        required property var modelData
                        required property int index
                        objectName: "integrationChoice"
                        Layout.fillWidth: true
                        Layout.preferredWidth: Theme.integrationChoiceWidth
                        // The first service has the focus when the picker opens.
                        focus: index === 0
                        Accessible.name: modelData.name
                        // Closing the picker ends this button: its id is read first.
                        onClicked: {
                            const id = modelData.id
                            pane.model.isSetupFlowVisible = false
                            pane.model.showSetupFlow(id)
                        }
                        Keys.onPressed: (event) => choiceList.moveKeys(index, event)
                        RowLayout {
                            width: Theme.integrationChoiceWidth
                            spacing: Theme.paddingSmall
                            Icon {
                                name: choice.modelData.logo
                                size: Theme.integrationChoiceLogoSize
                                Layout.preferredWidth: Theme.integrationChoiceLogoSize
                                Layout.preferredHeight: Theme.integrationChoiceLogoSize
                            }
                            Text {
                                Layout.fillWidth: true
                                text: choice.modelData.name
                                textFormat: Text.PlainText
                                font: Theme.defaultFont(Font.Normal)
                                color: Theme.foregroundPrimary
                                topPadding: Theme.menuPadding
                                bottomPadding: Theme.menuPadding
                            }
                        }
                    }
                }
            }
        }
        // Under the services, whole however many of them scroll.
        actions: Component {
            Item {
                implicitHeight: cancelButton.implicitHeight + Theme.paddingNormal
                StatefulButton {
                    id: cancelButton
                    objectName: "pickerCancelButton"
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.paddingNormal
                    appearance: StatefulButton.Secondary
                    text: Strings.localized("button.cancel")
                    Accessible.name: text
                    onClicked: pane.model.isSetupFlowVisible = false
                }
            }
        }
    }

    Sheet {
        id: setupSheet
        objectName: "setupSheet"
        // Named as its form is titled ("Connect …").
        title: (setupSheet.loadedContent as IntegrationConfigurationView)?.model.title ?? ""
        parent: T.Overlay.overlay
        item: pane.model.setupConfigurationViewModel
        onDismissRequested: pane.model.dismissSetup()
        content: Component {
            IntegrationConfigurationView {
                model: pane.model.setupConfigurationViewModel
                idiom: pane.idiom
                formButtons: false
                focus: true
            }
        }
        actions: pane.withButtons(setupSheet.shownItem) ? setupButtons : null
    }
    Sheet {
        id: editingSheet
        objectName: "editingSheet"
        title: (editingSheet.loadedContent as IntegrationConfigurationView)?.model.title ?? ""
        parent: T.Overlay.overlay
        item: pane.model.editingConfigurationViewModel
        onDismissRequested: pane.model.dismissEditing()
        content: Component {
            IntegrationConfigurationView {
                model: pane.model.editingConfigurationViewModel
                idiom: pane.idiom
                formButtons: false
                focus: true
            }
        }
        actions: pane.withButtons(editingSheet.shownItem) ? editingButtons : null
    }

    // A configuration form's Cancel and Add, under it in its sheet: in view
    // however long the form (a POST service's body) that scrolls above them.
    function withButtons(model: var): bool {
        return !!model && (model.kind === IntegrationConfigurationViewModel.Credentials
                           || model.kind === IntegrationConfigurationViewModel.HttpRequest)
    }
    component FormButtons: Item {
        id: buttons
        property Sheet sheet
        // The item the sheet showed as the footer was made: its buttons
        // act on it until the footer goes with the sheet.
        property IntegrationConfigurationViewModel model: null
        Component.onCompleted: model = sheet.shownItem
        implicitWidth: row.implicitWidth + 40
        implicitHeight: row.implicitHeight + 20
        Loader {
            id: row
            x: 20
            width: parent.width - 40
            active: buttons.model !== null
            sourceComponent: ConfigurationButtonRow {
                model: buttons.model
                idiom: pane.idiom
            }
        }
    }
    Component {
        id: setupButtons
        FormButtons { sheet: setupSheet }
    }
    Component {
        id: editingButtons
        FormButtons { sheet: editingSheet }
    }

    ConfirmationDialog {
        id: removeDialog
        objectName: "removeDialog"
        title: pane.pendingRemoval ? pane.pendingRemoval.removalTitle : ""
        message: Strings.localized("settings.integrations.delete-dialog.message")
        onConfirmed: {
            if (pane.pendingRemoval)
                pane.model.remove(pane.pendingRemoval.id)
            pane.pendingRemoval = null
        }
        onCancelled: pane.pendingRemoval = null
    }

    ErrorAlert {
        objectName: "errorAlert"
        parent: T.Overlay.overlay
        error: pane.model.error
        onDismissed: pane.model.error = null
    }
}
