import QtQuick
import QtQuick.Window
import Tessaline.UI

// The introduction for a user of the previous generation: the six
// walkthrough pages in a story (no close button), then the finish page,
// then `completion`, once. Each appearance (its making, and each later
// presenting of its window) starts the import of the previous generation's
// data (see LegacyOnboardingViewModel). It fills its host.
Item {
    id: container

    property int idiom: Theme.idiom
    property int sizeClass: SizeClass.None
    readonly property LegacyOnboardingViewModel model: legacyModel

    signal completion()

    implicitWidth: 1030
    implicitHeight: 745

    LegacyOnboardingViewModel {
        id: legacyModel
        onCompletion: container.completion()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.backgroundPrimary
    }

    Loader {
        id: walkthrough
        objectName: "legacyWalkthrough"
        anchors.fill: parent
        anchors.topMargin: Theme.paddingLarge
        active: legacyModel.step === LegacyOnboardingViewModel.Walkthrough
        focus: active
        sourceComponent: StoryView {
            objectName: "legacyStory"
            count: 6
            showCloseButton: false
            onCompleted: legacyModel.walkthroughCompleted()

            LegacyOnboardingLandingPageView { idiom: container.idiom; sizeClass: container.sizeClass }
            LegacyOnboardingDesignView { idiom: container.idiom; sizeClass: container.sizeClass }
            LegacyOnboardingHistoryView { idiom: container.idiom; sizeClass: container.sizeClass }
            LegacyOnboardingAnalyticsView { idiom: container.idiom; sizeClass: container.sizeClass }
            LegacyOnboardingCustomDomainsView { idiom: container.idiom; sizeClass: container.sizeClass }
            LegacyOnboardingWebAppView { idiom: container.idiom; sizeClass: container.sizeClass }
        }
    }

    Loader {
        objectName: "legacyFinish"
        anchors.fill: parent
        active: legacyModel.step === LegacyOnboardingViewModel.Finish
        focus: active
        sourceComponent: OnboardingFinishView {
            onCompletion: legacyModel.finishCompleted()
        }
    }

    Component.onCompleted: legacyModel.appeared()
    // Its window shown again.
    Connections {
        target: container.Window.window
        ignoreUnknownSignals: true
        function onPresenting() { legacyModel.appeared() }
    }
}
