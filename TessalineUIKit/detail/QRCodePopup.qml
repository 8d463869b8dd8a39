import QtQuick
import Tessaline.UI

// The QR sheet of a link, in the middle of its window:
//   QRCodePopup { id: qr }   ...   qr.show(link)
// Escape, the close button or a click beside it closes it, and the focus
// goes back to the control that opened it.
Sheet {
    id: qrPopup

    function show(shownLink) {
        item = shownLink
    }

    title: Strings.localized("qr-codes.title")
    onDismissRequested: item = null
    content: Component {
        QRCodeSheet {
            objectName: "qrCodeSheet"
            focus: true
            link: qrPopup.shownItem
            onCloseRequested: qrPopup.item = null
        }
    }
}
