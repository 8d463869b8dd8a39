import QtQuick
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

    DeleteLinkConfirmation {
        id: deleteConfirmation
        objectName: "deleteLinkConfirmation"
        onConfirmed: view.model.startDeleteLink()
    }

    // The link's destination (or the new e-mail) that nothing opened.
    UnopenedLinkAlert {
        objectName: "linkUnopenedAlert"
        parent: T.Overlay.overlay
        opener: view.model.opener
    }

    ErrorAlert {
        objectName: "deleteErrorAlert"
        parent: T.Overlay.overlay
        error: view.model === ownActions ? ownActions.error : null
        onDismissed: ownActions.error = null
    }
}
