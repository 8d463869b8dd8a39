import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// Introduction page 2: the history came along, over its faded picture.
LegacyOnboardingPage {
    id: page

    heroImage: "legacy-onboarding.hero.history"
    heroAlignment: page.desktop ? (Qt.AlignBottom | Qt.AlignRight) : page.compact ? (Qt.AlignBottom | Qt.AlignHCenter) : (Qt.AlignBottom | Qt.AlignRight)
    heroFade: page.desktop || page.compact ? FadeOut.TopToBottom : FadeOut.LeftToRight
    heroMaximumHeight: page.desktop ? 423 : page.compact ? 0 : 606

    LegacyOnboardingHeader {
        Layout.fillWidth: true
        sizeClass: page.sizeClass
        eyebrow: Strings.localized("legacy-onboarding.title")
        heading: Strings.localized("legacy-onboarding.history.heading")
        subheading: Strings.localized("legacy-onboarding.history.subheading")
    }
    Item { Layout.fillHeight: true }
}
