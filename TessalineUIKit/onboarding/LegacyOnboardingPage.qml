import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// An introduction page for a user of the previous generation: 26 points of
// room at the top, then the page's items one under the other, 18 points in
// from the sides, on the primary background. Pages with a picture at the
// bottom (`heroImage`) show it over the page, faded towards `fade`.
Item {
    id: page

    property int idiom: Theme.idiom
    property int sizeClass: SizeClass.None
    default property alias content: column.data

    // The faded picture of the design, history and analytics pages.
    property string heroImage
    property int heroAlignment: Qt.AlignBottom | Qt.AlignHCenter
    property int heroFade: FadeOut.TopToBottom
    // Its height limit; 0 for none.
    property real heroMaximumHeight: 0

    readonly property bool desktop: idiom === Idiom.Desktop
    readonly property bool compact: sizeClass === SizeClass.Compact
    readonly property bool regular: sizeClass === SizeClass.Regular

    Rectangle {
        anchors.fill: parent
        color: Theme.backgroundPrimary
    }
    // On a window too low for the page and the story's Back and Continue
    // under it (fitted to a scaled screen) the page scrolls by the wheel and
    // follows the keyboard focus, its end clear of those buttons; presses
    // still reach the story beneath. Where it fits it fills the page.
    Flickable {
        id: scroller
        objectName: "legacyPageScroll"
        readonly property real needed: column.implicitHeight + column.anchors.topMargin + hero.bottomRoom
        readonly property bool scrolls: needed > height
        anchors.fill: parent
        interactive: false
        clip: true
        contentWidth: width
        contentHeight: scrolls ? needed : height

        Item {
            width: scroller.width
            height: scroller.contentHeight

            ColumnLayout {
                id: column
                anchors.fill: parent
                anchors.topMargin: Theme.paddingLarge
                anchors.leftMargin: Theme.paddingNormal
                anchors.rightMargin: Theme.paddingNormal
                anchors.bottomMargin: scroller.scrolls ? hero.bottomRoom : 0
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
    KeepsFocusInView {
        flickable: scroller
        bottomInset: scroller.scrolls ? hero.bottomRoom : 0
    }

    FadeOut {
        id: hero
        objectName: "legacyHero"
        visible: page.heroImage.length > 0
        readonly property real bottomRoom: page.desktop ? 70 : 0
        // Under the page's items: in a window lower than its own (fitted to
        // a scaled screen) the picture shrinks rather than cover the heading.
        readonly property real topRoom: page.desktop ? column.y + column.implicitHeight : 0
        readonly property real heightLimit: Math.min(page.height - bottomRoom - topRoom,
                                                     page.heroMaximumHeight > 0 ? page.heroMaximumHeight : Infinity)
        readonly property real scale: Math.max(0, Math.min(1, heightLimit / Math.max(1, image.implicitHeight),
                                                           page.width / Math.max(1, image.implicitWidth)))
        width: image.implicitWidth * scale
        height: image.implicitHeight * scale
        x: page.heroAlignment & Qt.AlignLeft ? 0
           : page.heroAlignment & Qt.AlignRight ? page.width - width : (page.width - width) / 2
        y: page.height - bottomRoom - height
        fade: page.heroFade
        percentage: 1.0
        gradientSize: 2

        NamedImage {
            id: image
            width: hero.width
            height: hero.height
            name: page.heroImage
        }
    }
}
