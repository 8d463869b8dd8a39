import QtQuick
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

        RowMenuButton {
            id: menuButton
            objectName: "menuButton"
            Layout.alignment: Qt.AlignVCenter
            focus: true
            Accessible.name: Strings.localized("menu.more") + " " + row.name

            AppMenuItem {
                objectName: "changeRedirectItem"
                text: Strings.localized("settings.custom-domains.change-redirect-cta")
                onChosen: row.showEditRedirectDialog = true
            }
            AppMenuItem {
                objectName: "dnsRecordsItem"
                text: Strings.localized("settings.custom-domains.dns-records-cta")
                onChosen: row.showDNSRecordsDialog = true
            }
            AppMenuItem {
                objectName: "refreshItem"
                text: Strings.localized("settings.custom-domains.refresh-domains-cta")
                onChosen: row.listModel.refreshDomainsInPlace()
            }
            AppMenuSeparator {}
            AppMenuItem {
                objectName: "deleteItem"
                text: Strings.localized("settings.custom-domains.delete-cta")
                destructive: true
                onChosen: deleteDialog.open()
            }
        }
    }

    Sheet {
        objectName: "dnsSheet"
        title: Strings.localized("settings.custom-domains.dns-records-cta")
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

    Sheet {
        objectName: "redirectSheet"
        title: Strings.localized("settings.custom-domains.change-redirect-cta")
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
        title: row.deleteTitle
        onConfirmed: row.detailModel.deleteDomain(row.domain)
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
