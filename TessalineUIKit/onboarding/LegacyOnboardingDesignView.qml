import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// Introduction page 1: the new design, over its faded picture.
LegacyOnboardingPage {
    id: page

    heroImage: "legacy-onboarding.hero.design"
    heroAlignment: page.desktop ? (Qt.AlignBottom | Qt.AlignHCenter) : page.compact ? (Qt.AlignBottom | Qt.AlignHCenter) : (Qt.AlignBottom | Qt.AlignRight)
    heroFade: page.desktop || page.compact ? FadeOut.TopToBottom : FadeOut.TopToBottom
    heroMaximumHeight: page.desktop ? 406 : page.compact ? 0 : 529

    LegacyOnboardingHeader {
        Layout.fillWidth: true
        sizeClass: page.sizeClass
        eyebrow: Strings.localized("legacy-onboarding.title")
        heading: Strings.localized("legacy-onboarding.design.heading")
        subheading: Strings.localized("legacy-onboarding.design.subheading").arg(page.desktop ? "Linux" : "iOS")
    }
    Item { Layout.fillHeight: true }
}
