import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// The frame of the teaser sheets: `detent` high, 10 points at the sides,
// 18 below (36 with a regular size class), on the primary background.
Item {
    id: frame

    property int sizeClass: SizeClass.None
    property real detent: 700
    default property alias content: column.data

    readonly property real bottomPadding: Theme.paddingNormal
                                          + (sizeClass === SizeClass.Regular ? Theme.paddingNormal : 0)

    implicitWidth: 420
    implicitHeight: detent

    DefaultScrollViewBackground { anchors.fill: parent; radius: 12 }

    ColumnLayout {
        id: column
        objectName: "teaserColumn"
        anchors.fill: parent
        anchors.leftMargin: Theme.paddingSmall
        anchors.rightMargin: Theme.paddingSmall
        anchors.bottomMargin: frame.bottomPadding
    }
}
