import QtQuick
import QtQuick.Controls.Basic as Controls
import Tessaline.UI

// An entry of an AppMenu. `chosen()` runs after the menu closed and gave the
// focus back; `shown: false` hides the entry from the eye and the arrows
// alike. A destructive entry is drawn in the destructive colour; the
// `current` one (the choice in force) carries a check mark, and the menu
// opens on it. The highlighted entry, the one Return chooses, is filled with
// the accent (a destructive one with its own colour) under contrasting text.
Controls.MenuItem {
    id: item

    property bool shown: true
    property bool destructive: false
    property bool current: false
    // A shortcut that does the same, shown at the entry's end.
    property string shortcutText
    signal chosen()
    // The colour of the entry's label and marks.
    readonly property color foreground: item.highlighted ? Theme.menuHighlightForeground
                                      : item.destructive ? Theme.foregroundDestructive
                                      : item.enabled ? Theme.modalForegroundPrimary : Theme.modalForegroundSecondary
    readonly property bool inMarkingMenu: {
        const owner = item.menu as AppMenu
        return owner !== null && owner.marksCurrent
    }

    visible: shown
    // The menu's arrows skip what is not enabled; a hidden entry must not
    // take the highlight.
    enabled: shown
    height: shown ? implicitHeight : 0
    font: Theme.defaultFont(Font.Normal)
    // The check box of a checkable entry and a submenu's arrow.
    palette.windowText: item.foreground
    Accessible.name: text
    Accessible.checkable: current
    Accessible.checked: current
    // The menu takes the arrows; Home and End are left to its entries.
    Keys.onPressed: (event) => {
        const owner = item.menu as AppMenu
        if (!owner || (event.key !== Qt.Key_Home && event.key !== Qt.Key_End))
            return
        if (event.key === Qt.Key_Home)
            owner.highlightFirst()
        else
            owner.highlightLast()
        event.accepted = true
    }
    onTriggered: {
        // A submenu's entry opens it; its own entries choose.
        if (item.subMenu)
            return
        const menu = item.menu as AppMenu
        if (menu && menu.visible) {
            menu.chosenItem = item
            menu.close()
        } else {
            item.chosen()
        }
    }

    TextMetrics {
        id: shortcutMetrics
        font: item.font
        text: item.shortcutText
    }

    contentItem: Text {
        text: item.text
        textFormat: Text.PlainText
        font: item.font
        color: item.foreground
        leftPadding: item.checkable ? item.indicator.width + Theme.menuPadding
                   : item.current || item.inMarkingMenu ? Theme.menuPadding + Theme.menuCheckSize + Theme.paddingExtraSmall / 2
                   : Theme.menuPadding
        rightPadding: item.shortcutText.length > 0 ? Math.ceil(shortcutMetrics.advanceWidth) + 2 * Theme.menuPadding : 0
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter

        Icon {
            objectName: "currentMark"
            visible: item.current && !item.checkable
            x: Theme.menuPadding
            anchors.verticalCenter: parent.verticalCenter
            name: "object-select-symbolic"
            size: Theme.menuCheckSize
            color: item.highlighted ? Theme.menuHighlightForeground : Theme.modalForegroundPrimary
        }
        Text {
            visible: item.shortcutText.length > 0
            anchors.right: parent.right
            anchors.rightMargin: Theme.menuPadding
            anchors.verticalCenter: parent.verticalCenter
            text: item.shortcutText
            textFormat: Text.PlainText
            font: item.font
            color: item.highlighted ? Theme.menuHighlightForeground : Theme.modalForegroundSecondary
        }
    }
    background: Rectangle {
        implicitHeight: Theme.menuItemHeight
        radius: Theme.menuItemRadius
        color: !item.highlighted ? "transparent"
             : item.destructive ? Theme.menuHighlightDestructive : Theme.menuHighlight
    }
}
