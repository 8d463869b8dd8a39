import QtQuick
import Tessaline.UI

// How to get analytics: choose Tessa Line's own link service, in three
// steps. Static; its button asks the sheet that shows it to close.
FocusScope {
    id: view

    property int idiom: Theme.idiom
    // The title shows only in a regular width.
    property bool regularSizeClass: false

    signal dismissRequested()

    implicitWidth: 380
    implicitHeight: steps.implicitHeight

    readonly property real contentWidth: width - 2 * Theme.paddingNormal

    component StepCard: AnalyticsCard {
        default property alias items: stepColumn.data
        Column {
            id: stepColumn
            width: parent.width
            spacing: 4
        }
    }
    component StepTitle: Text {
        textFormat: Text.PlainText
        width: parent.width
        font: Theme.defaultFont(Font.Medium)
        color: Theme.foregroundPrimary
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    component StepMessage: Text {
        textFormat: Text.PlainText
        width: parent.width
        font: Theme.defaultFont(Font.Normal)
        color: Theme.foregroundSecondary
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Column {
        id: steps
        width: view.width
        padding: Theme.paddingNormal
        spacing: Theme.paddingNormal

        Text {
            objectName: "tutorialTitle"
            visible: view.regularSizeClass
            width: view.contentWidth
            text: Strings.localized("tessa-line-selection.title")
            textFormat: Text.PlainText
            font: Theme.titleFont(Font.Medium)
            color: Theme.foregroundPrimary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        StepCard {
            objectName: "step1"
            width: view.contentWidth
            StepTitle { text: Strings.localized("tessa-line-selection.step-1.title") }
            StepMessage {
                objectName: "step1Message"
                text: view.idiom === Idiom.Desktop ? Strings.localized("tessa-line-selection.step-1.message.desktop")
                                                   : Strings.localized("tessa-line-selection.step-1.message.mobile")
            }
        }
        StepCard {
            objectName: "step2"
            width: view.contentWidth
            StepTitle { text: Strings.localized("tessa-line-selection.step-2.title") }
            StepMessage { text: Strings.localized("tessa-line-selection.step-2.message") }
            Image {
                objectName: "step2Image"
                source: "qrc:/qt/qml/Tessaline/UI/assets/icons/app.tutorial-hero.svg"
                width: Math.min(implicitWidth, parent.width)
                fillMode: Image.PreserveAspectFit
                Accessible.ignored: true
            }
        }
        StepCard {
            objectName: "step3"
            width: view.contentWidth
            StepTitle { text: Strings.localized("tessa-line-selection.step-3.title") }
        }

        StatefulButton {
            id: okButton
            objectName: "okButton"
            width: view.contentWidth
            appearance: StatefulButton.Primary
            idiom: view.idiom
            text: Strings.localized("button.okay")
            activeFocusOnTab: true
            focus: true
            Accessible.role: Accessible.Button
            Accessible.name: text
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: view.dismissRequested()
        }
    }
}
