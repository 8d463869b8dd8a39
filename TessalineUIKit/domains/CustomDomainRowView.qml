import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// One custom domain of the domains pane: its name, status badge (with a
// spinner while the list refreshes or this domain is being deleted) and
// verification errors, and a menu to change its redirect, show its DNS
// records, refresh the list or delete it after a confirmation. A refused
// deletion shows as an alert, and the domain stays listed.
//
// For hosts (the list's delegate):
//   listModel          required; the CustomDomainListViewModel.
//   domainId, name, status, verificationErrors, deleteTitle, domain
//                      required; the row's roles (CustomDomainRows).
// The detail and redirect models are made once with the row and go with it.
FocusScope {
    id: row

    required property CustomDomainListViewModel listModel
    required property string domainId
    required property string name
    required property int status
    required property var verificationErrors
    required property string deleteTitle
    required property var domain

    // Made once, owned by this row.
    readonly property CustomDomainDetailViewModel detailModel: listModel.createDetailModel(row)
    readonly property bool isBusy: listModel.isRefreshing || (detailModel !== null && detailModel.isDeletingDomain)

    // The redirect's editor: what was typed stays while the sheet is closed.
    readonly property CustomDomainRedirectViewModel editModel: CustomDomainRedirectViewModel {
        domainID: row.domainId
        onSaved: row.showEditRedirectDialog = false
    }

    property bool showDNSRecordsDialog: false
    property bool showEditRedirectDialog: false

    // The menu's entries in the window's colours.
    component RowMenuItem: Controls.MenuItem {
        id: item
        property color textColor: Theme.modalForegroundPrimary
        Accessible.name: text
        contentItem: Text {
            text: item.text
            font: Theme.defaultFont(Font.Normal)
            color: item.textColor
            leftPadding: 4
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            color: item.highlighted ? Theme.modalBackgroundSecondary : "transparent"
        }
    }

    implicitWidth: content.implicitWidth + 28
    implicitHeight: content.implicitHeight + 28

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 14
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6

            Text {
                objectName: "domainName"
                Layout.fillWidth: true
                text: row.name
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font: Theme.defaultFont(Font.Medium)
                color: Theme.foregroundPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RowLayout {
                spacing: Theme.paddingSmall
                CustomDomainStatusBadge {
                    objectName: "statusBadge"
                    status: row.status
                }
                ProgressIndicator {
                    objectName: "rowProgress"
                    visible: row.isBusy
                }
            }
            Repeater {
                model: row.verificationErrors
                delegate: Text {
                    required property string modelData
                    objectName: "verificationError"
                    Layout.fillWidth: true
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.mediumFont(Font.Normal)
                    color: Theme.foregroundError
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Controls.ToolButton {
            id: menuButton
            objectName: "menuButton"
            Layout.alignment: Qt.AlignVCenter
            focus: true
            activeFocusOnTab: true
            Accessible.name: Strings.localized("menu.more") + " " + row.name
            implicitWidth: 28
            implicitHeight: 22
            // Under the button, right edges aligned, so it stays in the window.
            function openMenu() { menu.popup(menuButton, menuButton.width - menu.width, menuButton.height) }
            onClicked: openMenu()
            Keys.onReturnPressed: openMenu()
            Keys.onEnterPressed: openMenu()
            contentItem: Icon {
                name: "view-more-horizontal-symbolic"
                size: 16
                color: Theme.foregroundPrimary
            }
            background: Rectangle {
                radius: 4
                color: menuButton.down ? Theme.backgroundTertiary : "transparent"
                border.width: menuButton.visualFocus ? 2 : 0
                border.color: Theme.borderFocused
            }

            Controls.Menu {
                id: menu
                objectName: "rowMenu"
                padding: 4
                background: Rectangle {
                    implicitWidth: 200
                    radius: 6
                    color: Theme.modalBackground
                    border.color: Theme.modalBorder
                }
                RowMenuItem {
                    objectName: "changeRedirectItem"
                    text: Strings.localized("settings.custom-domains.change-redirect-cta")
                    onTriggered: row.showEditRedirectDialog = true
                }
                RowMenuItem {
                    objectName: "dnsRecordsItem"
                    text: Strings.localized("settings.custom-domains.dns-records-cta")
                    onTriggered: row.showDNSRecordsDialog = true
                }
                RowMenuItem {
                    objectName: "refreshItem"
                    text: Strings.localized("settings.custom-domains.refresh-domains-cta")
                    onTriggered: row.listModel.refreshDomainsInPlace()
                }
                Controls.MenuSeparator {
                    contentItem: Separator { thickness: Separator.Hairline }
                }
                RowMenuItem {
                    objectName: "deleteItem"
                    text: Strings.localized("settings.custom-domains.delete-cta")
                    textColor: Theme.foregroundDestructive
                    onTriggered: deleteDialog.open()
                }
            }
        }
    }

    SettingsSheet {
        objectName: "dnsSheet"
        parent: T.Overlay.overlay
        item: row.showDNSRecordsDialog ? row : null
        onDismissRequested: row.showDNSRecordsDialog = false
        onClosed: menuButton.forceActiveFocus()
        content: Component {
            CustomDomainDNSView {
                objectName: "dnsView"
                model: CustomDomainDNSViewModel { domainID: row.domainId }
                cta: Strings.localized("button.close")
                focus: true
                onDismissed: row.showDNSRecordsDialog = false
                Keys.onEscapePressed: row.showDNSRecordsDialog = false
            }
        }
    }

    SettingsSheet {
        objectName: "redirectSheet"
        parent: T.Overlay.overlay
        item: row.showEditRedirectDialog ? row.editModel : null
        onDismissRequested: row.showEditRedirectDialog = false
        onClosed: menuButton.forceActiveFocus()
        content: Component {
            CustomDomainRedirectView {
                objectName: "redirectView"
                model: row.editModel
                primaryCta: Strings.localized("settings.custom-domains.redirect.save-cta")
                secondaryCta: Strings.localized("button.cancel")
                focus: true
                onPrimaryActivated: row.editModel.save()
                onSecondaryActivated: row.showEditRedirectDialog = false
            }
        }
    }

    ConfirmationDialog {
        id: deleteDialog
        objectName: "deleteDialog"
        parent: T.Overlay.overlay
        title: row.deleteTitle
        onAccepted: row.detailModel.deleteDomain(row.domain)
        // Back to the row, unless a refusal's alert has the keys by now.
        onClosed: if (!deleteErrorAlert.opened) menuButton.forceActiveFocus()
    }

    ErrorAlert {
        id: deleteErrorAlert
        objectName: "deleteErrorAlert"
        parent: T.Overlay.overlay
        error: row.detailModel ? row.detailModel.error : null
        onDismissed: {
            row.detailModel.error = null
            menuButton.forceActiveFocus()
        }
    }
}
