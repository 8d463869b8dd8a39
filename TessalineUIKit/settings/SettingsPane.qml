import QtQuick
import Tessaline.UI

// A whole settings pane: its groups one under the other, centred, 24 points
// below the top edge; what is left of the height stays empty below them.
Item {
    id: pane

    default property alias content: column.data
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight + 2 * Theme.settingsSpacing

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        y: Theme.settingsSpacing
        spacing: Theme.settingsSpacing
    }
}
