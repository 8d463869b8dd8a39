import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tessaline.UI

// The first page of the new-user onboarding: the hero and title, the
// feature tour, then the main button on to the get-started page and a
// button asking for the sign-in sheet. Return presses the focused button.
// A focus scope: the stack focuses the page, the page its own control.
FocusScope {
    id: page

    required property OnboardingModel model
    property int idiom: Theme.idiom
    property int sizeClass: SizeClass.None

    implicitWidth: 1030
    implicitHeight: 745

    // Each time the page shows.
    signal appeared()

    // The keyboard starts on the main button.
    StackView.onActivated: {
        getStarted.forceActiveFocus()
        appeared()
    }

    // On a screen too small for the whole page (a scaled one) the window is
    // as high as fits and the page scrolls, following the keyboard focus.
    Flickable {
        id: scroller
        objectName: "landingScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: padded.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; focusPolicy: Qt.NoFocus }

        BottomSafeAreaPadding {
            id: padded
            width: scroller.width
            height: Math.max(scroller.height, column.implicitHeight + padding)
            padding: Theme.paddingNormal

            ColumnLayout {
                id: column
                anchors.fill: parent
                spacing: 0

                Item { Layout.fillHeight: true }
                OnboardingContent {
                    size: OnboardingContent.Large
                    padding: Theme.paddingSmall
                    sizeClass: page.sizeClass
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        NamedImage {
                            objectName: "landingHero"
                            Layout.alignment: Qt.AlignHCenter
                            Layout.preferredHeight: 80
                            Layout.preferredWidth: 80 * implicitWidth / Math.max(1, implicitHeight)
                            name: "landing-page.hero"
                            sourceSize.height: 160
                        }
                        OnboardingTitle {
                            objectName: "landingTitle"
                            Layout.alignment: Qt.AlignHCenter
                            // Its ideal size: never wrapped or cut.
                            wrapMode: Text.NoWrap
                            text: Strings.localized("onboarding.landing-page.title")
                        }
                    }
                }
                Item { Layout.fillHeight: true }
                OnboardingFeaturesView {
                    objectName: "featureTour"
                    Layout.fillWidth: true
                    Layout.preferredHeight: implicitHeight
                    idiom: page.idiom
                    sizeClass: page.sizeClass
                }
                OnboardingContent {
                    Layout.topMargin: Theme.paddingNormal
                    size: OnboardingContent.Large
                    padding: Theme.paddingSmall
                    sizeClass: page.sizeClass
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: Theme.paddingSmall
                        StatefulButton {
                            id: getStarted
                            objectName: "getStartedButton"
                            Layout.fillWidth: true
                            appearance: StatefulButton.Primary
                            idiom: page.idiom
                            focus: true
                            text: Strings.localized("onboarding.landing-page.cta")
                            Accessible.role: Accessible.Button
                            Accessible.name: text
                            onClicked: page.model.navigate(OnboardingStep.GetStarted)
                            Keys.onReturnPressed: page.model.navigate(OnboardingStep.GetStarted)
                            Keys.onEnterPressed: page.model.navigate(OnboardingStep.GetStarted)
                        }
                        StatefulButton {
                            objectName: "signInButton"
                            Layout.fillWidth: true
                            appearance: StatefulButton.Tertiary
                            idiom: page.idiom
                            text: Strings.localized("onboarding.landing-page.sign-in")
                            Accessible.role: Accessible.Button
                            Accessible.name: text
                            onClicked: page.model.presentSignIn()
                            Keys.onReturnPressed: page.model.presentSignIn()
                            Keys.onEnterPressed: page.model.presentSignIn()
                        }
                    }
                }
            }
        }
    }
    KeepsFocusInView { flickable: scroller }
}
