import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// A what's-new page's title over its heading, and its message when it has
// one, in the page's text alignment.
ColumnLayout {
    id: group

    property string title
    property string heading
    property string message
    property int alignment: Qt.AlignHCenter

    spacing: 8

    Text {
        Layout.fillWidth: true
        text: group.title
        textFormat: Text.PlainText
        font: Theme.mediumFont(Font.Normal)
        color: Theme.foregroundAccent
        horizontalAlignment: group.alignment
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        objectName: "changelogHeading"
        Layout.fillWidth: true
        text: group.heading
        textFormat: Text.PlainText
        font: Theme.headingFont(Font.Medium)
        color: Theme.foregroundPrimary
        horizontalAlignment: group.alignment
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        Layout.fillWidth: true
        Layout.topMargin: Theme.paddingSmall - group.spacing
        visible: group.message.length > 0
        text: group.message
        textFormat: Text.PlainText
        font: Theme.defaultFont(Font.Normal)
        color: Theme.foregroundSecondary
        horizontalAlignment: group.alignment
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
