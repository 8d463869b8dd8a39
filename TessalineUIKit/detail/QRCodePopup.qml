import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Tessaline.UI

// The QR sheet of a link as a modal pop-up in the middle of its window:
//   QRCodePopup { id: qr }   ...   qr.show(link)
// Escape, the close button or a click beside it closes it, and the focus
// goes back to the control that opened it.
Popup {
    id: qrPopup

    // The link shown while open.
    property var link: null

    function show(shownLink) {
        link = shownLink
        open()
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: null

    contentItem: QRCodeSheet {
        objectName: "qrCodeSheet"
        focus: true
        link: qrPopup.link
        onCloseRequested: qrPopup.close()
    }

    FocusReturn {
        popup: qrPopup
    }
}
