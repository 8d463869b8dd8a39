import QtQuick
import QtQuick.Controls.Basic as Controls
import Tessaline.UI

// A modal sheet over a settings pane, open while `item` (its model) is set.
// It takes the size of its content, and scrolls what is taller than the
// pane. A click outside asks the owner to close it (dismissRequested); it
// never clears `item` itself. Closed, it gives the focus back to the control
// that had it when it opened.
Controls.Popup {
    id: sheet

    property var item: null
    property Component content: null
    signal dismissRequested()

    readonly property bool isPresented: item !== null && item !== undefined

    anchors.centerIn: parent
    modal: true
    // Its form takes the keys (Return, Escape) while it is open.
    focus: true
    padding: 0
    closePolicy: Controls.Popup.CloseOnPressOutside
    // open() and close() rather than a binding on `visible`, which the
    // popup's own closing would break.
    onIsPresentedChanged: isPresented ? open() : close()
    Component.onCompleted: if (isPresented) open()
    onClosed: if (isPresented) dismissRequested()

    background: Rectangle {
        radius: 12
        color: Theme.backgroundPrimary
        border.width: 1
        border.color: Theme.separatorPrimary
    }
    // The one child sets the popup's size.
    Flickable {
        id: scroller
        implicitWidth: loader.implicitWidth
        implicitHeight: Math.min(loader.implicitHeight,
                                 sheet.parent ? Math.max(120, sheet.parent.height - 2 * Theme.paddingSmall)
                                              : loader.implicitHeight)
        contentWidth: width
        contentHeight: loader.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Controls.ScrollBar.vertical: Controls.ScrollBar {
            policy: scroller.contentHeight > scroller.height ? Controls.ScrollBar.AsNeeded : Controls.ScrollBar.AlwaysOff
            focusPolicy: Qt.NoFocus
        }
        Loader {
            id: loader
            objectName: "sheetContent"
            width: scroller.width
            height: implicitHeight
            focus: true
            active: sheet.isPresented
            sourceComponent: sheet.content
        }
        KeepsFocusInView {
            flickable: scroller
        }
        FocusReturn {
            popup: sheet
        }
    }
}
