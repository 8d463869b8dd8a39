import QtQuick
import Tessaline.UI

// An analytics panel: content limited to `maxWidth` (no limit below 0),
// padded, on a rounded secondary background.
Rectangle {
    id: card

    property real maxWidth: -1
    property real padding: Theme.paddingNormal
    default property alias content: holder.data

    readonly property real contentWidth: maxWidth >= 0 ? Math.min(maxWidth, holder.childrenRect.width) : holder.childrenRect.width

    implicitWidth: contentWidth + 2 * padding
    implicitHeight: holder.childrenRect.height + 2 * padding
    radius: Theme.analyticsCardRadius
    color: Theme.analyticsCardColor

    Item {
        id: holder
        x: card.padding
        y: card.padding
        width: card.maxWidth >= 0 ? Math.min(card.maxWidth, card.width - 2 * card.padding) : card.width - 2 * card.padding
        height: card.height - 2 * card.padding
    }
}
