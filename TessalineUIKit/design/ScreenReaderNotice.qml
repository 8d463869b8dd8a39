import QtQuick
import Tessaline.UI

// Tells screen readers a short message that nothing they read says, such
// as a copy confirmed only by a check mark or a form that sent nothing:
// say() shows an unseen notification, which assistive tools speak as it
// appears (Qt 6.4 has no announcement of its own, and its AT-SPI bridge
// drops alerts). Each call is told, the same text again too; the notice
// hides again after `duration`.
//   ScreenReaderNotice { id: notice }
//   ... notice.say(Strings.localized("qr-codes.copy.confirmation"))
Item {
    id: notice

    property string text
    property int duration: 3000

    function say(message: string) {
        text = message
        // Hidden, then shown: the showing is what is told.
        visible = false
        visible = true
        hiding.restart()
    }

    visible: false
    Accessible.role: Accessible.Notification
    Accessible.name: text

    Timer {
        id: hiding
        interval: notice.duration
        onTriggered: notice.visible = false
    }
}
