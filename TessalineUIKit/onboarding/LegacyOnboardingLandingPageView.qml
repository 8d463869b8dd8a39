import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// Introduction page 0: the welcome, with the product's mark between spacers.
LegacyOnboardingPage {
    id: page

    LegacyOnboardingHeader {
        Layout.fillWidth: true
        sizeClass: page.sizeClass
        eyebrow: Strings.localized("legacy-onboarding.landing-page.title")
        heading: Strings.localized("legacy-onboarding.landing-page.heading.1")
        secondHeading: Strings.localized("legacy-onboarding.landing-page.heading.2")
    }
    Item { Layout.fillHeight: true }
    NamedImage {
        Layout.alignment: Qt.AlignHCenter
        name: "landing-page.hero"
    }
    Item { Layout.fillHeight: true }
}
