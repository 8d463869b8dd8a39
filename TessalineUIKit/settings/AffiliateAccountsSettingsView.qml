import QtQuick
import Tessaline.UI

// The affiliate-accounts pane: the accounts' list with its add button and
// configuration sheet.
SettingsListPane {
    id: pane
    objectName: "affiliatePane"
    property AffiliateAccountsListViewModel model: AffiliateAccountsListViewModel {}
    list: Component {
        AffiliateAccountListView { model: pane.model; margins: 0 }
    }
}
