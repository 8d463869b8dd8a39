import QtQuick
import QtQuick.Controls.Basic as Controls
import Tessaline.UI

// An entry of an AppMenu. `chosen()` runs after the menu closed and gave the
// focus back; `shown: false` hides the entry from the eye and the arrows
// alike. A destructive entry is drawn in the destructive colour.
Controls.MenuItem {
    id: item

    property bool shown: true
    property bool destructive: false
    signal chosen()

    visible: shown
    // The menu's arrows skip what is not enabled; a hidden entry must not
    // take the highlight.
    enabled: shown
    height: shown ? implicitHeight : 0
    font: Theme.defaultFont(Font.Normal)
    Accessible.name: text
    onTriggered: {
        const menu = item.menu as AppMenu
        if (menu && menu.visible) {
            menu.chosenItem = item
            menu.close()
        } else {
            item.chosen()
        }
    }

    contentItem: Text {
        text: item.text
        font: item.font
        color: item.destructive ? Theme.foregroundDestructive
             : item.enabled ? Theme.modalForegroundPrimary : Theme.modalForegroundSecondary
        leftPadding: item.checkable ? item.indicator.width + Theme.menuPadding : Theme.menuPadding
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitHeight: Theme.menuItemHeight
        radius: Theme.menuItemRadius
        color: item.highlighted ? Theme.modalBackgroundSecondary : "transparent"
    }
}
