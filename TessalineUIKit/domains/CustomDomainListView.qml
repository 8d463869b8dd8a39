import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// The custom domains of the settings pane: one row per domain with a
// divider under each, then the add button, which opens the set-up flow or,
// signed out, the sign-up sheet; the list refreshes when the set-up flow
// closes. A failed refresh shows as an alert.
//
// For hosts:
//   model   required; the CustomDomainListViewModel of the pane.
// It takes the width it is given and its content's height.
FocusScope {
    id: list

    required property CustomDomainListViewModel model

    implicitWidth: Theme.settingsGroupWidth
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: list.width
        spacing: 0

        Repeater {
            id: domainRows
            model: list.model.rows
            delegate: ColumnLayout {
                id: entry
                required property string domainId
                required property string name
                required property int status
                required property var verificationErrors
                required property string deleteTitle
                required property var domain
                Layout.fillWidth: true
                spacing: 0
                CustomDomainRowView {
                    objectName: "domainRow"
                    Layout.fillWidth: true
                    listModel: list.model
                    domainId: entry.domainId
                    name: entry.name
                    status: entry.status
                    verificationErrors: entry.verificationErrors
                    deleteTitle: entry.deleteTitle
                    domain: entry.domain
                }
                Separator {
                    Layout.fillWidth: true
                    thickness: Separator.Hairline
                }
            }
        }

        // A domain deleted with the keys on its row hands them to the row now
        // in its place, or the one above, or the add button.
        RemovedRowFocus {
            rows: domainRows
            fallback: addButton
        }

        Controls.AbstractButton {
            id: addButton
            objectName: "addButton"
            Layout.fillWidth: true
            activeFocusOnTab: true
            focus: true
            text: Strings.localized("settings.custom-domains.add-cta")
            Accessible.name: text
            padding: 14
            onClicked: list.model.startDomainSetup()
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
    }

    // The set-up flow, 400 by 530, over a fresh model for each opening. Once
    // the domain exists, only the flow itself closes it.
    Sheet {
        objectName: "setupSheet"
        title: Strings.localized("settings.custom-domains.add-cta")
        parent: T.Overlay.overlay
        item: list.model.showCreateDomainSheet ? list.model.setupViewModel : null
        closePolicy: list.model.setupViewModel && list.model.setupViewModel.allowsInteractiveDismissal
                     ? Controls.Popup.CloseOnPressOutside : Controls.Popup.NoAutoClose
        onDismissRequested: list.model.showCreateDomainSheet = false
        onClosed: addButton.forceActiveFocus()
        content: Component {
            CustomDomainSetupView {
                objectName: "setupView"
                model: list.model.setupViewModel
                focus: true
            }
        }
    }

    // The sign-up screen over a fresh flow for each opening; it closes
    // through its own Cancel (or Escape) or when the flow completes.
    Sheet {
        id: signUpSheet
        objectName: "signUpSheet"
        title: (signUpSheet.loadedContent as AccountCredentialsView)?.title ?? ""
        parent: T.Overlay.overlay
        closePolicy: Controls.Popup.NoAutoClose
        item: list.model.showSignUpSheet ? list.model : null
        content: Component {
            AccountCredentialsView {
                objectName: "signUpView"
                model: AccountCredentialsViewModel { mode: AccountCredentialsViewModel.SignUp }
                presentation: AccountCredentialsView.DesktopSheet
                context: AccountCredentialsView.CustomDomain
                color: "transparent"
                focus: true
                onIsPresentedChanged: if (!isPresented) list.model.showSignUpSheet = false
            }
        }
        onClosed: addButton.forceActiveFocus()
    }

    ErrorAlert {
        objectName: "errorAlert"
        parent: T.Overlay.overlay
        error: list.model.error
        onDismissed: list.model.error = null
    }
}
