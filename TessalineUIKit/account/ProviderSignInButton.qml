import QtQuick
import Tessaline.UI

// A branded, full-width sign-in button: the brand's rounded face with its
// icon and title. While loading, a spinner in the brand's foreground takes
// the title's place and the title keeps its room, so the button never
// changes size. It keeps the keys meanwhile (a disabled button would drop
// them, and the alert of a page no browser opened could give them back to
// nothing); the screen's model takes no second sign-in while one runs.
StatefulButton {
    id: button

    required property string title
    required property string brandIcon
    required property color backgroundColor
    required property color brandForeground
    // Our own marks keep their colours; a symbol takes the foreground.
    property bool tintsIcon: true

    readonly property real faceRadius: mobile ? 10 : 6
    readonly property real titlePadding: mobile ? 12 : 8

    appearance: StatefulButton.Unstyled
    enabled: isDefault
    activeFocusOnTab: true
    implicitWidth: face.implicitWidth
    Accessible.role: Accessible.Button
    Accessible.name: title
    Keys.onReturnPressed: (event) => { event.accepted = true; if (enabled) clicked() }
    Keys.onEnterPressed: (event) => { event.accepted = true; if (enabled) clicked() }

    Rectangle {
        id: face
        objectName: "brandFace"
        width: button.availableWidth
        implicitWidth: titleRow.implicitWidth + 2 * Theme.paddingNormal
        height: titleRow.implicitHeight + 2 * button.titlePadding
        radius: button.faceRadius
        color: button.backgroundColor
        // A light face on a light window still needs an edge.
        border.width: 1
        border.color: Theme.separatorPrimary

        FocusRing {
            target: face
            shown: Theme.showsFocus(button)
            targetRadius: button.faceRadius
        }

        ProgressIndicator {
            objectName: "brandProgress"
            anchors.centerIn: parent
            visible: button.isLoading
            color: button.brandForeground
            idiom: button.idiom
        }

        Binding {
            target: brandGlyph
            property: "color"
            value: button.brandForeground
            when: button.tintsIcon
        }

        Row {
            id: titleRow
            objectName: "brandTitle"
            anchors.centerIn: parent
            spacing: 6
            opacity: button.isLoading ? 0 : 1

            Icon {
                id: brandGlyph
                anchors.verticalCenter: parent.verticalCenter
                name: button.brandIcon
                size: 14
                width: 14
                height: 14
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.title
                textFormat: Text.PlainText
                font: Theme.systemFont(13, Font.Medium)
                color: button.brandForeground
            }
        }
    }
}
