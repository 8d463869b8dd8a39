import QtQuick
import Tessaline.UI

// A recent link's menu (see LinkRow), made at its first opening.
AppMenu {
    id: menu

    required property LinkRow row

    objectName: "linkRowMenu"

    AppMenuItem {
        text: Strings.localized("link-view-analytics")
        onChosen: menu.row.viewModel.openAnalytics(menu.row.index)
    }
    AppMenuItem {
        text: menu.row.viewModel.openInBrowserTitle
        onChosen: menu.row.viewModel.openInBrowser(menu.row.index)
    }
    AppMenu {
        title: Strings.localized("link-share")

        AppMenuItem {
            text: Strings.localized("link-share.email")
            onChosen: menu.row.viewModel.shareByEmail(menu.row.index)
        }
    }
}
