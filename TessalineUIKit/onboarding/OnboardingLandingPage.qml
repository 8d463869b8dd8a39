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

    // The room left over the page's natural height, shared above and below
    // the hero and title. Without any (a window fitted to a small or scaled
    // screen) the hero, the title and the buttons keep their places whole,
    // and the feature tour between them scrolls.
    readonly property real slack: Math.max(0, column.height - header.implicitHeight - header.Layout.topMargin
                                              - scroller.contentHeight - buttons.implicitHeight
                                              - buttons.Layout.topMargin)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.bottomMargin: Theme.paddingNormal
        spacing: 0

        Item { Layout.preferredHeight: page.slack / 2 }
        OnboardingContent {
            id: header
            Layout.topMargin: Theme.paddingSmall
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
        Item { Layout.preferredHeight: page.slack / 2 }
        Flickable {
            id: scroller
            objectName: "landingScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: tour.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height
            clip: true
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded; focusPolicy: Qt.NoFocus }

            OnboardingFeaturesView {
                id: tour
                objectName: "featureTour"
                width: scroller.width
                height: implicitHeight
                idiom: page.idiom
                sizeClass: page.sizeClass
            }
        }
        OnboardingContent {
            id: buttons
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
