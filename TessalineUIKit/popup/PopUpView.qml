import QtQuick
import QtQuick.Layouts
import Tessaline.UI
import Tessaline.App

// The pop-up panel's content, 300 wide and as high as it needs: the
// create-link form with the panel's menu as its actions, the what's-new
// banner while one is due, and the newest links.
Rectangle {
    id: view

    required property PopUpActions actions
    required property CreateLinkModel createLink
    required property MiniHistoryViewModel miniHistory
    // The what's-new banner, while one is due.
    property Component banner: null

    implicitWidth: 300
    implicitHeight: column.implicitHeight + 2 * column.anchors.margins
    // Where the recent links' vibrant tags and their hover backdrop show.
    color: Theme.backgroundTertiary
    border.width: 1
    border.color: Theme.popupBorder

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 14

        CreateLinkForm {
            Layout.fillWidth: true
            model: view.createLink

            PopUpMenu {
                actions: view.actions
            }
        }

        Loader {
            objectName: "bannerSlot"
            Layout.fillWidth: true
            active: view.banner !== null
            visible: active
            sourceComponent: view.banner
        }

        MiniHistoryView {
            Layout.fillWidth: true
            model: view.miniHistory
        }
    }
}
