import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// Introduction page 4: custom domains; the picture as a card between
// spacers (on a compact phone screen, faded at the bottom edge).
LegacyOnboardingPage {
    id: page

    LegacyOnboardingHeader {
        Layout.fillWidth: true
        sizeClass: page.sizeClass
        eyebrow: Strings.localized("legacy-onboarding.title")
        heading: Strings.localized("legacy-onboarding.custom-domains.heading")
        subheading: Strings.localized("legacy-onboarding.custom-domains.subheading")
    }
    Item { Layout.fillHeight: true }
    FadeOut {
        Layout.alignment: Qt.AlignHCenter
        visible: page.compact && !page.desktop
        fade: FadeOut.BottomToTop
        percentage: 0.99
        gradientSize: 6
        NamedImage { name: parent.visible ? "custom-domain-hero" : "" }
    }
    OnboardingHeroImage {
        Layout.alignment: Qt.AlignHCenter
        visible: !page.compact || page.desktop
        imageName: "custom-domain-hero"
        idiom: page.idiom
        sizeClass: page.sizeClass
    }
    Item {
        Layout.fillHeight: true
        visible: page.regular || page.desktop
    }
}
