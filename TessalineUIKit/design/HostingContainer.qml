import QtQuick
import Tessaline.UI

// Builds its content from the `content` component and shows it unchanged.
Loader {
    id: container

    property alias content: container.sourceComponent
}
