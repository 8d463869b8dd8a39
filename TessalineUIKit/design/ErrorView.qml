import QtQuick
import Tessaline.UI

// The inline error line of a form: an icon and the error's description,
// wrapping over as many lines as it needs.
Item {
    id: view

    // Anything with an `errorDescription` (an anyLocalizedError, a state), or a text.
    property var error: null

    readonly property string description: error === null || error === undefined ? ""
                                         : typeof error === "string" ? error : (error.errorDescription ?? "")

    implicitWidth: icon.width + 6 + label.implicitWidth
    implicitHeight: Math.max(icon.height, label.implicitHeight)

    Icon {
        id: icon
        name: "weather-showers-symbolic"
        size: Theme.smallSize + 2
        color: Theme.foregroundError
        y: (label.lineCount > 1 ? 0 : (view.implicitHeight - height) / 2)
    }
    Text {
        id: label
        x: icon.width + 6
        width: Math.max(0, view.width - x)
        text: view.description
        textFormat: Text.PlainText
        font: Theme.smallFont(Font.Normal)
        color: Theme.foregroundError
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
    }
}
