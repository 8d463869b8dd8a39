pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Templates as T
import Tessaline.UI

// The legal footer of the sign-in and sign-up screen: the terms text with its
// two link texts underlined; choosing a link opens it in the browser, or
// when no browser takes it, offers its address to copy. Each link is a stop
// of the keyboard over its words: Space or Return opens it.
Text {
    id: footer

    // Where each link's words lie, by address ({x, y, width, height}), asked
    // of the laid-out text; words broken over two lines get one box.
    property var linkAreas: ({})
    readonly property real probeStep: 2

    function measureLinks() {
        const boxes = {}
        for (let y = probeStep / 2; y < height; y += probeStep) {
            for (let x = probeStep / 2; x < width; x += probeStep) {
                const url = linkAt(x, y)
                if (url.length === 0)
                    continue
                const box = boxes[url]
                if (!box) {
                    boxes[url] = { left: x, top: y, right: x, bottom: y }
                } else {
                    box.left = Math.min(box.left, x)
                    box.top = Math.min(box.top, y)
                    box.right = Math.max(box.right, x)
                    box.bottom = Math.max(box.bottom, y)
                }
            }
        }
        const areas = {}
        for (const url in boxes) {
            const box = boxes[url]
            areas[url] = Qt.rect(box.left - probeStep / 2, box.top - probeStep / 2,
                                 box.right - box.left + probeStep, box.bottom - box.top + probeStep)
        }
        linkAreas = areas
    }
    onWidthChanged: measure.restart()
    onContentHeightChanged: measure.restart()
    // Once the text is laid out for its width.
    Timer {
        id: measure
        interval: 0
        onTriggered: footer.measureLinks()
    }

    // Rich text ignores linkColor: the links take the footer's colour from
    // a style rule instead of the default blue, which is unreadable in dark.
    text: TermsFooterText.html().replace("</head>", "<style>a { color: " + linkColor + "; }</style></head>")
    textFormat: Text.RichText
    font: Theme.smallFont(Font.Normal)
    color: Theme.foregroundSecondary
    linkColor: Theme.foregroundSecondary
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignLeft
    function openLink(url) {
        legalPage.address = url
        legalPage.open()
    }
    onLinkActivated: (link) => openLink(link)
    // The sentence, not its markup.
    Accessible.role: Accessible.StaticText
    Accessible.name: TermsFooterText.plainText()

    HoverHandler {
        cursorShape: parent.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    Repeater {
        model: TermsFooterText.links()

        T.AbstractButton {
            id: link

            required property var modelData
            readonly property rect area: footer.linkAreas[modelData.url] ?? Qt.rect(0, 0, 0, 0)

            objectName: "termsLink"
            x: area.x
            y: area.y
            width: area.width
            height: area.height
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Link
            Accessible.name: modelData.text
            onClicked: footer.openLink(modelData.url)
            // Assistive tools' Press opens it, as Return does.
            function accessiblePressAction() { link.clicked() }
            Keys.onReturnPressed: link.clicked()
            Keys.onEnterPressed: link.clicked()

            FocusRing {
                target: link
                targetRadius: 2
            }
        }
    }

    LinkOpener {
        id: legalPage
    }
    UnopenedLinkAlert {
        objectName: "legalPageUnopenedAlert"
        parent: T.Overlay.overlay
        opener: legalPage
    }
}
