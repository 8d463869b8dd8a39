import QtQuick
import Tessaline.UI

// The integrations pane: the connected services' list with its add button,
// picker and configuration sheets.
SettingsListPane {
    id: pane
    objectName: "integrationsPane"
    property IntegrationsListViewModel model: IntegrationsListViewModel {}
    list: Component {
        IntegrationListView { model: pane.model; margins: 0 }
    }
}
