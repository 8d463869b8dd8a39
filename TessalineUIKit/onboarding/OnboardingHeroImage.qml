import QtQuick
import Tessaline.UI

// The hero picture of the changelog and introduction pages: on a compact
// phone screen the bare image fitted to the space; everywhere else the image
// at its natural size as a card, with rounded corners, a hairline border and
// a faint shadow.
Item {
    id: root

    property string imageName
    property int idiom: Theme.idiom
    property int sizeClass: SizeClass.None

    readonly property bool fitted: idiom === Idiom.Mobile && sizeClass === SizeClass.Compact
    readonly property real cornerRadius: 12

    implicitWidth: fitted ? bare.implicitWidth : card.implicitWidth
    implicitHeight: fitted ? bare.implicitHeight : card.implicitHeight

    NamedImage {
        id: bare
        objectName: "fittedImage"
        anchors.fill: parent
        visible: root.fitted
        name: root.fitted ? root.imageName : ""
    }

    DefaultShadow {
        id: card
        objectName: "imageCard"
        visible: !root.fitted
        anchors.centerIn: parent
        width: image.implicitWidth
        height: image.implicitHeight
        radius: 10
        offsetY: 4
        cornerRadius: root.cornerRadius
        shadowColor: Qt.rgba(0, 0, 0, 0.03)

        // The illustrations are drawn with the card's rounded corners.
        NamedImage {
            id: image
            name: root.fitted ? "" : root.imageName
        }
        Rectangle {
            width: image.implicitWidth
            height: image.implicitHeight
            radius: root.cornerRadius
            color: "transparent"
            border.width: 1
            border.color: Theme.separatorPrimary
        }
    }
}
