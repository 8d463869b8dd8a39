import QtQuick
import Tessaline.UI

// The wrapper of a sheet's content; it states how the sheet is dismissed
// (`cta`) and carries the presenting screen's flag. Neither changes what is
// drawn: the content shows unchanged.
Item {
    id: sheet

    enum CTA { Cancel, Close }

    property bool isPresented: false
    property int cta: CancellableSheet.Cancel
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
    }
}
