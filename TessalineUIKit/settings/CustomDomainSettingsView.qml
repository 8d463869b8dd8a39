import QtQuick
import Tessaline.UI

// The custom-domains pane: the user's custom domains with their status,
// errors and row menus, the add button and its sheets.
SettingsListPane {
    id: pane
    objectName: "customDomainsPane"
    property CustomDomainListViewModel model: CustomDomainListViewModel {}
    list: Component {
        CustomDomainListView { model: pane.model }
    }
}
