import QtQuick
import Tessaline.UI

// The line under an onboarding title. The size class changes nothing in the
// desktop layout.
Text {
    property int sizeClass: SizeClass.None

    textFormat: Text.PlainText
    font: Theme.defaultFont(Font.Normal)
    color: Theme.foregroundSecondary
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.Wrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
