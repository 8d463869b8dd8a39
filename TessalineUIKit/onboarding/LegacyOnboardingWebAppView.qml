import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// Introduction page 5: the web app, with a button that opens it in the
// browser (and does nothing else).
LegacyOnboardingPage {
    id: page

    LegacyOnboardingHeader {
        Layout.fillWidth: true
        sizeClass: page.sizeClass
        eyebrow: Strings.localized("legacy-onboarding.title")
        heading: Strings.localized("legacy-onboarding.web.heading")
        subheading: Strings.localized("legacy-onboarding.web.subheading")
    }
    Item { Layout.fillHeight: true }
    ColumnLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: Theme.paddingNormal

        OnboardingHeroImage {
            Layout.alignment: Qt.AlignHCenter
            imageName: "web-app-hero"
            idiom: page.idiom
            sizeClass: page.sizeClass
        }
        StatefulButton {
            objectName: "webAppButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: Theme.paddingNormal
            appearance: StatefulButton.Secondary
            text: Strings.localized("web-app.open-cta")
            Accessible.role: Accessible.Button
            Accessible.name: text
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: webAppLink.open()
        }
    }
    Item { Layout.fillHeight: true }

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
