import QtQuick
import Tessaline.UI

// A story-style pager over its child pages (one shown at a time, filling
// the pager): a segmented bar on top fills over each page's 10 seconds;
// pressing the page holds the story, a quick tap on the right half goes on
// and on the left half back; Back and Continue at the bottom do the same,
// and with `showCloseButton` a close button ends it at once. `completed` is
// emitted once, when the story runs past its last page or is closed;
// removing the pager is the host's business.
//
// For hosts:
//   count            the number of pages (children)
//   showCloseButton  show the close button at the bar's trailing end
//   paused           the host's hold; true holds the story
Item {
    id: story

    property int count: 0
    property bool showCloseButton: false
    property bool paused: false
    default property alias pages: pageView.data
    readonly property StoryViewModel model: storyModel

    signal completed()

    // A segment of the bar: a track, and over it the fill.
    component Segment: Item {
        id: segment

        required property int index
        readonly property var highlight: storyModel.segments[index]
        property real fill: 0

        function apply() {
            fillAnimation.stop()
            const h = segment.highlight
            if (h === undefined || h.kind !== "progress") {
                segment.fill = h !== undefined && h.kind === "complete" ? 1 : 0
                return
            }
            // A page shown again starts from empty.
            if (h.target === 1 && segment.fill === 1) segment.fill = 0
            if (h.duration <= 0) {
                segment.fill = h.target
                return
            }
            fillAnimation.to = h.target
            fillAnimation.duration = h.duration * 1000
            fillAnimation.start()
        }

        onHighlightChanged: apply()
        // Made after the story started: take up the current look.
        Component.onCompleted: apply()
        implicitHeight: 5

        NumberAnimation {
            id: fillAnimation
            target: segment
            property: "fill"
            easing.type: Easing.Linear
        }
        // The fill stands out from the track in both schemes.
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Theme.backgroundTertiary
        }
        Rectangle {
            objectName: "segmentFill"
            width: parent.width * segment.fill
            height: parent.height
            radius: height / 2
            color: Theme.foregroundSecondary
        }
    }

    implicitWidth: 900
    implicitHeight: 700

    StoryViewModel {
        id: storyModel
        count: story.count
        paused: story.paused
        onCompleted: story.completed()
    }

    // The first appearance starts the story; later ones change nothing.
    Component.onCompleted: storyModel.start()

    Item {
        id: barRow
        objectName: "storyBar"
        width: parent.width
        height: story.showCloseButton ? Math.max(closeButton.height, bar.height + 10) : bar.height

        Row {
            id: bar
            readonly property real available: story.showCloseButton ? story.width * 0.5
                                                                    : story.width - 2 * Theme.paddingNormal
            readonly property real segmentWidth: story.count > 0
                ? Math.min(80, (available - spacing * (story.count - 1)) / story.count) : 0

            anchors.horizontalCenter: parent.horizontalCenter
            y: story.showCloseButton ? (parent.height - height) / 2 + 5 : 0
            spacing: 9

            Repeater {
                model: story.count
                delegate: Segment {
                    objectName: "storySegment"
                    width: bar.segmentWidth
                }
            }
        }

        StatefulButton {
            id: closeButton
            objectName: "storyCloseButton"
            visible: story.showCloseButton
            anchors.right: parent.right
            anchors.rightMargin: Theme.paddingNormal
            iconName: "window-close-symbolic"
            iconSize: 13
            iconColor: Theme.foregroundSecondary
            implicitWidth: 24
            implicitHeight: 24
            containmentMask: QtObject {
                function contains(point: point): bool {
                    return point.x >= -30 && point.y >= -30
                        && point.x <= closeButton.width + 30 && point.y <= closeButton.height + 30
                }
            }
            Accessible.role: Accessible.Button
            Accessible.name: Strings.localized("button.close")
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: storyModel.close()
        }
    }

    // Under the pages: it gets only the presses that no control of a page
    // takes, so a page's own buttons never hold or flip the story.
    MouseArea {
        id: pressArea
        objectName: "storyPressArea"
        anchors.fill: pageView
        onPressed: storyModel.press()
        onPositionChanged: storyModel.press()
        onReleased: (mouse) => storyModel.touchEnded(mouse.x, story.width)
        onCanceled: storyModel.cancelPress()
    }

    // Keys left on a page that went by (its time up, Back or Continue
    // pressed by an assistive tool) or on Back as it hides go to Continue.
    FocusFallback {
        scope: story
        preferred: continueButton
    }

    PageView {
        id: pageView
        objectName: "storyPages"
        y: barRow.height + 8
        width: parent.width
        height: parent.height - y
        selection: storyModel.currentIndex
    }

    EqualWidthHStack {
        id: buttons
        objectName: "storyButtons"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.paddingLarge
        width: implicitWidth
        height: implicitHeight
        spacing: 8
        Behavior on width { NumberAnimation { duration: 100; easing.type: Easing.Linear } }

        StatefulButton {
            objectName: "storyBackButton"
            visible: storyModel.currentIndex > 0
            appearance: StatefulButton.Secondary
            Accessible.role: Accessible.Button
            Accessible.name: Strings.localized("button.back")
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: storyModel.goBack()

            Row {
                spacing: 6
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "go-previous-symbolic"
                    size: 12
                    color: Theme.buttonSecondaryForeground
                }
                Text {
                    text: Strings.localized("button.back")
                    textFormat: Text.PlainText
                    font: Theme.buttonFont()
                    color: Theme.buttonSecondaryForeground
                }
            }
        }
        StatefulButton {
            id: continueButton
            objectName: "storyContinueButton"
            focus: true
            appearance: StatefulButton.Primary
            Accessible.role: Accessible.Button
            Accessible.name: Strings.localized("button.continue")
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: storyModel.goForward()

            Row {
                spacing: 6
                Text {
                    text: Strings.localized("button.continue")
                    textFormat: Text.PlainText
                    font: Theme.buttonFont()
                    color: Theme.buttonPrimaryForeground
                }
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "go-next-symbolic"
                    size: 12
                    color: Theme.buttonPrimaryForeground
                }
            }
        }
    }
}
