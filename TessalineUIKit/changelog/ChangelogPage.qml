import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// The frame of a what's-new page: the page's items one under the other
// (pages 2 to 4 in the text alignment: leading on a compact phone screen,
// centred otherwise), clear of the pager's buttons at the bottom, on the
// primary background.
Item {
    id: page

    property int idiom: Theme.idiom
    property int sizeClass: SizeClass.None
    default property alias content: column.data

    readonly property bool desktop: idiom === Idiom.Desktop
    readonly property bool compact: sizeClass === SizeClass.Compact
    readonly property bool regular: sizeClass === SizeClass.Regular
    readonly property int textAlignment: compact ? Qt.AlignLeft : Qt.AlignHCenter
    // The content column's size on pages 1 to 3.
    readonly property int contentSize: desktop ? OnboardingContent.Large : OnboardingContent.Default

    Rectangle {
        anchors.fill: parent
        color: Theme.backgroundPrimary
    }
    // On a window too short for the page (a scaled screen) the page scrolls
    // by the wheel and follows the keyboard focus; presses still reach the
    // story beneath.
    Flickable {
        id: scroller
        objectName: "changelogPageScroll"
        anchors.fill: parent
        interactive: false
        clip: true
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + column.anchors.bottomMargin)

        Item {
            width: scroller.width
            height: scroller.contentHeight

            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.bottomMargin: page.desktop ? 60 : Theme.paddingNormal
                spacing: 8
            }
        }
    }
    WheelHandler {
        target: null
        onWheel: (event) => {
            const step = event.pixelDelta.y !== 0 ? event.pixelDelta.y : event.angleDelta.y / 3
            scroller.contentY = Math.max(0, Math.min(scroller.contentHeight - scroller.height, scroller.contentY - step))
        }
    }
    KeepsFocusInView { flickable: scroller }
}
