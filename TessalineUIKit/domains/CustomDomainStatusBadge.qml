import QtQuick
import Tessaline.UI

// The state of a custom domain as a small label in its colour, on a faint
// background of the same colour. It takes only the room its text needs.
Rectangle {
    id: badge

    property int status: CustomDomainStatus.Pending
    readonly property color tint: Theme.named(CustomDomainStatus.colorName(status))

    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 8
    radius: 6
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    Text {
        id: label
        objectName: "statusText"
        anchors.centerIn: parent
        text: Strings.localized(CustomDomainStatus.textKey(badge.status))
        textFormat: Text.PlainText
        font: Theme.smallFont(Font.Medium)
        color: badge.tint
    }
}
