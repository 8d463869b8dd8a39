pragma ComponentBehavior: Bound
import QtQuick
import Tessaline.UI

// One row of the history list: the short address (at most two lines), the
// destination (one line) and a meta line with the click count and the tags,
// clipped to one line. A card when selected or collapsed; the chevron shows
// only in the collapsed look but always keeps its room.
Item {
    id: cell

    required property string shortURL
    required property string destinationURL
    // Empty when the service gives no click count.
    required property string clickCountText
    required property list<string> tags
    property bool isSelected: false
    property bool isCollapsed: false
    property int idiom: Theme.idiom

    signal tapped()

    readonly property bool mobile: idiom === Idiom.Mobile
    readonly property bool hasMeta: clickCountText.length > 0 || tags.length > 0
    readonly property real metaInset: mobile ? 8 : 4

    implicitWidth: 240
    implicitHeight: texts.implicitHeight + 24

    Accessible.role: Accessible.ListItem
    Accessible.name: shortURL
    Accessible.description: destinationURL
    Accessible.selected: isSelected
    Accessible.selectable: true

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: cell.isSelected || cell.isCollapsed ? Theme.backgroundSecondary : "transparent"
    }

    Column {
        id: texts
        x: 16
        y: 12
        width: Math.max(0, cell.width - 32 - chevron.width - 8)

        Text {
            objectName: "shortURLText"
            width: parent.width
            text: cell.shortURL
            textFormat: Text.PlainText
            font: Theme.defaultFont(Font.Medium)
            color: Theme.foregroundPrimary
            wrapMode: Text.WrapAnywhere
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Text {
            objectName: "destinationURLText"
            width: parent.width
            text: cell.destinationURL
            textFormat: Text.PlainText
            font: Theme.mediumFont(Font.Normal)
            color: Theme.foregroundPrimary
            maximumLineCount: 1
            elide: Text.ElideRight
        }
        // No room at all without a count and tags.
        Item {
            objectName: "metaLine"
            width: parent.width
            height: cell.hasMeta ? cell.metaInset + meta.implicitHeight : 0
            visible: cell.hasMeta
            clip: true

            ClippingHStack {
                id: meta
                y: cell.metaInset
                width: parent.width
                height: implicitHeight
                spacing: 8

                Text {
                    objectName: "clickCountText"
                    text: cell.clickCountText
                    textFormat: Text.PlainText
                    font: Theme.smallFont(Font.Normal)
                    color: Theme.foregroundPrimary
                }
                Repeater {
                    model: cell.tags
                    // A tag that reaches past the row's end is elided there;
                    // one with no room for a letter is left out.
                    delegate: TagView {
                        required property string modelData
                        objectName: "tagView"
                        tag: modelData
                        appearance: TagView.Flat
                        maximumWidth: Math.max(0, meta.width - x)
                        opacity: width >= 32 ? 1 : 0
                    }
                }
            }
        }
    }

    Icon {
        id: chevron
        objectName: "chevron"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: "go-next-symbolic"
        size: 12
        color: Theme.foregroundPrimary
        opacity: cell.isCollapsed ? 1 : 0
    }

    // The whole rectangle takes the tap, its empty space included.
    TapHandler {
        onTapped: cell.tapped()
    }
}
