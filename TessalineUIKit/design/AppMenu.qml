import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Templates as T
import Tessaline.UI

// The one menu: AppMenuItem entries (and Controls.MenuSeparator) in the
// window's colours. It opens with an entry highlighted, the current one
// where an entry is marked `current`, otherwise the first that shows; the
// arrows move from there through the entries that show (a hidden entry is
// skipped, and takes no room), Home and End go to the first and the last of
// them; the highlighted entry is filled with the accent. Return or Space
// chooses, Escape closes.
// Another AppMenu among the entries is a submenu. Closed, it gives the focus back to the control that opened it,
// never the next one in line, and only then does the chosen entry's
// `chosen()` run, so a dialog it opens returns the focus there too.
//   AppMenu { id: menu; AppMenuItem { text: ...; onChosen: ... } }
//   ... menu.popup(opener, x, y)  or  menu.open()
Controls.Menu {
    id: menu

    // Set while closing: the entry whose choice runs once the focus is back.
    property AppMenuItem chosenItem: null
    // The entries are choices, one of them `current`: every label leaves the
    // check mark its room, so that the labels line up.
    property bool marksCurrent: false

    focus: true
    padding: Theme.menuPadding
    // The entry of a submenu, in the menu's own look.
    delegate: AppMenuItem {}
    onAboutToShow: chosenItem = null
    onOpened: highlightStart()

    // An entry the arrows stop at: shown and enabled, not a separator.
    function choosable(index: int): bool {
        const entry = itemAt(index) as T.MenuItem
        return entry !== null && entry.enabled && entry.visible
    }
    function highlightStart() {
        let first = -1
        for (let i = 0; i < count; ++i) {
            if (!choosable(i))
                continue
            const marked = itemAt(i) as AppMenuItem
            if (marked && marked.current) {
                currentIndex = i
                return
            }
            if (first < 0)
                first = i
        }
        if (first >= 0)
            currentIndex = first
    }
    function highlightFirst() {
        for (let i = 0; i < count; ++i) {
            if (choosable(i)) {
                currentIndex = i
                return
            }
        }
    }
    function highlightLast() {
        for (let i = count - 1; i >= 0; --i) {
            if (choosable(i)) {
                currentIndex = i
                return
            }
        }
    }
    background: Rectangle {
        implicitWidth: Theme.menuWidth
        radius: Theme.menuRadius
        color: Theme.modalBackground
        border.color: Theme.modalBorder

        // In the background, not among the entries: what a menu holds is
        // its entries.
        FocusReturn {
            popup: menu
            onReturned: {
                const item = menu.chosenItem
                menu.chosenItem = null
                if (item)
                    item.chosen()
            }
        }
    }
}
