import QtQuick
import QtQuick.Window
import Tessaline.UI

// The introduction window, of the fixed size the window layer gives it. For
// a new user it holds the onboarding; its completion finishes the window (done()), which its owner
// (the app) records. Closing it is no completion. Asked for with true, it is
// the introduction for a user of the previous generation.
AppWindow {
    id: window

    property bool legacy: false
    // The introduction is made once the window knows which one it shows: the
    // other must not count itself as shown.
    property bool presented: false

    title: Strings.localized(legacy ? "legacy-onboarding.landing-page.title" : "onboarding.landing-page.title")
    width: initialSize.width
    height: initialSize.height
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Theme.backgroundPrimary

    onPresenting: (argument) => {
        legacy = argument === true
        presented = true
    }
    Loader {
        objectName: "introduction"
        anchors.fill: parent
        focus: true
        active: window.presented
        sourceComponent: window.legacy ? legacyIntroduction : newUserOnboarding
    }

    Component {
        id: newUserOnboarding
        OnboardingContainerView {
            model: OnboardingModel {
                onCompletion: window.done()
            }
            focus: true
        }
    }

    // The introduction for a user of the previous generation.
    Component {
        id: legacyIntroduction
        LegacyOnboardingContainer {
            focus: true
            onCompletion: window.done()
        }
    }
}
