import QtQuick
import QtQuick.Templates as T
import Tessaline.UI

// The legal footer of the sign-in and sign-up screen: the terms text with its
// two link texts underlined; choosing a link opens it in the browser, or
// when no browser takes it, offers its address to copy.
Text {
    // Rich text ignores linkColor: the links take the footer's colour from
    // a style rule instead of the default blue, which is unreadable in dark.
    text: TermsFooterText.html().replace("</head>", "<style>a { color: " + linkColor + "; }</style></head>")
    textFormat: Text.RichText
    font: Theme.smallFont(Font.Normal)
    color: Theme.foregroundSecondary
    linkColor: Theme.foregroundSecondary
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignLeft
    onLinkActivated: (link) => {
        legalPage.address = link
        legalPage.open()
    }
    // The sentence, not its markup.
    Accessible.role: Accessible.StaticText
    Accessible.name: TermsFooterText.plainText()

    HoverHandler {
        cursorShape: parent.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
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
