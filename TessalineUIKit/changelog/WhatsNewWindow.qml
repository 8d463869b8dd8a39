import QtQuick
import QtQuick.Window
import Tessaline.UI

// The what's-new window, 900 × 700: the changelog story. It has no close
// button of its own; the story's end or its close button finish it (done()),
// and it is made anew when asked for again.
AppWindow {
    id: window

    title: Strings.localized("changelog.web-title")
    width: 900
    height: 700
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
