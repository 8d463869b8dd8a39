import QtQuick

// Builds its content from the `content` component and shows it unchanged.
Loader {
    id: container

    property alias content: container.sourceComponent
}
