import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// The sign-in and sign-up screen over one AccountCredentialsViewModel: an
// optional header, the sign-up banner, the e-mail form or the code form with
// its primary button, the divider, the Apple and Google buttons and, by
// presentation, the terms footer and Cancel.
//
// It never closes itself: it sets `isPresented` to false when the model
// completes (a change to true, not the value it starts with) and on Cancel,
// and the owner closes the sheet or the window.
//
// A press of the primary button with a field empty sends nothing and says,
// above the button and to screen readers, which field is missing.
//
// Keys: Return in the first name moves to the last name, there to the
// address, in the address sends the form; Return elsewhere is the primary
// button; Escape is Cancel in a desktop sheet and otherwise left to the
// owner. Shown (in its window or sheet), it puts the keys in its first
// field, so that the first letters typed are not lost.
Rectangle {
    id: view

    enum Presentation { Mobile, DesktopSheet, Window }
    enum Context { Onboarding, CreateLink, CustomDomain }

    required property AccountCredentialsViewModel model
    property bool isPresented: true
    property int presentation: AccountCredentialsView.DesktopSheet
    property int context: AccountCredentialsView.Onboarding

    // The presentation of an idiom: the phone's own, a sheet on the desktop.
    function presentationFor(idiom: int): int {
        return idiom === Idiom.Mobile ? AccountCredentialsView.Mobile : AccountCredentialsView.DesktopSheet
    }

    readonly property bool codeStep: model.state === AccountCredentialsViewModel.VerficationCode
    readonly property bool signUp: model.mode === AccountCredentialsViewModel.SignUp
    readonly property bool sheet: presentation === AccountCredentialsView.DesktopSheet
    readonly property bool fixedWidth: presentation !== AccountCredentialsView.Mobile
    readonly property int idiom: presentation === AccountCredentialsView.Mobile ? Idiom.Mobile : Idiom.Desktop
    // Also the owner's window or sheet title.
    readonly property string title: Strings.localized(codeStep ? "account-credentials.title.verification-code"
                                                     : signUp ? "account-credentials.title.sign-up"
                                                     : "account-credentials.title.sign-in")
    readonly property bool showsHeader: codeStep || (sheet && context === AccountCredentialsView.Onboarding)
    readonly property bool showsBanner: context !== AccountCredentialsView.Onboarding && !codeStep
    readonly property bool showsFooter: sheet || signUp
    readonly property real contentWidth: 268
    readonly property real edge: 20

    implicitWidth: fixedWidth ? contentWidth + 2 * edge : column.implicitWidth + 2 * edge
    implicitHeight: column.implicitHeight + 2 * edge
    color: Theme.backgroundPrimary
    focus: true

    function submitForm() {
        if (primaryButton.enabled)
            view.model.submit()
    }

    Keys.onReturnPressed: (event) => { event.accepted = true; view.submitForm() }
    Keys.onEnterPressed: (event) => { event.accepted = true; view.submitForm() }
    Keys.onEscapePressed: (event) => {
        event.accepted = view.sheet
        if (view.sheet)
            view.isPresented = false
    }

    FocusState { id: formFocus }

    // Untyped on purpose: typed access to the attached window crashes Qt
    // 6.4's compiled bindings.
    property var hostWindow: Window.window
    readonly property bool shown: visible && hostWindow !== null && hostWindow.visible
    onShownChanged: if (shown) focusFirstField()
    Component.onCompleted: if (shown) focusFirstField()
    function focusFirstField() {
        formFocus.value = view.codeStep ? "verificationCode" : view.signUp ? "firstName" : "email"
    }

    Connections {
        target: view.model
        function onIsCompletedChanged() {
            if (view.model.isCompleted)
                view.isPresented = false
        }
    }

    ColumnLayout {
        id: column
        x: view.edge
        y: view.edge
        width: view.width - 2 * view.edge
        spacing: Theme.paddingLarge

        // Header: the title in a sheet, the subtitle in the code step.
        ColumnLayout {
            objectName: "header"
            visible: view.showsHeader
            Layout.fillWidth: true
            spacing: 4

            Text {
                objectName: "headerTitle"
                visible: view.sheet
                Layout.fillWidth: true
                text: view.title
                textFormat: Text.PlainText
                font: Theme.systemFont(13, Font.Medium)
                color: Theme.foregroundPrimary
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "subtitle"
                visible: text.length > 0
                Layout.fillWidth: true
                text: view.model.subtitle
                textFormat: Text.PlainText
                font: Theme.systemFont(11, Font.Normal)
                color: Theme.foregroundSecondary
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // Banner: why an account is worth having here.
        ColumnLayout {
            objectName: "banner"
            visible: view.showsBanner
            Layout.fillWidth: true
            spacing: 0

            FadeOut {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: bannerImage.width
                implicitHeight: bannerImage.height
                fade: FadeOut.TopToBottom
                percentage: 0.9
                gradientSize: 2

                Image {
                    id: bannerImage
                    source: "qrc:/qt/qml/Tessaline/UI/assets/images/signup-banner.svg"
                    width: 150
                    height: 90
                    sourceSize.width: 300
                    sourceSize.height: 180
                    fillMode: Image.PreserveAspectFit
                    Accessible.ignored: true
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.paddingExtraSmall

                Text {
                    objectName: "bannerHeading"
                    Layout.fillWidth: true
                    text: Strings.localized("account-credentials.signup-banner.heading")
                    textFormat: Text.PlainText
                    font: Theme.systemFont(15, Font.Medium)
                    color: Theme.foregroundPrimary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "bannerSubheading"
                    Layout.fillWidth: true
                    text: Strings.localized(view.context === AccountCredentialsView.CustomDomain
                                            ? "account-credentials.custom-domain-banner.subheading"
                                            : "account-credentials.signup-banner.subheading")
                    textFormat: Text.PlainText
                    font: Theme.systemFont(12, Font.Normal)
                    color: Theme.foregroundSecondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        // The e-mail form or the code form, and the primary button.
        ColumnLayout {
            objectName: "manualOptions"
            Layout.fillWidth: true
            spacing: Theme.paddingNormal

            RowLayout {
                objectName: "nameRow"
                visible: !view.codeStep && view.signUp
                Layout.fillWidth: true
                spacing: Theme.paddingSmall

                StyledTextField {
                    id: firstNameField
                    input.activeFocusOnTab: true
                    objectName: "firstNameField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    idiom: view.idiom
                    placeholder: Strings.localized("account-credentials.first-name.placeholder")
                    text: view.model.firstName
                    focusState: formFocus
                    focusValue: "firstName"
                    onTextEdited: (text) => view.model.firstName = text
                    Keys.onReturnPressed: (event) => { event.accepted = true; formFocus.value = "lastName" }
                    Keys.onEnterPressed: (event) => { event.accepted = true; formFocus.value = "lastName" }
                }
                StyledTextField {
                    id: lastNameField
                    input.activeFocusOnTab: true
                    objectName: "lastNameField"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    idiom: view.idiom
                    placeholder: Strings.localized("account-credentials.last-name.placeholder")
                    text: view.model.lastName
                    focusState: formFocus
                    focusValue: "lastName"
                    onTextEdited: (text) => view.model.lastName = text
                    Keys.onReturnPressed: (event) => { event.accepted = true; formFocus.value = "email" }
                    Keys.onEnterPressed: (event) => { event.accepted = true; formFocus.value = "email" }
                }
            }
            StyledTextField {
                id: emailField
                input.activeFocusOnTab: true
                objectName: "emailField"
                visible: !view.codeStep
                Layout.fillWidth: true
                idiom: view.idiom
                contentType: StyledTextField.Email
                placeholder: Strings.localized("account-credentials.email.placeholder")
                text: view.model.email
                focusState: visible ? formFocus : null
                focusValue: "email"
                onTextEdited: (text) => view.model.email = text
                // The model itself refuses a second run while one is going.
                Keys.onReturnPressed: (event) => { event.accepted = true; view.model.submit() }
                Keys.onEnterPressed: (event) => { event.accepted = true; view.model.submit() }
            }
            Loader {
                objectName: "codeFieldLoader"
                active: view.codeStep
                visible: active
                Layout.fillWidth: true
                sourceComponent: StyledTextField {
                    objectName: "verificationCodeField"
                    input.activeFocusOnTab: true
                    idiom: view.idiom
                    contentType: StyledTextField.VerificationCode
                    placeholder: Strings.localized("account-credentials.verification-code.placeholder")
                    text: view.model.verificationCode
                    focusState: formFocus
                    focusValue: "verificationCode"
                    onTextEdited: (text) => view.model.verificationCode = text
                    Component.onCompleted: formFocus.value = "verificationCode"
                }
            }

            // A press that sent nothing says what is missing, here and to
            // screen readers.
            Text {
                objectName: "missingFields"
                visible: text.length > 0
                Layout.fillWidth: true
                text: view.model.missingFields
                textFormat: Text.PlainText
                font: Theme.smallFont(Font.Normal)
                color: Theme.foregroundError
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            StatefulButton {
                id: primaryButton
                objectName: "primaryButton"
                Layout.fillWidth: true
                appearance: StatefulButton.Primary
                loadingLayout: StatefulButton.Replace
                idiom: view.idiom
                isLoading: view.model.loadingState === AccountCredentialsViewModel.Manual
                text: Strings.localized(view.codeStep ? "button.submit" : view.signUp ? "sign-up.cta" : "sign-in.cta")
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: view.model.submit()
            }
        }

        // The divider between the two kinds of sign-in.
        RowLayout {
            objectName: "optionsDivider"
            Layout.fillWidth: true
            spacing: Theme.paddingNormal

            Separator { Layout.fillWidth: true }
            Text {
                text: Strings.localized("account-credentials.options-divider")
                textFormat: Text.PlainText
                font: Theme.systemFont(13, Font.Normal)
                color: Theme.foregroundSecondary
                Accessible.ignored: true
            }
            Separator { Layout.fillWidth: true }
        }

        ColumnLayout {
            objectName: "socialOptions"
            Layout.fillWidth: true
            spacing: 16

            AppleSignInButton {
                objectName: "appleButton"
                Layout.fillWidth: true
                idiom: view.idiom
                isLoading: view.model.loadingState === AccountCredentialsViewModel.Apple
                onClicked: view.model.signInWithApple()
            }
            GoogleSignInButton {
                objectName: "googleButton"
                Layout.fillWidth: true
                idiom: view.idiom
                isLoading: view.model.loadingState === AccountCredentialsViewModel.Google
                onClicked: view.model.signInWithGoogle()
            }
        }

        ColumnLayout {
            objectName: "footer"
            visible: view.showsFooter
            Layout.fillWidth: true
            spacing: Theme.paddingLarge

            Separator { objectName: "footerSeparator"; Layout.fillWidth: true }
            TermsFooter {
                objectName: "termsFooter"
                visible: view.signUp
                Layout.fillWidth: true
            }
        }

        StatefulButton {
            objectName: "cancelButton"
            visible: view.sheet
            Layout.fillWidth: true
            appearance: StatefulButton.Secondary
            idiom: view.idiom
            text: Strings.localized("button.cancel")
            Accessible.role: Accessible.Button
            Accessible.name: text
            onClicked: view.isPresented = false
        }
    }

    // Outside the layouts, where its showing would take room.
    ScreenReaderNotice {
        id: missingNotice
        objectName: "missingNotice"
    }
    Connections {
        target: view.model
        function onSubmittedIncomplete() { missingNotice.say(view.model.missingFields) }
    }

    ErrorAlert {
        error: view.model.error
        onDismissed: view.model.error = null
    }
    // The provider's page that no browser opened: its address to copy; the
    // sign-in still waits for the callback of a browser opened by hand.
    UnopenedLinkAlert {
        objectName: "providerPageUnopenedAlert"
        parent: T.Overlay.overlay
        opener: view.model.providerPage
    }
}
