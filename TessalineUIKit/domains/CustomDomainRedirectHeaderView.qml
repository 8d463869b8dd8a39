import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// What the redirect does, and the domain it is set for.
ColumnLayout {
    id: header

    required property CustomDomainRedirectViewModel model

    spacing: Theme.paddingSmall

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.paddingExtraSmall
        Text {
            Layout.fillWidth: true
            text: Strings.localized("settings.custom-domains.redirect.heading")
            textFormat: Text.PlainText
            font: Theme.titleFont(Font.Medium)
            color: Theme.foregroundPrimary
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            text: Strings.localized("settings.custom-domains.redirect.message")
            textFormat: Text.PlainText
            font: Theme.defaultFont(Font.Normal)
            color: Theme.foregroundSecondary
            wrapMode: Text.Wrap
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: box.implicitHeight + 2 * Theme.paddingSmall
        radius: 12
        color: Theme.backgroundSecondary
        ColumnLayout {
            id: box
            x: Theme.paddingSmall
            y: Theme.paddingSmall
            width: parent.width - 2 * Theme.paddingSmall
            spacing: 4
            Text {
                Layout.fillWidth: true
                text: Strings.localized("settings.custom-domains.redirect.your-domain")
                textFormat: Text.PlainText
                font: Theme.defaultFont(Font.Medium)
                color: Theme.foregroundPrimary
            }
            Text {
                objectName: "domainName"
                Layout.fillWidth: true
                text: header.model.domainTitle
                textFormat: Text.PlainText
                font: Theme.defaultFont(Font.Normal)
                color: Theme.foregroundSecondary
                elide: Text.ElideMiddle
            }
        }
    }
}
