import QtQuick
import QtQuick.Controls.Basic
import Tessaline.UI

// A pane that scrolls vertically. Its scroll bar shows only while there is
// something to scroll and takes no keyboard focus; Tab brings a control
// below the edge into view.
Flickable {
    id: scroll

    default property alias content: pane.content

    clip: true
    contentWidth: width
    contentHeight: pane.implicitHeight
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        objectName: "paneScrollBar"
        policy: scroll.contentHeight > scroll.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        focusPolicy: Qt.NoFocus
        activeFocusOnTab: false
    }

    SettingsPane {
        id: pane
        width: scroll.width
    }
    KeepsFocusInView {
        flickable: scroll
    }
}
