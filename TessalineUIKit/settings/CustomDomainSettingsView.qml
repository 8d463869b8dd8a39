import QtQuick
import Tessaline.UI

// The custom-domains pane: the domains' list, which the app sets into
// `domainList`.
SettingsListPane {
    id: pane
    objectName: "customDomainsPane"
    property alias domainList: pane.list
}
