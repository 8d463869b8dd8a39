import QtQuick
import QtQuick.Window
import Tessaline.UI

// The introduction window, 1030 by 745. For a new user it holds the
// onboarding; its completion finishes the window (done()), which its owner
// (the app) records. Closing it is no completion. Asked for with true, it is
// the introduction for a user of the previous generation.
AppWindow {
    id: window

    property bool legacy: false
    // The introduction is made once the window knows which one it shows: the
    // other must not count itself as shown.
    property bool presented: false

    title: Strings.localized(legacy ? "legacy-onboarding.landing-page.title" : "onboarding.landing-page.title")
    width: 1030
    height: 745
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Theme.backgroundPrimary

    Component.onCompleted: {
        x = Screen.virtualX + Math.round((Screen.width - width) / 2)
        y = Screen.virtualY + Math.round((Screen.height - height) / 2)
    }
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
