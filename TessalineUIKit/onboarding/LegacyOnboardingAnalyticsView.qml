import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// Introduction page 3: link analytics, over its faded picture.
LegacyOnboardingPage {
    id: page

    heroImage: "legacy-onboarding.hero.analytics"
    heroAlignment: page.desktop ? (Qt.AlignBottom | Qt.AlignLeft) : page.compact ? (Qt.AlignBottom | Qt.AlignHCenter) : (Qt.AlignBottom | Qt.AlignLeft)
    heroFade: page.desktop || page.compact ? FadeOut.TopToBottom : FadeOut.RightToLeft
    heroMaximumHeight: page.desktop ? 423 : page.compact ? 0 : 606

    LegacyOnboardingHeader {
        Layout.fillWidth: true
        sizeClass: page.sizeClass
        eyebrow: Strings.localized("legacy-onboarding.title")
        heading: Strings.localized("legacy-onboarding.analytics.heading")
        subheading: Strings.localized("legacy-onboarding.analytics.subheading")
    }
    Item { Layout.fillHeight: true }
}
