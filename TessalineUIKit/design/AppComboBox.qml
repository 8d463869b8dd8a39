import QtQuick
import QtQuick.Controls.Basic as Controls
import Tessaline.UI

// The one drop-down list: a field showing the choice in force, whose list
// opens in the menus' look, on the current entry (marked with a check). The
// arrows move the highlight, Home and End go to the first and the last entry
// (the control's own keys), Return or Space chooses, Escape closes; the
// highlighted entry is filled as a menu's is. The pointer does not take the
// highlight: the list opens on the current entry wherever the pointer is,
// and the keys go on from there.
//   AppComboBox { model: names; currentIndex: ...; onActivated: (index) => ...
//                 Accessible.name: ... }
Controls.ComboBox {
    id: box

    hoverEnabled: false
    font: Theme.mediumFont(Font.Normal)

    rightPadding: Theme.symbolSize + 2 * Theme.paddingSmall
    indicator: Icon {
        x: box.width - width - Theme.paddingSmall
        y: (box.height - height) / 2
        name: "pan-down-symbolic"
        size: Theme.symbolSize
        implicitWidth: Theme.symbolSize
        implicitHeight: Theme.symbolSize
        color: Theme.foregroundPrimary
        opacity: box.enabled ? 1 : 0.6
    }
    contentItem: Text {
        leftPadding: 8
        text: box.displayText
        textFormat: Text.PlainText
        font: box.font
        color: Theme.foregroundPrimary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        opacity: box.enabled ? 1 : 0.6
    }
    background: Rectangle {
        implicitHeight: 26
        radius: 5
        color: Theme.backgroundSecondary
    }

    delegate: Controls.ItemDelegate {
        id: entry
        required property int index
        objectName: "comboEntry"
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: Theme.menuItemHeight
        padding: 0
        // Whatever the model's kind.
        text: box.textAt(index)
        font: box.font
        highlighted: box.highlightedIndex === index
        hoverEnabled: false
        // A list item; the one the arrows are on reads as selected and
        // focused, as the keys stay with the field.
        Accessible.role: Accessible.ListItem
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: box.currentIndex === index
        Accessible.selectable: true
        Accessible.selected: highlighted
        Accessible.focused: highlighted
        contentItem: Text {
            leftPadding: Theme.menuPadding + Theme.menuCheckSize + Theme.paddingExtraSmall / 2
            rightPadding: Theme.menuPadding
            text: entry.text
            textFormat: Text.PlainText
            font: entry.font
            color: entry.highlighted ? Theme.menuHighlightForeground : Theme.modalForegroundPrimary
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter

            Icon {
                objectName: "currentMark"
                visible: box.currentIndex === entry.index
                x: Theme.menuPadding
                anchors.verticalCenter: parent.verticalCenter
                name: "object-select-symbolic"
                size: Theme.menuCheckSize
                color: entry.highlighted ? Theme.menuHighlightForeground : Theme.modalForegroundPrimary
            }
        }
        background: Rectangle {
            radius: Theme.menuItemRadius
            color: entry.highlighted ? Theme.menuHighlight : "transparent"
        }
    }

    popup: Controls.Popup {
        objectName: "comboPopup"
        y: box.height + 2
        width: box.width
        height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding,
                         box.Window.height - topMargin - bottomMargin)
        padding: Theme.menuPadding
        topMargin: 6
        bottomMargin: 6

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: box.delegateModel
            currentIndex: box.highlightedIndex
            highlightMoveDuration: 0
            boundsBehavior: Flickable.StopAtBounds
        }
        background: Rectangle {
            radius: Theme.menuRadius
            color: Theme.modalBackground
            border.color: Theme.modalBorder
        }
    }

    FocusRing {
        target: box
        targetRadius: 5
    }
}
