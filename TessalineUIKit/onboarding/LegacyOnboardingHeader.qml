import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// The head of an introduction page for a user of the previous generation:
// a small accent line, the heading (one or two lines, the second
// shimmering) and an optional subheading; aligned to the leading edge on a
// compact phone screen and centred otherwise, headings left-aligned within
// their own lines.
ColumnLayout {
    id: header
    objectName: "legacyHeader"

    property string eyebrow
    property string heading
    property string secondHeading
    property string subheading
    property int sizeClass: SizeClass.None
    // The subheading's lines; the web-app page centres them.
    property int subheadingAlignment: textAlignment

    readonly property bool leading: sizeClass === SizeClass.Compact
    readonly property int textAlignment: leading ? Text.AlignLeft : Text.AlignHCenter

    // A heading as wide as its longest line (at most the header's width),
    // placed by the header's alignment, its lines left-aligned.
    component Heading: Item {
        id: box
        property alias text: title.text
        Layout.fillWidth: true
        implicitHeight: title.implicitHeight
        OnboardingTitle {
            id: title
            width: Math.min(implicitWidth, box.width)
            x: header.leading ? 0 : (box.width - width) / 2
            horizontalAlignment: Text.AlignLeft
        }
    }

    spacing: Theme.paddingExtraSmall

    Text {
        Layout.fillWidth: true
        Layout.bottomMargin: Theme.paddingExtraSmall
        text: header.eyebrow
        textFormat: Text.PlainText
        font: Theme.mediumFont(Font.Normal)
        color: Theme.foregroundAccent
        horizontalAlignment: header.textAlignment
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Heading {
        objectName: "legacyHeading"
        text: header.heading
    }
    Shimmer {
        Layout.fillWidth: true
        Layout.preferredHeight: second.implicitHeight
        visible: header.secondHeading.length > 0
        bandSize: 1
        Heading {
            id: second
            width: parent.width
            text: header.secondHeading
        }
    }
    Text {
        Layout.fillWidth: true
        visible: header.subheading.length > 0
        text: header.subheading
        textFormat: Text.PlainText
        font: Theme.defaultFont(Font.Normal)
        color: Theme.foregroundSecondary
        horizontalAlignment: header.subheadingAlignment
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
