import QtQuick

// Adds `padding` below its content and nothing on the other edges.
Item {
    id: holder

    property real padding: 0
    default property alias content: inner.data

    implicitWidth: inner.childrenRect.width
    implicitHeight: inner.childrenRect.height + padding

    Item {
        id: inner
        width: holder.width
        height: Math.max(0, holder.height - holder.padding)
    }
}
