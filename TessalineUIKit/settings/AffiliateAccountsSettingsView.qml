import QtQuick
import Tessaline.UI

// The affiliate-accounts pane: the accounts' list with its add button and
// configuration sheet, which the app sets into `affiliateList`.
SettingsListPane {
    id: pane
    objectName: "affiliatePane"
    property alias affiliateList: pane.list
}
