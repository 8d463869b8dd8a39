import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// What's new, page 1: the web app's announcement, centred whatever the
// size class, its picture under the title.
ChangelogPage {
    id: page

    Item { Layout.fillHeight: true }
    OnboardingContent {
        Layout.alignment: Qt.AlignHCenter
        size: page.contentSize
        padding: Theme.paddingSmall
        sizeClass: page.sizeClass

        ChangelogTitleGroup {
            Layout.fillWidth: true
            title: Strings.localized("legacy-onboarding.title")
            heading: Strings.localized("changelog.web-announcement-title")
        }
        Item { Layout.preferredHeight: page.compact ? 0 : Theme.paddingExtraLarge }
        OnboardingHeroImage {
            Layout.alignment: Qt.AlignHCenter
            imageName: "web-app-hero"
            idiom: page.idiom
            sizeClass: page.sizeClass
        }
    }
    Item { Layout.fillHeight: true }
}
