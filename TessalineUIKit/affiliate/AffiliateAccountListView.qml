import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// The settings window's affiliate pane: the accounts with their store,
// name, token and state, each switched on or off, edited or deleted (after
// a confirmation), the Add button, and the account form as a sheet.
//
// For hosts:
//   model   required; the AffiliateAccountsListViewModel, built once by the
//           settings window with its tabs (`AffiliateAccountsListViewModel {}`
//           reaches the repositories through AppServices).
//   idiom   the layout idiom.
//   margins around the content; 0 inside a settings group box.
// The pane fills the size it is given.
FocusScope {
    id: pane

    required property AffiliateAccountsListViewModel model
    property int idiom: Theme.idiom
    property real margins: Theme.paddingNormal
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
            visible: pane.model.accounts.length > 0

            ColumnLayout {
                id: rows
                width: parent.width
                spacing: 0
                Repeater {
                    id: accountRows
                    model: pane.model.accounts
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
                            objectName: "accountRow"
                            Layout.fillWidth: true
                            Layout.margins: Theme.paddingSmall
                            spacing: Theme.paddingSmall
                            // An inactive account is drawn at half strength.
                            Icon {
                                objectName: "accountIcon"
                                name: entry.modelData.icon
                                size: 24
                                opacity: entry.modelData.active ? 1 : 0.5
                                Layout.preferredWidth: 24
                                Layout.preferredHeight: 24
                            }
                            ColumnLayout {
                                objectName: "accountTexts"
                                Layout.fillWidth: true
                                spacing: 2
                                opacity: entry.modelData.active ? 1 : 0.5
                                Text {
                                    Layout.fillWidth: true
                                    text: entry.modelData.title
                                    textFormat: Text.PlainText
                                    font: Theme.defaultFont(Font.Medium)
                                    color: Theme.foregroundPrimary
                                    elide: Text.ElideRight
                                }
                                // The details give way to the status.
                                Item {
                                    Layout.fillWidth: true
                                    implicitHeight: status.implicitHeight
                                    Layout.minimumWidth: status.implicitWidth
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: entry.modelData.subtitle
                                    Text {
                                        id: details
                                        width: Math.min(implicitWidth, parent.width - status.implicitWidth)
                                        text: entry.modelData.details
                                        textFormat: Text.PlainText
                                        font: Theme.mediumFont(Font.Normal)
                                        color: Theme.foregroundSecondary
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        id: status
                                        objectName: "accountStatus"
                                        anchors.left: details.right
                                        text: entry.modelData.status
                                        textFormat: Text.PlainText
                                        font: Theme.mediumFont(Font.Normal)
                                        color: Theme.foregroundSecondary
                                    }
                                }
                            }
                            StatefulButton {
                                objectName: "toggleButton"
                                appearance: StatefulButton.Tertiary
                                text: Strings.localized(entry.modelData.active ? "settings.affiliate.deactivate-account"
                                                                               : "settings.affiliate.activate-account")
                                Accessible.name: text + " " + entry.modelData.title
                                onClicked: pane.model.toggle(entry.modelData.id)
                            }
                            StatefulButton {
                                objectName: "editButton"
                                appearance: StatefulButton.Tertiary
                                text: Strings.localized("button.edit")
                                Accessible.name: text + " " + entry.modelData.title
                                onClicked: pane.model.startEditing(entry.modelData.id)
                            }
                            StatefulButton {
                                objectName: "removeButton"
                                appearance: StatefulButton.Tertiary
                                text: Strings.localized("button.delete")
                                Accessible.name: text + " " + entry.modelData.title
                                onClicked: {
                                    pane.pendingRemoval = entry.modelData
                                    pane.model.showDeleteConfirmation = true
                                }
                            }
                        }
                    }
                }
            }
        }

        // An account removed with the keys on its row hands them to the row
        // now in its place, or the one above, or the add button; to its
        // Edit, not to "Deactivate", which acts on one press.
        RemovedRowFocus {
            rows: accountRows
            fallback: addButton
            control: "editButton"
        }

        // No placeholder: an empty list shows only the add button.
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            StatefulButton {
                id: addButton
                objectName: "addButton"
                appearance: StatefulButton.Secondary
                text: Strings.localized("settings.affiliate.add-cta")
                Accessible.name: text
                onClicked: pane.model.didPressAddButton()
            }
        }
        Item { Layout.fillHeight: true }
    }

    // The one dialog screen readers meet, named as its form is titled (adding
    // or editing).
    Sheet {
        id: accountSheet
        objectName: "accountSheet"
        title: (accountSheet.loadedContent as AffiliateAccountForm)?.model.title ?? ""
        parent: T.Overlay.overlay
        item: pane.model.configurationViewModel
        onDismissRequested: pane.model.dismissConfiguration()
        content: Component {
            AffiliateAccountForm {
                model: pane.model.configurationViewModel
                idiom: pane.idiom
                focus: true
            }
        }
    }

    ConfirmationDialog {
        id: removeDialog
        objectName: "removeDialog"
        readonly property bool shown: pane.model.showDeleteConfirmation
        onShownChanged: shown ? open() : close()
        title: Strings.localized("settings.affiliate.delete-dialog.title").arg(pane.pendingRemoval ? pane.pendingRemoval.title : "")
        onConfirmed: {
            if (pane.pendingRemoval)
                pane.model.remove(pane.pendingRemoval.id)
            pane.pendingRemoval = null
        }
        onClosed: pane.model.showDeleteConfirmation = false
    }

    ErrorAlert {
        objectName: "errorAlert"
        parent: T.Overlay.overlay
        error: pane.model.error
        onDismissed: pane.model.error = null
    }
}
