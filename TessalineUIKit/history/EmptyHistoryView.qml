pragma ComponentBehavior: Bound
import QtQuick
import Tessaline.UI

// The placeholder of an empty history (four cards fading out downwards
// behind the bolt and its text) or of a search without results (the
// magnifying glass and its text only).
Item {
    id: view

    property bool isSearching: false

    implicitWidth: 240
    implicitHeight: Math.max(isSearching ? 0 : cards.implicitHeight, message.implicitHeight)

    Accessible.role: Accessible.StaticText
    Accessible.name: label.text

    FadeOut {
        id: cards
        objectName: "placeholderCards"
        anchors.horizontalCenter: parent.horizontalCenter
        width: view.width
        height: implicitHeight
        visible: !view.isSearching
        fade: FadeOut.TopToBottom

        Column {
            width: cards.width
            spacing: Theme.paddingNormal
            Repeater {
                model: 4
                delegate: Rectangle {
                    width: cards.width
                    height: 94
                    radius: 10
                    color: Qt.rgba(Theme.foregroundSecondary.r, Theme.foregroundSecondary.g, Theme.foregroundSecondary.b, 0.05)
                }
            }
        }
    }

    Column {
        id: message
        anchors.centerIn: parent
        width: view.width
        spacing: Theme.paddingSmall

        Icon {
            objectName: "placeholderSymbol"
            anchors.horizontalCenter: parent.horizontalCenter
            name: view.isSearching ? "system-search-symbolic" : "app.bolt"
            size: 40
            color: Theme.foregroundSecondary
        }
        Text {
            id: label
            objectName: "placeholderText"
            width: parent.width
            text: view.isSearching ? Strings.localized("history.empty-search") : Strings.localized("history.empty-placeholder")
            textFormat: Text.PlainText
            font: Theme.defaultFont(Font.Normal)
            color: Theme.foregroundSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
