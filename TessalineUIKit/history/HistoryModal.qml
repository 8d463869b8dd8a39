import QtQuick
import Tessaline.UI

// An in-window sheet: while `item` holds something, a nearly clear backdrop
// covers the view below (which then takes no clicks) and a floating panel
// shows `content` in its middle. A click on the backdrop, or Escape while
// the keyboard focus is in the panel, asks the owner to close it
// (dismissRequested); the sheet never clears `item` itself, so a dismissal
// the owner ignores leaves it open. A sheet declared later lies above one
// declared earlier, its backdrop over the other's panel too.
//
// Fill the view to cover (`anchors.fill: parent`). The content reads what it
// shows from its own models, or from `shownItem`, which keeps the last item
// while the panel leaves.
Item {
    id: modal

    // Null (or undefined) hides the sheet.
    property var item: null
    property Component content: null
    // Accessible name of the panel.
    property string title: ""

    signal dismissRequested()

    readonly property bool isPresented: item !== null && item !== undefined
    property var shownItem: null
    // The panel's content while it shows; null otherwise.
    readonly property Item contentItem: loader.item as Item

    visible: isPresented || panel.opacity > 0

    onIsPresentedChanged: {
        if (isPresented) {
            shownItem = item
            panel.forceActiveFocus()
        }
    }
    onItemChanged: if (isPresented) shownItem = item

    // Nearly clear, but it takes every click, wheel turn and hover on the
    // view below.
    MouseArea {
        objectName: "modalBackdrop"
        anchors.fill: parent
        enabled: modal.isPresented
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onClicked: modal.dismissRequested()
        onWheel: (wheel) => { wheel.accepted = true }

        Rectangle {
            anchors.fill: parent
            color: Theme.backgroundPrimary
            opacity: 0.01
        }
    }

    FocusScope {
        id: panel
        objectName: "modalPanel"
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.round((modal.height - height) / 2) + (modal.isPresented ? 0 : 60)
        width: 380 + 2 * 16
        height: (loader.item ? (loader.item as Item).implicitHeight : 0) + 2 * 16
        opacity: modal.isPresented ? 1 : 0
        enabled: modal.isPresented

        Accessible.role: Accessible.Dialog
        Accessible.name: modal.title

        Behavior on y { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        // A new item, or content that grows or shrinks, eases into place.
        Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

        onOpacityChanged: if (opacity === 0 && !modal.isPresented) modal.shownItem = null

        Keys.onEscapePressed: (event) => {
            event.accepted = true
            modal.dismissRequested()
        }

        // Clicks on the panel stay on it.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: (wheel) => { wheel.accepted = true }
        }

        ModalShadow {
            readonly property real blur: 90
            x: 1 - blur
            y: 1 - blur + 38
            width: panel.width - 2 + 2 * blur
            height: panel.height - 2 + 2 * blur
            blurRadius: blur
            cornerRadius: 14
            color: Qt.rgba(0, 0, 0, 0.33)
        }
        Rectangle {
            objectName: "modalBackground"
            x: 1
            y: 1
            width: panel.width - 2
            height: panel.height - 2
            radius: 14
            color: Qt.rgba(Theme.modalBackground.r, Theme.modalBackground.g, Theme.modalBackground.b, 0.96)
            border.width: 1
            border.color: Theme.separatorPrimary
        }

        Loader {
            id: loader
            objectName: "modalContent"
            x: 16
            y: 16
            width: 380
            focus: true
            active: modal.shownItem !== null && modal.shownItem !== undefined
            sourceComponent: modal.content
        }
    }
}
