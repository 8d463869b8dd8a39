import QtQuick
import QtQuick.Controls.Basic as Controls
import Tessaline.UI

// A modal sheet over an onboarding page, open while `isPresented`. Its
// content is made afresh for each opening. Escape (or the content's own
// button) closes it; closing by any way asks the owner to clear its flag
// (dismissed), as the system's dismissal does. Closed, it gives the focus
// back to the control that opened it.
Controls.Popup {
    id: sheet

    property bool isPresented: false
    property Component content: null
    signal dismissed()

    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    closePolicy: Controls.Popup.CloseOnEscape
    onIsPresentedChanged: isPresented ? open() : close()
    Component.onCompleted: if (isPresented) open()
    onClosed: if (isPresented) dismissed()

    background: Rectangle {
        radius: 12
        color: Theme.backgroundPrimary
        border.width: 1
        border.color: Theme.separatorPrimary
    }
    contentItem: Loader {
        objectName: "sheetContent"
        focus: true
        active: sheet.isPresented
        sourceComponent: sheet.content

        FocusReturn {
            popup: sheet
        }
    }
}
