import QtQuick
import QtQuick.Window
import Tessaline.UI

// The what's-new window: the changelog story, at the fixed size the window
// layer gives it. It has no close button of its own; the story's end, its
// close button, Escape and the window manager's close all end it, and it is
// made anew when asked for again. It opens with Continue focused.
AppWindow {
    id: window

    title: Strings.localized("changelog.web-title")
    width: initialSize.width
    height: initialSize.height
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Theme.backgroundPrimary
    flags: Qt.Window | Qt.CustomizeWindowHint | Qt.WindowTitleHint

    ChangelogView {
        objectName: "changelogView"
        anchors.fill: parent
        focus: true
        onCompletion: window.done()
    }
}
