import QtQuick
import Tessaline.UI

// One connected service of the integrations list: its logo (a question mark
// for a service this version does not know), its name over its account, and
// a menu with Edit (where the service allows it) and Delete.
//
// For hosts (the list's delegate):
//   entry   required; the row's entry of IntegrationsListViewModel's
//           configurations (id, name, account, logo, knownIntegration,
//           editable).
//   editRequested(), deleteRequested()   the menu's choices, made once the
//           menu has closed and the focus is back on its button.
ListRow {
    id: row

    required property var entry
    signal editRequested()
    signal deleteRequested()

    logo: entry.logo
    logoTinted: !entry.knownIntegration
    title: entry.name
    subtitle: entry.account
    menuName: Strings.localized("menu.more") + " " + entry.name

    AppMenuItem {
        objectName: "editItem"
        shown: row.entry.editable
        text: Strings.localized("button.edit")
        onChosen: row.editRequested()
    }
    AppMenuItem {
        objectName: "deleteItem"
        text: Strings.localized("button.delete")
        destructive: true
        onChosen: row.deleteRequested()
    }
}
