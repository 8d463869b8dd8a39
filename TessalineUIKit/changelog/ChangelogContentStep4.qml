import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// What's new, page 4: how to start with the web app, and a button that
// opens it in the browser (and does nothing else).
ChangelogPage {
    id: page

    Item { Layout.preferredHeight: Theme.paddingExtraLarge }
    ColumnLayout {
        Layout.alignment: page.textAlignment
        Layout.preferredWidth: 330
        Layout.maximumWidth: 330
        Layout.fillHeight: true
        spacing: 8

        ChangelogTitleGroup {
            Layout.fillWidth: true
            alignment: page.textAlignment
            title: Strings.localized("changelog.web-title")
            heading: Strings.localized("changelog.get-started-with-web")
        }
        Item { Layout.fillHeight: true }
        OnboardingHeroImage {
            Layout.alignment: Qt.AlignHCenter
            imageName: "changelog.logo-hero"
            idiom: page.idiom
            sizeClass: page.sizeClass
        }
        Item {
            Layout.preferredHeight: page.desktop ? Theme.paddingExtraLarge : 0
            Layout.fillHeight: !page.desktop
        }
        StatefulButton {
            objectName: "webAppButton"
            Layout.alignment: page.compact ? Qt.AlignLeft : Qt.AlignHCenter
            Layout.fillWidth: page.compact
            appearance: page.desktop ? StatefulButton.Secondary : StatefulButton.Primary
            text: Strings.localized("web-app.open-cta")
            Accessible.role: Accessible.Button
            Accessible.name: text
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: webAppLink.open()
        }
        Item {
            Layout.fillHeight: true
            visible: page.desktop
        }
    }

    // When no browser takes the web app, its address to copy.
    LinkOpener {
        id: webAppLink
        address: AppServices.webAppAddress
    }
    UnopenedLinkAlert {
        objectName: "webAppUnopenedAlert"
        parent: T.Overlay.overlay
        opener: webAppLink
    }
}
