import QtQuick
import Tessaline.UI

// What's new, still to come. No close button: it ends through its own button
// only, and goes once finished.
PlaceholderWindow {
    title: heading
    heading: Strings.localized("changelog.web-title")
    message: qsTr("What's new comes here.")
    actionText: Strings.localized("button.close")
    closable: false
}
