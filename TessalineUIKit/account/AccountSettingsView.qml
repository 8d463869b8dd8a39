import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// The account section of the general settings pane: who is signed in, with
// Manage account (progress while the portal address loads) and Sign out;
// signed out, a title and a subtitle with Sign in and Sign up, each opening
// the sign-in screen in a sheet over a fresh flow of the model. A failure of
// signing out or of opening the portal shows as an alert.
//
// For hosts:
//   model   required; the AccountSettingsViewModel, made once per window.
// It takes the width it is given and its content's height.
Item {
    id: section

    required property AccountSettingsViewModel model
    readonly property bool loggedIn: model.state === AccountSettingsViewModel.LoggedIn

    implicitWidth: loggedIn ? loggedInView.implicitWidth : loggedOutView.implicitWidth
    implicitHeight: loggedIn ? loggedInView.implicitHeight : loggedOutView.implicitHeight

    RowLayout {
        id: loggedInView
        objectName: "loggedInView"
        visible: section.loggedIn
        width: section.width
        spacing: Theme.paddingExtraSmall

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: Theme.paddingExtraSmall / 2

            Text {
                objectName: "fullName"
                visible: text.length > 0
                Layout.fillWidth: true
                text: section.model.fullName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.systemFont(13, Font.Bold)
                color: Theme.foregroundPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "email"
                Layout.fillWidth: true
                text: section.model.email
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font: Theme.systemFont(13, Font.Normal)
                color: Theme.foregroundSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignVCenter
            Layout.fillWidth: false
            spacing: Theme.paddingExtraSmall

            StatefulButton {
                objectName: "manageAccountButton"
                Layout.alignment: Qt.AlignHCenter
                appearance: StatefulButton.Secondary
                isLoading: section.model.isAccountPortalLoading
                text: Strings.localized("account-settings.manage-account.cta")
                Accessible.name: text
                onClicked: section.model.openAccountPortal()
            }
            StatefulButton {
                objectName: "logOutButton"
                Layout.alignment: Qt.AlignHCenter
                appearance: StatefulButton.Tertiary
                text: Strings.localized("account-settings.log-out.cta")
                Accessible.name: text
                onClicked: section.model.signOut()
            }
        }
    }

    RowLayout {
        id: loggedOutView
        objectName: "loggedOutView"
        visible: !section.loggedIn
        width: section.width
        spacing: Theme.paddingExtraLarge

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: Theme.paddingExtraSmall / 2

            Text {
                objectName: "noAccountTitle"
                Layout.fillWidth: true
                text: Strings.localized("account-settings.no-account.title")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.systemFont(13, Font.Medium)
                color: Theme.foregroundPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "noAccountSubtitle"
                Layout.fillWidth: true
                text: Strings.localized("account-settings.no-account.subtitle")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.systemFont(11, Font.Normal)
                color: Theme.foregroundSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignVCenter
            Layout.fillWidth: false
            spacing: 8

            StatefulButton {
                objectName: "signInButton"
                appearance: StatefulButton.Secondary
                text: Strings.localized("sign-in.cta")
                Accessible.name: text
                onClicked: section.model.presentCredentials(AccountCredentialsViewModel.SignIn)
            }
            StatefulButton {
                objectName: "signUpButton"
                appearance: StatefulButton.Primary
                text: Strings.localized("sign-up.cta")
                Accessible.name: text
                onClicked: section.model.presentCredentials(AccountCredentialsViewModel.SignUp)
            }
        }
    }

    // Centred on the window; it closes only through the screen's own Cancel
    // (or Escape) or when the flow completes.
    Sheet {
        objectName: "credentialsSheet"
        title: Strings.localized("sign-in.cta")
        parent: T.Overlay.overlay
        focus: true
        closePolicy: Controls.Popup.NoAutoClose
        item: section.model.isCredentialsPresented ? section.model.credentialsModel : null
        content: Component {
            AccountCredentialsView {
                objectName: "credentialsView"
                model: section.model.credentialsModel
                presentation: AccountCredentialsView.DesktopSheet
                context: AccountCredentialsView.Onboarding
                // The sheet's rounded face shows through.
                color: "transparent"
                focus: true
                onIsPresentedChanged: if (!isPresented) section.model.dismissCredentials()
            }
        }
    }

    ErrorAlert {
        objectName: "errorAlert"
        parent: T.Overlay.overlay
        error: section.model.error
        onDismissed: section.model.error = null
    }
    UnopenedLinkAlert {
        objectName: "accountPortalUnopenedAlert"
        parent: T.Overlay.overlay
        opener: section.model.accountPortal
    }
}
