import QtQuick
import Tessaline.UI

// Why the link has no analytics, with a way forward: the tutorial on
// choosing Tessa Line's link service, or signing up (for the service's own
// earlier links). Its button records the choice through the model first.
//
//   model  the pane's LinkDetailViewModel (context and the event)
//   signUpRequested()  the host opens the sign-up
Column {
    id: card

    required property LinkDetailViewModel model
    property int idiom: Theme.idiom

    readonly property int context: model.unavailableContext
    readonly property bool signsUp: context === AnalyticsUnavailableContext.LegacySignUpRequired
    readonly property string keyStem: context === AnalyticsUnavailableContext.LegacySignUpRequired ? "legacy-sign-up"
                                    : context === AnalyticsUnavailableContext.LegacyLinkUnsupported ? "legacy-link"
                                    : "unavailable"

    signal signUpRequested()

    spacing: Theme.paddingNormal

    property bool showsTutorial: false
    function showTutorial() {
        showsTutorial = true
    }

    Column {
        width: card.width
        spacing: Theme.paddingExtraSmall

        FadeOut {
            anchors.horizontalCenter: parent.horizontalCenter
            width: hero.implicitWidth
            height: hero.implicitHeight
            fade: FadeOut.TopToBottom
            percentage: 0.99
            gradientSize: 2
            fadeColor: Theme.analyticsCardColor
            Image {
                id: hero
                objectName: "heroImage"
                source: "qrc:/qt/qml/Tessaline/UI/assets/icons/app.analytics-hero.svg"
                Accessible.ignored: true
            }
        }
        Text {
            objectName: "unavailableTitle"
            width: parent.width
            text: Strings.localized("link-details.analytics-unavailable." + card.keyStem + ".title")
            textFormat: Text.PlainText
            font: Theme.titleFont(Font.Medium)
            color: Theme.foregroundPrimary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "unavailableMessage"
            width: parent.width
            text: Strings.localized("link-details.analytics-unavailable." + card.keyStem + ".message")
            textFormat: Text.PlainText
            font: Theme.mediumFont(Font.Normal)
            color: Theme.foregroundSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    StatefulButton {
        id: actionButton
        objectName: "unavailableAction"
        anchors.horizontalCenter: parent.horizontalCenter
        appearance: StatefulButton.Secondary
        idiom: card.idiom
        text: card.signsUp ? Strings.localized("sign-up.cta")
                           : Strings.localized("link-details.analytics-unavailable.tutorial-cta")
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: text
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        onClicked: {
            card.model.recordUnavailableAction()
            if (card.signsUp)
                card.signUpRequested()
            else
                card.showTutorial()
        }
    }

    Sheet {
        id: tutorialSheet
        objectName: "tutorialSheet"
        title: Strings.localized("tessa-line-selection.title")
        item: card.showsTutorial ? 1 : null
        onDismissRequested: card.showsTutorial = false
        content: Component {
            TessalineSelectionView {
                objectName: "tutorial"
                idiom: card.idiom
                focus: true
                onDismissRequested: card.showsTutorial = false
            }
        }
    }
}
