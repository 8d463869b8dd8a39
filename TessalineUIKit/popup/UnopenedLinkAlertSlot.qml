import QtQuick
import Tessaline.UI

// An UnopenedLinkAlert for `opener`, made the first time a link stays
// unopened: a view that rarely shows one pays for it (and for the controls
// style it is drawn with) only then.
QtObject {
    id: slot

    required property LinkOpener opener
    // Where the alert shows (a window's overlay), and its object name.
    required property Item overlay
    property string alertName

    property QtObject alert: null

    readonly property Connections watcher: Connections {
        target: slot.opener
        function onUnopenedChanged() {
            if (slot.alert !== null || !slot.opener.unopened)
                return
            slot.alert = Qt.createComponent("../design/UnopenedLinkAlert.qml").createObject(slot, {
                opener: slot.opener,
                objectName: slot.alertName,
                parent: slot.overlay
            })
        }
    }
}
