import QtQuick
import Tessaline.UI

// The integrations pane: the connected services' list with its add button,
// picker and configuration sheets, which the app sets into `integrationList`.
SettingsListPane {
    id: pane
    objectName: "integrationsPane"
    property alias integrationList: pane.list
}
