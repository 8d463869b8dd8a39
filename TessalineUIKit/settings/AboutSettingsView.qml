import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// The about pane: product, version and copyright, the website, and the
// feedback page. The buttons open the browser and leave the window open.
SettingsPane {
    id: view

    objectName: "aboutPane"
    property AboutSettingsModel model: AboutSettingsModel {}

    SettingsGroup {
        // The product's name is not translated.
        title: "Tessa Line"

        Column {
            Layout.fillWidth: true
            spacing: 4
            Text {
                text: "Tessa Line"
                textFormat: Text.PlainText
                font: Theme.defaultFont(Font.DemiBold)
                color: Theme.foregroundPrimary
            }
            Text {
                objectName: "versionText"
                text: view.model.versionText
                textFormat: Text.PlainText
                font: Theme.defaultFont(Font.Normal)
                color: Theme.foregroundPrimary
            }
            Text {
                objectName: "copyrightText"
                width: parent.width
                text: view.model.copyrightText
                textFormat: Text.PlainText
                font: Theme.captionFont(Font.Normal)
                color: Theme.foregroundSecondary
                wrapMode: Text.Wrap
            }
        }
        Separator { Layout.fillWidth: true }
        StatefulButton {
            objectName: "websiteButton"
            appearance: StatefulButton.Secondary
            text: Strings.localized("settings.visit-website-cta")
            Accessible.role: Accessible.Button
            Accessible.name: text
            onClicked: websiteLink.open()
        }
    }

    SettingsGroup {
        title: Strings.localized("settings.feedback")

        Column {
            Layout.fillWidth: true
            spacing: 4
            Text {
                width: parent.width
                text: Strings.localized("settings.feedback.title")
                textFormat: Text.PlainText
                font: Theme.defaultFont(Font.DemiBold)
                color: Theme.foregroundPrimary
                wrapMode: Text.Wrap
            }
            Text {
                width: parent.width
                text: Strings.localized("settings.feedback.subtitle")
                textFormat: Text.PlainText
                font: Theme.captionFont(Font.Normal)
                color: Theme.foregroundSecondary
                wrapMode: Text.Wrap
            }
        }
        Separator { Layout.fillWidth: true }
        StatefulButton {
            objectName: "feedbackButton"
            appearance: StatefulButton.Secondary
            text: Strings.localized("settings.send-feedback-cta")
            Accessible.role: Accessible.Button
            Accessible.name: text
            onClicked: feedbackLink.open()
        }
    }

    // When no browser takes a page, its address to copy.
    LinkOpener {
        id: websiteLink
        address: view.model.websiteAddress
    }
    LinkOpener {
        id: feedbackLink
        address: view.model.feedbackAddress
    }
    UnopenedLinkAlert {
        objectName: "websiteUnopenedAlert"
        parent: T.Overlay.overlay
        opener: websiteLink
    }
    UnopenedLinkAlert {
        objectName: "feedbackUnopenedAlert"
        parent: T.Overlay.overlay
        opener: feedbackLink
    }
}
