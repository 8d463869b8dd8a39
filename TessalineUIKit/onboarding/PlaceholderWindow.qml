import QtQuick
import QtQuick.Window
import Tessaline.UI

// What the windows still to come (the introduction, what's new) are built
// on: a heading, a line saying what will be there and, with an
// `actionText`, a button that finishes it (done()). Without `closable` it
// has no close button and Escape does nothing: only its button ends it.
AppWindow {
    id: window

    property string heading
    property string message
    property string actionText
    property bool closable: true

    width: 380
    height: 180
    minimumWidth: 300
    minimumHeight: 140
    color: Theme.backgroundPrimary
    flags: closable ? Qt.Window : (Qt.Window | Qt.CustomizeWindowHint | Qt.WindowTitleHint)

    Column {
        x: Theme.paddingNormal
        y: Theme.paddingNormal
        width: window.width - 2 * Theme.paddingNormal
        spacing: Theme.paddingSmall

        Text {
            width: parent.width
            text: window.heading
            textFormat: Text.PlainText
            font: Theme.titleFont(Font.DemiBold)
            color: Theme.foregroundPrimary
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            width: parent.width
            text: window.message
            textFormat: Text.PlainText
            font: Theme.defaultFont(Font.Normal)
            color: Theme.foregroundSecondary
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    StatefulButton {
        objectName: "actionButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.paddingNormal
        visible: window.actionText.length > 0
        focus: visible
        appearance: StatefulButton.Primary
        text: window.actionText
        Accessible.role: Accessible.Button
        Accessible.name: text
        Keys.onReturnPressed: window.done()
        Keys.onEnterPressed: window.done()
        onClicked: window.done()
    }

    Shortcut {
        sequence: "Escape"
        enabled: window.closable
        onActivated: window.close()
    }
}
