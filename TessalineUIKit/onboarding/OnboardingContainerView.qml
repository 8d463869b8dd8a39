import QtQuick
import QtQuick.Controls.Basic
import Tessaline.UI

// The new-user onboarding: a stack of pages that follows the model's
// navigation path (the landing page at its root; get-started and finish
// pushed, without a back button), and the sign-up and sign-in sheets, each
// with a fresh credentials flow. It fills what its window gives it.
Item {
    id: container

    required property OnboardingModel model
    property int idiom: Theme.idiom

    implicitWidth: 1030
    implicitHeight: 745

    DefaultScrollViewBackground { anchors.fill: parent }

    StackView {
        id: stack
        objectName: "onboardingStack"
        anchors.fill: parent
        focus: true
        // Page changes without a slide.
        pushEnter: null
        pushExit: null
        popEnter: null
        popExit: null
        initialItem: landingPage

        // The steps the stack shows, after its root.
        property var shown: []

        // Follows the path: pops back to what it shares with the pages
        // shown, then pushes the rest. It never writes the path back.
        function follow(path: var) {
            let common = 0
            while (common < shown.length && common < path.length && shown[common] === path[common])
                ++common
            if (common < shown.length) {
                pop(get(common))
                shown = shown.slice(0, common)
            }
            for (let i = common; i < path.length; ++i) {
                push(destination(path[i]))
                shown = shown.concat([path[i]])
            }
        }
        function destination(step: int): Component {
            return step === OnboardingStep.GetStarted ? getStartedPage
                 : step === OnboardingStep.Finish ? finishPage : emptyPage
        }
    }
    Connections {
        target: container.model
        function onNavigationPathChanged() { stack.follow(container.model.navigationPath) }
    }
    Component.onCompleted: stack.follow(model.navigationPath)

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
    Component {
        id: emptyPage
        Item { objectName: "emptyPage" }
    }

    // A sheet's credentials flow, made with the sheet's content: a new one
    // for each opening.
    component CredentialsSheetContent: CancellableSheet {
        id: sheetContent
        property int mode
        property OnboardingSheet sheet
        cta: CancellableSheet.Cancel
        isPresented: true
        AccountCredentialsViewModel {
            id: flow
            mode: sheetContent.mode
        }
        AccountCredentialsView {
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
    OnboardingSheet {
        id: signUpSheet
        objectName: "signUpSheet"
        isPresented: container.model.isPresentingSignUp
        onDismissed: container.model.isPresentingSignUp = false
        content: Component {
            CredentialsSheetContent { mode: AccountCredentialsViewModel.SignUp; sheet: signUpSheet }
        }
    }
    OnboardingSheet {
        id: signInSheet
        objectName: "signInSheet"
        isPresented: container.model.isPresentingSignIn
        onDismissed: container.model.isPresentingSignIn = false
        content: Component {
            CredentialsSheetContent { mode: AccountCredentialsViewModel.SignIn; sheet: signInSheet }
        }
    }
}
