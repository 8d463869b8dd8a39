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
//
// Keys: where the account changes under them (Sign out pressed, a sheet's
// sign-in or sign-up completed), they rest on the row now in the old one's
// place, on its first button, and the change is told to screen readers;
// the pane's first control would be two Tabs away from what changed.
Item {
    id: section

    required property AccountSettingsViewModel model
    readonly property bool loggedIn: model.state === AccountSettingsViewModel.LoggedIn
    // Untyped on purpose: typed access to the attached window crashes Qt
    // 6.4's compiled bindings.
    property var hostWindow: Window.window

    // Before the rows' visibility follows, while the old row still has the
    // keys (the sheet gave them back to its opener as it closed).
    onLoggedInChanged: {
        const window = section.hostWindow
        if (!window || !window.visible)
            return
        const item = window.activeFocusItem
        if (item && section.holds(item)) {
            const reason = item.focusReason !== undefined ? item.focusReason : Qt.OtherFocusReason
            if (section.loggedIn)
                manageAccountButton.forceActiveFocus(reason)
            else
                signInButton.forceActiveFocus(reason)
        }
        changeNotice.say(section.loggedIn ? Strings.localized("account-settings.signed-in.notice").arg(section.model.email)
                                          : Strings.localized("account-settings.signed-out.notice"))
    }
    function holds(item: Item): bool {
        for (let i = item; i; i = i.parent) {
            if (i === section)
                return true
        }
        return false
    }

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
                id: manageAccountButton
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
                id: signInButton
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
        id: credentialsSheet
        objectName: "credentialsSheet"
        // Named as its screen is titled: sign in, create an account, or the
        // code step.
        title: (credentialsSheet.loadedContent as AccountCredentialsView)?.title ?? ""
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

    ScreenReaderNotice {
        id: changeNotice
        objectName: "accountChangeNotice"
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
