import QtQuick
import Tessaline.UI

// A short note under a text field about a paste that brought nothing in,
// read out by assistive tools. Made by FieldPaste, which takes it away
// after a few seconds; no screen places it.
Rectangle {
    id: notice

    required property Item field
    required property string message

    readonly property point below: field.mapToItem(parent, 0, field.height)

    x: Math.max(0, Math.min(below.x, parent.width - width))
    y: Math.min(below.y + 4, parent.height - height)
    z: 1000
    width: Math.min(parent.width, Math.max(field.width, 200))
    height: label.implicitHeight + 2 * 6
    radius: 5
    color: Theme.popupBackground
    border.width: 1
    border.color: Theme.popupBorder

    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    ErrorView {
        id: label
        x: 8
        y: 6
        width: notice.width - 16
        error: notice.message
    }
}
