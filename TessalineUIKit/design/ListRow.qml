import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// A row of a settings list, `Theme.settingsListRowHeight` high: a logo (tinted
// when it is a symbol rather than a brand's picture), the title over an
// optional subtitle, and the "…" menu whose entries are the row's children;
// a hairline below. The menu button takes the focus the row is given.
//   ListRow { logo: ...; title: ...; subtitle: ...; menuName: ...
//             AppMenuItem { text: ...; onChosen: ... } }
FocusScope {
    id: row

    property string logo
    property bool logoTinted: false
    property string title
    property string subtitle
    // The menu button's accessible name.
    property string menuName
    default property alias menuEntries: moreButton.entries
    readonly property RowMenuButton menuButton: moreButton

    implicitWidth: content.implicitWidth + 2 * Theme.listRowInset
    implicitHeight: Theme.settingsListRowHeight

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: Theme.listRowInset
        anchors.rightMargin: Theme.listRowInset
        spacing: Theme.listRowSpacing

        Item {
            visible: row.logo.length > 0
            Layout.preferredWidth: Theme.listRowLogoSize
            Layout.preferredHeight: Theme.listRowLogoSize
            // A brand's picture in its own colours; a symbol in the text's.
            Icon {
                objectName: "logo"
                anchors.fill: parent
                visible: !row.logoTinted
                name: row.logo
                size: Theme.listRowLogoSize
            }
            Icon {
                objectName: "tintedLogo"
                anchors.fill: parent
                visible: row.logoTinted
                name: row.logo
                size: Theme.listRowLogoSize
                color: Theme.foregroundPrimary
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Text {
                objectName: "rowTitle"
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                font: Theme.defaultFont(Font.Normal)
                color: Theme.foregroundPrimary
                elide: Text.ElideRight
            }
            Text {
                objectName: "rowSubtitle"
                Layout.fillWidth: true
                visible: text.length > 0
                text: row.subtitle
                textFormat: Text.PlainText
                font: Theme.captionFont(Font.Normal)
                color: Theme.foregroundSecondary
                elide: Text.ElideRight
            }
        }

        RowMenuButton {
            id: moreButton
            objectName: "menuButton"
            Layout.alignment: Qt.AlignVCenter
            focus: true
            Accessible.name: row.menuName
        }
    }

    Separator {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        thickness: Separator.Hairline
    }
}
