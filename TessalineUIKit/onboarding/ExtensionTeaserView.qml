import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// The share-extension teaser sheet: four numbered steps at once, and Done
// (dismiss).
TeaserSheetFrame {
    id: teaser

    signal dismiss()

    detent: 650

    OnboardingTeaserModel {
        id: teaserModel
        kind: OnboardingTeaserModel.Extension
    }

    Item { Layout.fillHeight: true }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.paddingNormal
        Repeater {
            model: teaserModel.steps
            TeaserStepCard {
                required property var modelData
                objectName: "stepCard"
                centred: true
                number: modelData.number
                text: modelData.text
                image: modelData.image
            }
        }
    }
    Item { Layout.fillHeight: true }
    StatefulButton {
        objectName: "doneButton"
        Layout.fillWidth: true
        appearance: StatefulButton.Primary
        focus: true
        text: Strings.localized("button.done")
        Accessible.role: Accessible.Button
        Accessible.name: text
        onClicked: teaser.dismiss()
        Keys.onReturnPressed: teaser.dismiss()
    }
}
