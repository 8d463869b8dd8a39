import QtQuick
import Tessaline.UI

// The custom-domains pane: the domains' list, still to come.
SettingsListPane {
    id: pane
    objectName: "customDomainsPane"
}
