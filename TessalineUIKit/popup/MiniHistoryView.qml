import QtQuick
import Tessaline.UI

// The newest links under the form. Without links it shows nothing at all;
// otherwise a divider and one row per link, a new row sliding in from the
// top and a removed one out at the bottom.
Item {
    id: view

    required property MiniHistoryViewModel model

    readonly property real topInset: 12

    objectName: "miniHistory"
    visible: model.count > 0
    implicitWidth: 276
    implicitHeight: visible ? topInset + list.contentHeight : 0

    Separator {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 2
        anchors.rightMargin: 2
    }

    ListView {
        id: list

        y: view.topInset
        width: parent.width
        height: contentHeight
        interactive: false
        model: view.model
        activeFocusOnTab: false
        keyNavigationEnabled: false

        // Tab follows the rows' order among their siblings, where a row added
        // later comes last: keep it the order on screen.
        function orderRows() {
            const rows = []
            const children = contentItem.children
            for (let i = 0; i < children.length; ++i) {
                const row = children[i] as LinkRow
                if (row && row.index >= 0)
                    rows.push(row)
            }
            rows.sort((a, b) => a.index - b.index)
            TabOrder.arrange(rows)
        }

        delegate: LinkRow {
            width: ListView.view.width
            viewModel: ListView.view.model as MiniHistoryViewModel
            Component.onCompleted: Qt.callLater(list.orderRows)
            onIndexChanged: Qt.callLater(list.orderRows)
        }

        add: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.InQuad }
            NumberAnimation {
                property: "y"
                from: ViewTransition.destination.y - 16
                duration: 200
                easing.type: Easing.InQuad
            }
        }
        remove: Transition {
            NumberAnimation { property: "opacity"; to: 0; duration: 200; easing.type: Easing.InQuad }
            NumberAnimation { property: "y"; to: list.height; duration: 200; easing.type: Easing.InQuad }
        }
        displaced: Transition {
            NumberAnimation { property: "y"; duration: 200; easing.type: Easing.InQuad }
        }
    }
}
