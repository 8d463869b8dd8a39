import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Tessaline.UI

// The actions of one short link, in a row at the trailing edge: copy its
// short address (a check mark confirms it for a second), open its
// destination, share it by e-mail, show its QR code and, where the link's
// service can delete it, delete it after a confirmation. Without a link only
// the copy button shows, and it does nothing.
//
// For hosts:
//   link                 required; the link acted on (a link a model handed
//                        out), or null.
//   copyShortcutEnabled  Ctrl+C presses the copy button; turn it off where
//                        the window binds Ctrl+C to the same copy already.
//   deleted()            the link was deleted (the host clears the selection);
//                        sent by the row's own model only.
//   model                the LinkActionsModel behind the row: its own on
//                        `link`, or one the host hands in to share its
//                        deletions (that host shows its failures).
Item {
    id: view

    required property var link
    property bool copyShortcutEnabled: true
    property LinkActionsModel model: ownActions

    signal deleted()

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    LinkActionsModel {
        id: ownActions
        link: view.link
        onDeleted: view.deleted()
    }

    component ActionButton: StatefulButton {
        id: button
        appearance: StatefulButton.Primary
        iconColor: foregroundColor
        iconSize: 14
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.onPressAction: button.clicked()
        Keys.onReturnPressed: button.clicked()
        Keys.onEnterPressed: button.clicked()
    }

    Row {
        id: row
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.paddingSmall

        CopyButton {
            id: copyButton
            objectName: "copyLinkButton"
            appearance: StatefulButton.Primary
            activeFocusOnTab: true
            shortcutEnabled: view.copyShortcutEnabled && view.visible && !qrCode.visible && !deleteConfirmation.visible
            confirmsItself: false
            onCopyRequested: {
                if (view.model.copyLink())
                    copyButton.confirm()
            }
            Accessible.role: Accessible.Button
            Accessible.name: text
            Keys.onReturnPressed: copyButton.press()
            Keys.onEnterPressed: copyButton.press()
        }
        ActionButton {
            objectName: "openLinkButton"
            visible: view.model.isLoaded
            iconName: "web-browser-symbolic"
            Accessible.name: view.model.openInBrowserTitle
            onClicked: view.model.openLink()
        }
        ActionButton {
            objectName: "shareLinkButton"
            visible: view.model.isLoaded
            iconName: "mail-send-symbolic"
            Accessible.name: Strings.localized("link-details.share.accessibility-label")
            onClicked: view.model.shareLink()
        }
        ActionButton {
            objectName: "linkQRCodeButton"
            visible: view.model.isLoaded
            iconName: "app.qrcode"
            Accessible.name: Strings.localized("qr-codes.title")
            onClicked: {
                qrCode.show(view.model.link)
                view.model.recordQRCodeShown()
            }
        }
        ActionButton {
            id: deleteButton
            objectName: "deleteLinkButton"
            visible: view.model.canDeleteLink
            isLoading: view.model.isDeletingLink
            iconName: "user-trash-symbolic"
            iconColor: Theme.foregroundDestructive
            appearance: StatefulButton.Secondary
            Accessible.name: Strings.localized("link-details.delete-link.cta")
            onClicked: deleteConfirmation.open()
        }
    }

    QRCodePopup {
        id: qrCode
        objectName: "linkQRCodePopup"
    }

    Dialog {
        id: deleteConfirmation
        objectName: "deleteLinkConfirmation"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 360
        padding: Theme.paddingNormal
        title: Strings.localized("link-details.delete-link.confirmation.title")
        closePolicy: Popup.CloseOnEscape
        onAccepted: view.model.startDeleteLink()
        onOpened: cancelButton.forceActiveFocus()

        background: Rectangle {
            color: Theme.modalBackground
            radius: 10
            border.color: Theme.modalBorder
        }
        header: Text {
            text: deleteConfirmation.title
            font: Theme.defaultFont(Font.Bold)
            color: Theme.modalForegroundPrimary
            wrapMode: Text.Wrap
            padding: Theme.paddingNormal
            bottomPadding: 0
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        contentItem: Text {
            text: Strings.localized("link-details.delete-link.confirmation.message")
            font: Theme.mediumFont(Font.Normal)
            color: Theme.modalForegroundSecondary
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        footer: Row {
            layoutDirection: Qt.RightToLeft
            padding: Theme.paddingNormal
            topPadding: 0
            spacing: 8

            ActionButton {
                objectName: "confirmDeleteLinkButton"
                text: Strings.localized("button.delete")
                Accessible.name: text
                background: Rectangle {
                    radius: 6
                    color: Theme.foregroundDestructive
                }
                onClicked: deleteConfirmation.accept()
            }
            ActionButton {
                id: cancelButton
                objectName: "cancelDeleteLinkButton"
                appearance: StatefulButton.Secondary
                text: Strings.localized("button.cancel")
                Accessible.name: text
                onClicked: deleteConfirmation.reject()
            }
        }

        FocusReturn {
            popup: deleteConfirmation
        }
    }

    ErrorAlert {
        objectName: "deleteErrorAlert"
        parent: T.Overlay.overlay
        error: view.model === ownActions ? ownActions.error : null
        onDismissed: ownActions.error = null
    }
}
