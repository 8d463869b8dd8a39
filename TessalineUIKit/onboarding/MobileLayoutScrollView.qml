import QtQuick
import QtQuick.Controls.Basic
import Tessaline.UI

// In the phone layout its content scrolls when taller than the screen; in
// the desktop layout the content shows unchanged, at its own size.
Item {
    id: root

    property int idiom: Theme.idiom
    default property alias content: holder.data

    readonly property bool scrolls: idiom === Idiom.Mobile

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Flickable {
        id: flick
        anchors.fill: parent
        interactive: root.scrolls
        clip: root.scrolls
        contentWidth: width
        contentHeight: root.scrolls ? holder.childrenRect.height : height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: root.scrolls ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff; focusPolicy: Qt.NoFocus }

        Item {
            id: holder
            width: flick.width
            height: root.scrolls ? childrenRect.height : flick.height
        }
    }
    KeepsFocusInView {
        flickable: flick
    }
}
