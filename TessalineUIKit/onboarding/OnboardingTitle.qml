import QtQuick
import Tessaline.UI

// The onboarding and changelog pages' title: large, centred, wrapping onto
// more lines when its width is bounded.
Text {
    textFormat: Text.PlainText
    font: Theme.headingFont(Font.Medium)
    color: Theme.foregroundPrimary
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.Wrap
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
