import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tessaline.UI

// What an alert says above its buttons: its title, then the items given, in
// a column that scrolls once the alert is lower than they need, so a host
// too low for the whole alert keeps its buttons in view and clear of the
// text. The alert caps its own height to its host.
//   contentItem: AlertBody { title: alert.title; Text { ... } }
Flickable {
    id: body

    property string title
    default property alias content: column.data

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight
    contentWidth: width
    contentHeight: column.implicitHeight
    boundsBehavior: Flickable.StopAtBounds
    clip: contentHeight > height
    ScrollBar.vertical: ScrollBar {
        id: scrollBar
        objectName: "alertScrollBar"
        policy: body.contentHeight > body.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        focusPolicy: Qt.NoFocus
    }

    ColumnLayout {
        id: column
        // Beside the scroll bar, never under it.
        width: body.width - (scrollBar.visible ? scrollBar.width + Theme.paddingExtraSmall : 0)
        spacing: Theme.paddingSmall
        Text {
            objectName: "alertTitle"
            Layout.fillWidth: true
            text: body.title
            textFormat: Text.PlainText
            visible: text.length > 0
            font: Theme.defaultFont(Font.Bold)
            color: Theme.modalForegroundPrimary
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
}
