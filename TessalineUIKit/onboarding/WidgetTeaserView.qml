import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// The widget teaser sheet: an introduction, then, after Continue, three
// numbered steps and Done (dismiss). Each presentation starts on the
// introduction.
TeaserSheetFrame {
    id: teaser

    signal dismiss()
    readonly property OnboardingTeaserModel model: teaserModel

    detent: 700

    OnboardingTeaserModel {
        id: teaserModel
        kind: OnboardingTeaserModel.Widget
    }

    // The introduction.
    ColumnLayout {
        objectName: "widgetIntroduction"
        visible: !teaserModel.showSteps
        Layout.fillWidth: true
        Layout.fillHeight: true

        Item { Layout.fillHeight: true }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: Strings.localized("widget-teaser.title")
            textFormat: Text.PlainText
            font: Theme.mediumFont(Font.Normal)
            color: Theme.foregroundAccent
        }
        OnboardingTitle {
            Layout.fillWidth: true
            text: Strings.localized("widget-teaser.heading")
        }
        Item { Layout.fillHeight: true }
        FadeOut {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: hero.implicitWidth
            implicitHeight: hero.implicitHeight
            fade: FadeOut.TopToBottom
            percentage: 0.9
            gradientSize: 2
            NamedImage { id: hero; name: "widget-teaser.hero" }
        }
        Item { Layout.fillHeight: true }
        StatefulButton {
            objectName: "continueButton"
            Layout.fillWidth: true
            appearance: StatefulButton.Primary
            focus: !teaserModel.showSteps
            text: Strings.localized("button.continue")
            Accessible.role: Accessible.Button
            Accessible.name: text
            onClicked: teaserModel.continueToSteps()
            Keys.onReturnPressed: teaserModel.continueToSteps()
        }
    }

    // The steps.
    ColumnLayout {
        objectName: "widgetSteps"
        visible: teaserModel.showSteps
        opacity: visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        Layout.fillWidth: true
        Layout.fillHeight: true

        Item { Layout.fillHeight: true }
        OnboardingContent {
            size: OnboardingContent.Large
            padding: Theme.paddingSmall
            sizeClass: teaser.sizeClass
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.paddingNormal
                Repeater {
                    model: teaserModel.steps
                    TeaserStepCard {
                        required property var modelData
                        objectName: "stepCard"
                        number: modelData.number
                        text: modelData.text
                        image: modelData.image
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }
        StatefulButton {
            objectName: "doneButton"
            Layout.fillWidth: true
            appearance: StatefulButton.Primary
            focus: teaserModel.showSteps
            text: Strings.localized("button.done")
            Accessible.role: Accessible.Button
            Accessible.name: text
            onClicked: teaser.dismiss()
            Keys.onReturnPressed: teaser.dismiss()
        }
    }
}
