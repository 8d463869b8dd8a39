import QtQuick
import QtQuick.Controls.Basic
import Tessaline.UI

// A pane that scrolls vertically, with its scroll bar always shown.
Flickable {
    id: scroll

    default property alias content: pane.content

    clip: true
    contentWidth: width
    contentHeight: pane.implicitHeight
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

    SettingsPane {
        id: pane
        width: scroll.width
    }
}
