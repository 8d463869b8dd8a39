import QtQuick
import Tessaline.UI

// The title of a day in the history list ("May 1, 2024"): full width,
// leading-aligned, 6 above it.
Item {
    id: header

    required property string title

    implicitWidth: label.implicitWidth
    implicitHeight: Theme.paddingExtraSmall + label.implicitHeight

    Accessible.role: Accessible.Heading
    Accessible.name: title

    Text {
        id: label
        y: Theme.paddingExtraSmall
        width: header.width
        text: header.title
        textFormat: Text.PlainText
        font: Theme.defaultFont(Font.DemiBold)
        color: Theme.foregroundPrimary
        elide: Text.ElideRight
    }
}
