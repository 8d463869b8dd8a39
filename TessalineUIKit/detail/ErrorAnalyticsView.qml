import QtQuick
import Tessaline.UI

// A notice in the analytics area: a symbol above a centred text (the empty
// analytics, a failed load).
Column {
    id: notice

    property string iconName
    property string text

    spacing: 16
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Icon {
        objectName: "noticeSymbol"
        anchors.horizontalCenter: parent.horizontalCenter
        name: notice.iconName
        size: 32
        color: Theme.foregroundSecondary
        opacity: 0.5
    }
    Text {
        objectName: "noticeText"
        width: notice.width
        text: notice.text
        textFormat: Text.PlainText
        font: Theme.systemFont(14, Font.Medium)
        color: Theme.foregroundSecondary
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
}
