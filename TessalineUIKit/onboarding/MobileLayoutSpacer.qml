import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// In the phone layout a spacer that takes the free height; in the desktop
// layout it is nothing at all (no size, and no spacing around it).
Item {
    property int idiom: Theme.idiom

    visible: idiom === Idiom.Mobile
    implicitWidth: 0
    implicitHeight: 0
    Layout.fillHeight: visible
}
