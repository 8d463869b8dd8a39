import QtQuick
import QtQuick.Controls.Basic as Controls
import Tessaline.UI

// The new-user onboarding: a stack of pages that follows the model's
// navigation path (the landing page at its root; get-started and finish
// pushed, without a back button), and the sign-up and sign-in sheets, each
// with a fresh credentials flow, which close by their Cancel or Escape only
// (a press beside one would lose what was typed). It fills what its window gives it.
Item {
    id: container

    required property OnboardingModel model
    property int idiom: Theme.idiom

    implicitWidth: 1030
    implicitHeight: 745

    DefaultScrollViewBackground { anchors.fill: parent }

    StepStack {
        id: stack
        objectName: "onboardingStack"
        anchors.fill: parent
        focus: true
        initialItem: landingPage
        path: container.model.navigationPath
        destination: (step) => step === OnboardingStep.GetStarted ? getStartedPage
                             : step === OnboardingStep.Finish ? finishPage : null
        onPushRequested: (step) => container.model.navigate(step)
    }

    Component {
        id: landingPage
        OnboardingLandingPage {
            objectName: "landingPage"
            model: container.model
            idiom: container.idiom
            onAppeared: container.model.landingPageAppeared()
        }
    }
    Component {
        id: getStartedPage
        OnboardingGetStartedView {
            objectName: "getStartedPage"
            model: container.model
            idiom: container.idiom
        }
    }
    Component {
        id: finishPage
        OnboardingFinishView {
            objectName: "finishPage"
            onCompletion: container.model.finish()
        }
    }

    // A sheet's credentials flow, made with the sheet's content: a new one
    // for each opening.
    component CredentialsSheetContent: CancellableSheet {
        id: sheetContent
        property int mode
        property Sheet sheet
        // The sheet is named as the screen is titled.
        Binding {
            target: sheetContent.sheet
            property: "title"
            value: credentials.title
        }
        cta: CancellableSheet.Cancel
        isPresented: true
        AccountCredentialsViewModel {
            id: flow
            mode: sheetContent.mode
        }
        AccountCredentialsView {
            id: credentials
            objectName: "credentialsView"
            model: flow
            presentation: container.idiom === Idiom.Mobile ? AccountCredentialsView.Mobile
                                                          : AccountCredentialsView.DesktopSheet
            context: AccountCredentialsView.Onboarding
            color: "transparent"
            focus: true
            onIsPresentedChanged: if (!isPresented) sheetContent.sheet.close()
        }
    }
    Sheet {
        id: signUpSheet
        objectName: "signUpSheet"
        item: container.model.isPresentingSignUp ? 1 : null
        closePolicy: Controls.Popup.NoAutoClose
        onDismissRequested: container.model.isPresentingSignUp = false
        content: Component {
            CredentialsSheetContent { mode: AccountCredentialsViewModel.SignUp; sheet: signUpSheet }
        }
    }
    Sheet {
        id: signInSheet
        objectName: "signInSheet"
        item: container.model.isPresentingSignIn ? 1 : null
        closePolicy: Controls.Popup.NoAutoClose
        onDismissRequested: container.model.isPresentingSignIn = false
        content: Component {
            CredentialsSheetContent { mode: AccountCredentialsViewModel.SignIn; sheet: signInSheet }
        }
    }
}
