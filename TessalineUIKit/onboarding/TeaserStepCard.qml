import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// One numbered, illustrated step of a teaser sheet. The widget teaser's
// cards sit their items on the bottom line with the image a little lower;
// the extension teaser's (`centred`) centre them, with a larger text.
Rectangle {
    id: card

    property string number
    property string text
    property string image
    property bool centred: false

    Layout.fillWidth: true
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    radius: 12
    color: Theme.backgroundSecondary
    clip: true

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: card.centred ? Theme.paddingSmall : Theme.paddingExtraSmall

        ColumnLayout {
            Layout.alignment: card.centred ? Qt.AlignVCenter : Qt.AlignBottom
            Layout.fillWidth: true
            Layout.leftMargin: Theme.paddingSmall
            Layout.topMargin: Theme.paddingSmall
            Layout.bottomMargin: Theme.paddingSmall
            spacing: Theme.paddingSmall
            Text {
                objectName: "stepNumber"
                text: card.number
                textFormat: Text.PlainText
                font: Theme.defaultFont(Font.Medium)
                color: Theme.foregroundSecondary
                Accessible.ignored: true
            }
            Text {
                objectName: "stepText"
                Layout.fillWidth: true
                text: card.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                // Shrinks, down to half its size, before it is cut.
                fontSizeMode: Text.Fit
                minimumPixelSize: Math.floor(font.pixelSize / 2)
                font: Theme.systemFont(card.centred ? 13 : 12, Font.Medium)
                color: Theme.foregroundPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: card.number + " " + text
            }
        }
        NamedImage {
            Layout.alignment: card.centred ? Qt.AlignVCenter : Qt.AlignBottom
            Layout.topMargin: card.centred ? 0 : Theme.paddingNormal
            name: card.image
        }
    }
}
