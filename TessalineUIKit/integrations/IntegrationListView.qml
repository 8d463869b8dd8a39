import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// The settings window's integrations pane: the connected services with
// Edit (where the service allows it) and Remove (after a confirmation), the
// Add button with the picker of services, and the configuration sheet.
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
        spacing: Theme.paddingSmall

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: rows.implicitHeight
            radius: 10
            color: Theme.backgroundSecondary
            visible: pane.model.configurations.length > 0

            ColumnLayout {
                id: rows
                width: parent.width
                spacing: 0
                Repeater {
                    model: pane.model.configurations
                    delegate: ColumnLayout {
                        id: entry
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        spacing: 0
                        Separator {
                            Layout.fillWidth: true
                            visible: entry.index > 0
                            thickness: Separator.Hairline
                        }
                        RowLayout {
                            objectName: "configurationRow"
                            Layout.fillWidth: true
                            Layout.margins: Theme.paddingSmall
                            spacing: Theme.paddingSmall
                            Icon {
                                name: entry.modelData.logo
                                size: 24
                                Layout.preferredWidth: 24
                                Layout.preferredHeight: 24
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    Layout.fillWidth: true
                                    text: entry.modelData.name
                                    font: Theme.defaultFont(Font.Medium)
                                    color: Theme.foregroundPrimary
                                    elide: Text.ElideRight
                                }
                                Text {
                                    Layout.fillWidth: true
                                    visible: text.length > 0
                                    text: entry.modelData.account
                                    font: Theme.mediumFont(Font.Normal)
                                    color: Theme.foregroundSecondary
                                    elide: Text.ElideRight
                                }
                            }
                            StatefulButton {
                                objectName: "editButton"
                                visible: entry.modelData.editable
                                appearance: StatefulButton.Tertiary
                                text: Strings.localized("button.edit")
                                Accessible.name: text + " " + entry.modelData.name
                                onClicked: pane.model.startEditing(entry.modelData.id)
                            }
                            StatefulButton {
                                objectName: "removeButton"
                                appearance: StatefulButton.Tertiary
                                text: Strings.localized("button.delete")
                                Accessible.name: text + " " + entry.modelData.name
                                onClicked: {
                                    pane.pendingRemoval = entry.modelData
                                    removeDialog.open()
                                }
                            }
                        }
                    }
                }
            }
        }

        Text {
            objectName: "emptyText"
            Layout.fillWidth: true
            visible: pane.model.configurations.length === 0
            text: Strings.localized("settings.integrations.empty")
            font: Theme.defaultFont(Font.Normal)
            color: Theme.foregroundSecondary
            wrapMode: Text.Wrap
        }

        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            StatefulButton {
                objectName: "addButton"
                appearance: StatefulButton.Secondary
                text: Strings.localized("settings.integrations.add-cta")
                Accessible.name: text
                onClicked: pane.model.didPressAddButton()
            }
        }
        Item { Layout.fillHeight: true }
    }

    // The picker of services to connect. It holds the keyboard while open:
    // the first service has the focus, the arrows move it through the list,
    // Return or Space connects the focused one, Escape cancels, and the focus
    // goes back to the Add button.
    Controls.Popup {
        id: picker
        parent: T.Overlay.overlay
        objectName: "integrationPicker"
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: Theme.paddingNormal
        closePolicy: Controls.Popup.CloseOnEscape | Controls.Popup.CloseOnPressOutside
        readonly property bool shown: pane.model.isSetupFlowVisible
        onShownChanged: shown ? open() : close()
        onOpened: {
            const first = choices.itemAt(0)
            if (first)
                first.forceActiveFocus()
        }
        onClosed: pane.model.isSetupFlowVisible = false
        function moveFocus(from: int, step: int) {
            const next = choices.itemAt(Math.max(0, Math.min(choices.count - 1, from + step)))
            if (next)
                next.forceActiveFocus(Qt.TabFocusReason)
        }
        background: Rectangle {
            radius: 12
            color: Theme.backgroundPrimary
            border.width: 1
            border.color: Theme.separatorPrimary
        }
        ColumnLayout {
            spacing: Theme.paddingExtraSmall
            Text {
                Layout.bottomMargin: Theme.paddingExtraSmall
                text: Strings.localized("settings.integrations.service-selection.title")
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
                    Layout.preferredWidth: 260
                    Accessible.name: modelData.name
                    onClicked: {
                        pane.model.isSetupFlowVisible = false
                        pane.model.showSetupFlow(modelData.id)
                    }
                    Keys.onUpPressed: picker.moveFocus(index, -1)
                    Keys.onDownPressed: picker.moveFocus(index, 1)
                    RowLayout {
                        width: 260
                        spacing: Theme.paddingSmall
                        Icon { name: choice.modelData.logo; size: 20; Layout.preferredWidth: 20; Layout.preferredHeight: 20 }
                        Text {
                            Layout.fillWidth: true
                            text: choice.modelData.name
                            font: Theme.defaultFont(Font.Normal)
                            color: Theme.foregroundPrimary
                            topPadding: 4
                            bottomPadding: 4
                        }
                    }
                }
            }
            StatefulButton {
                objectName: "pickerCancelButton"
                Layout.alignment: Qt.AlignRight
                Layout.topMargin: Theme.paddingExtraSmall
                appearance: StatefulButton.Secondary
                text: Strings.localized("button.cancel")
                Accessible.name: text
                onClicked: pane.model.isSetupFlowVisible = false
            }
            FocusReturn {
                popup: picker
            }
        }
    }

    SettingsSheet {
        objectName: "setupSheet"
        parent: T.Overlay.overlay
        item: pane.model.setupConfigurationViewModel
        onDismissRequested: pane.model.dismissSetup()
        content: Component {
            IntegrationConfigurationView {
                model: pane.model.setupConfigurationViewModel
                idiom: pane.idiom
                focus: true
            }
        }
    }
    SettingsSheet {
        objectName: "editingSheet"
        parent: T.Overlay.overlay
        item: pane.model.editingConfigurationViewModel
        onDismissRequested: pane.model.dismissEditing()
        content: Component {
            IntegrationConfigurationView {
                model: pane.model.editingConfigurationViewModel
                idiom: pane.idiom
                focus: true
            }
        }
    }

    ConfirmationDialog {
        id: removeDialog
        parent: T.Overlay.overlay
        objectName: "removeDialog"
        title: pane.pendingRemoval ? pane.pendingRemoval.removalTitle : ""
        message: Strings.localized("settings.integrations.delete-dialog.message")
        onAccepted: {
            if (pane.pendingRemoval)
                pane.model.remove(pane.pendingRemoval.id)
            pane.pendingRemoval = null
        }
        onRejected: pane.pendingRemoval = null
    }

    ErrorAlert {
        objectName: "errorAlert"
        parent: T.Overlay.overlay
        error: pane.model.error
        onDismissed: pane.model.error = null
    }
}
