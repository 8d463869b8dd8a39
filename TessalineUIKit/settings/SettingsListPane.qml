import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// A pane holding one list screen in a 450-point group box (integrations,
// affiliate accounts, custom domains). `list` is that screen; without one
// the box stays empty.
SettingsPane {
    id: view

    property Component list: null

    SettingsGroup {
        Loader {
            objectName: "listLoader"
            Layout.fillWidth: true
            sourceComponent: view.list
        }
    }
}
