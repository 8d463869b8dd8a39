import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// What's new, pages 2 and 3: title, heading and message in the content
// column, then the picture; on a compact phone screen the picture closes
// the page.
ChangelogPage {
    id: page

    property string headingKey
    property string messageKey
    property string imageName

    Item { Layout.preferredHeight: Theme.paddingExtraLarge }
    OnboardingContent {
        Layout.alignment: page.textAlignment
        size: page.contentSize
        padding: Theme.paddingSmall
        sizeClass: page.sizeClass

        ChangelogTitleGroup {
            Layout.fillWidth: true
            alignment: page.textAlignment
            title: Strings.localized("changelog.web-title")
            heading: Strings.localized(page.headingKey)
            message: Strings.localized(page.messageKey)
        }
    }
    Item { Layout.fillHeight: true }
    OnboardingHeroImage {
        Layout.alignment: Qt.AlignHCenter
        imageName: page.imageName
        idiom: page.idiom
        sizeClass: page.sizeClass
    }
    Item {
        Layout.fillHeight: true
        visible: page.regular || page.desktop
    }
}
