import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// Gives its content the onboarding pages' fixed width (270, or 330 when
// Large) and its own height, centred where it is placed. `padding` and the
// size class change nothing in the desktop layout.
Item {
    id: root

    enum Size { Default, Large }

    property int size: OnboardingContent.Default
    property real padding: 0
    property int sizeClass: SizeClass.None
    default property alias content: column.data

    readonly property real contentWidth: size === OnboardingContent.Large ? 330 : 270

    implicitWidth: contentWidth
    implicitHeight: column.implicitHeight
    Layout.alignment: Qt.AlignHCenter
    Layout.preferredWidth: contentWidth
    Layout.maximumWidth: contentWidth

    // The children share the width, one under the other.
    ColumnLayout {
        id: column
        width: root.contentWidth
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 0
    }
}
