import QtQuick
import Tessaline.UI

// The history screen: the list column (history, search results, the
// settings item) beside the detail column (the selected link's address, the
// Edit item and the detail pane), with the edit sheet and, above it, the
// create sheet laid over both. In a narrow window (below `compactWidth`)
// only one column shows: the list, where the keys move the selection as
// beside the detail, until a link is opened (a tap, Return or Space on its
// row, or the window asked for it), then its detail, with a Back item that
// shows the list again on the same row. The detail gives way to the list
// when its link is no longer the selection (deleted, or a search moved it).
//
// Interface for the window that hosts it (the window owns the toolbar with
// the search field, the tag-filter menu, the link commands and the new-link
// button):
//
//   containerModel  required; the window's HistoryContainerModel. The
//                   new-link button (Ctrl+N, bound by the window) calls
//                   showCreateSheet(); the edit command sends the selection
//                   with editSelectedLink(listModel). `isSearchEnabled` is
//                   false while a sheet shows: disable the search field then.
//                   signUpRequested (or the sign-up subject given in C++)
//                   asks for the sign-in window.
//   listModel       required; the window's HistoryViewModel. The search field
//                   writes listModel.searchQuery at every change and shows
//                   it back (bind its text to it, so that clearing the query
//                   clears the field); Escape in the field may call
//                   listModel.clearSearch(). The tag menu lists
//                   listModel.allTags ({name, isFiltered}) and calls
//                   listModel.toggleFilterTag(index). Call
//                   listModel.onAppear() each time the window is about to
//                   show. Copy, open and delete act on listModel.selectedLink
//                   (C++: HistoryViewModel::selectedLink()). A link made in
//                   the create sheet is selected through it.
//   searchFocusRequested()  Ctrl+F while no sheet shows: focus the search
//                   field. The window must not bind Ctrl+F itself.
//   isPresentingSettings  set to true by the settings item, which also asks
//                   containerModel for the settings (settingsRequested); the
//                   history window opens them on that.
//   overlay         optional component laid over the list column, centred.
//   detailPane      optional component for the detail column below its bar;
//                   it follows listModel's selection (selectedLink,
//                   selectedLinkAssigned). Empty until then.
//   editSheet       optional component for the edit sheet's panel (380
//                   wide); it edits containerModel.editingLink and calls
//                   containerModel.closeEditSheet() when saved. A plain
//                   placeholder until then.
//   focusList()     gives the list's rows the keyboard focus (showing the
//                   list where a narrow window shows a detail).
//   openSelection() shows the selected link's detail where one column
//                   shows, with the keys in it.
//   showList()      shows the list again where a narrow window shows a
//                   detail, its rows with the keys.
//   keysWithoutRows optional control of the host's that holds the keys
//                   while the list shows no rows.
//   appear()        runs the opening step (reload the history, then select
//                   the newest link when nothing is selected and both columns
//                   show); showing the window calls it already.
//
// Keys: Up, Down, Page Up, Page Down, Home and End move the selection in the
// list while it has the focus (a stop of Tab), Return and Space open it in
// a narrow window; Escape goes back from a narrow window's detail to the
// list, or else ends a search (outside the sheets, which it closes
// instead); Ctrl+F asks for the search field.
FocusScope {
    id: view

    enum Column { Sidebar, Detail }

    required property HistoryContainerModel containerModel
    required property HistoryViewModel listModel
    property bool isPresentingSettings: false
    property Component overlay: null
    property Component detailPane: null
    property Component editSheet: null
    property Item keysWithoutRows: null
    property real compactWidth: 600

    readonly property bool compact: width < compactWidth
    // The column a narrow window shows.
    property int compactColumn: HistoryContainerView.Sidebar
    // The short address of the link whose detail it shows.
    property string openedLink
    readonly property bool sheetShown: containerModel.isShowingCreateLinkSheet || containerModel.isEditingLink

    // The list column's width beside the detail, within its bounds.
    property real listWidth: 350
    readonly property real minimumListWidth: 250
    readonly property real maximumListWidth: 500
    readonly property real shownListWidth: Math.max(minimumListWidth, Math.min(maximumListWidth, listWidth,
                                                                               width - minimumListWidth))

    signal searchFocusRequested()

    implicitWidth: 1030
    implicitHeight: 745
    focus: true

    function focusList() {
        compactColumn = HistoryContainerView.Sidebar
        listView.focusList()
    }

    function openSelection() {
        if (!listModel.hasSelection)
            return
        openedLink = listModel.selectedShortURL
        compactColumn = HistoryContainerView.Detail
        if (narrow()) {
            detailFocus.tries = 0
            detailFocus.restart()
        }
    }

    function showList() {
        if (compactColumn === HistoryContainerView.Sidebar)
            return
        compactColumn = HistoryContainerView.Sidebar
        if (narrow())
            listView.focusList()
    }

    // Before the first layout the window's own width tells.
    function narrow(): bool {
        return (view.width > 0 ? view.width : (view.hostWindow ? view.hostWindow.width : 0)) < view.compactWidth
    }

    function appear() {
        // Both columns show: the newest link fills the detail pane. A narrow
        // window keeps showing the list until the user picks a link.
        // The first showing comes before the window has laid out its
        // content: the window's own width tells then.
        view.listModel.startOpening(!view.narrow())
    }

    // Untyped on purpose: typed access to the attached window crashes Qt 6.4's
    // compiled bindings.
    property var hostWindow: Window.window
    onHostWindowChanged: if (hostWindow && hostWindow.visible) appear()
    Connections {
        target: view.hostWindow
        function onVisibleChanged() {
            if (view.hostWindow.visible)
                view.appear()
        }
    }

    Connections {
        target: view.listModel
        function onSelectedLinkChanged() {
            // The link shown went (deleted) or the selection moved off it
            // (a search's results, a new link): the list shows where it is.
            // An edit of the same link keeps its address.
            if (view.listModel.selectedShortURL !== view.openedLink)
                view.compactColumn = HistoryContainerView.Sidebar
        }
    }
    // In a narrow window the column that shows takes the keys from the one
    // that hid (the rows when the list comes back).
    FocusFallback {
        scope: !view.compact ? null
             : view.compactColumn === HistoryContainerView.Sidebar ? listColumn : detailColumn
        preferred: view.compact && view.compactColumn === HistoryContainerView.Sidebar ? listView : null
    }
    onSheetShownChanged: {
        if (sheetShown)
            return
        if (compact && compactColumn === HistoryContainerView.Detail)
            focusDetail()
        else
            focusList()
    }

    // The keys go into the detail opened, once its pane shows the link
    // (the pane learns it on a later turn): to its first control, else to
    // the column's (Back).
    function focusDetail() {
        const pane = detailPaneLoader.item as Item
        if (!(pane && TabOrder.focusFirst(pane)))
            TabOrder.focusFirst(detailColumn)
    }
    Timer {
        id: detailFocus
        property int tries: 0
        interval: 10
        repeat: true
        onTriggered: {
            const shown = view.compact && view.compactColumn === HistoryContainerView.Detail
            const pane = detailPaneLoader.item as LinkDetailViewContainer
            const ready = !pane || pane.hasLink
            if (shown && !ready && ++tries < 50)
                return
            stop()
            if (shown)
                view.focusDetail()
        }
    }

    Shortcut {
        sequences: ["Ctrl+F"]
        enabled: view.visible && view.containerModel.isSearchEnabled
        onActivated: view.searchFocusRequested()
    }

    Keys.onEscapePressed: (event) => {
        event.accepted = !view.sheetShown && (view.compact && view.compactColumn === HistoryContainerView.Detail
                                              || view.listModel.isSearching)
        if (!event.accepted)
            return
        if (view.compact && view.compactColumn === HistoryContainerView.Detail)
            view.showList()
        else
            view.listModel.clearSearch()
    }

    // A column's bar: an optional leading item, the title, trailing items.
    component ColumnBar: Item {
        id: bar
        property string title
        property alias leading: leadingRow.data
        default property alias trailing: trailingRow.data
        // The items keep their focus rings inside the bar, which starts at
        // the window's edge; they take taps beyond their frames.
        readonly property real ringRoom: Theme.focusRingOffset + Theme.focusRingThickness
        // The leading items that show: a Row hidden with its column keeps the
        // width it had when one of them hid meanwhile.
        readonly property real leadingWidth: {
            let width = 0
            for (let i = 0; i < leadingRow.children.length; ++i)
                if (leadingRow.children[i].visible) width += leadingRow.children[i].width
            return width
        }

        height: 44

        Row {
            id: leadingRow
            x: Theme.paddingSmall
            y: bar.ringRoom
            height: parent.height - 2 * bar.ringRoom
        }
        Text {
            objectName: "columnTitle"
            // Clear of the leading item's focus ring.
            x: bar.leadingWidth > 0 ? leadingRow.x + bar.leadingWidth + Theme.paddingSmall : Theme.paddingNormal
            width: trailingRow.x - x - 8
            anchors.verticalCenter: parent.verticalCenter
            text: bar.title
            textFormat: Text.PlainText
            font: Theme.defaultFont(Font.DemiBold)
            color: Theme.foregroundPrimary
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Row {
            id: trailingRow
            anchors.right: parent.right
            anchors.rightMargin: Theme.paddingSmall
            y: bar.ringRoom
            height: parent.height - 2 * bar.ringRoom
            spacing: 4
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.separatorPrimary
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.backgroundPrimary
    }

    // Both columns; they take no input while a sheet lies over them.
    Item {
        id: columns
        anchors.fill: parent
        enabled: !view.sheetShown

        Item {
            id: listColumn
            objectName: "listColumn"
            width: view.compact ? parent.width : view.shownListWidth
            height: parent.height
            visible: !view.compact || view.compactColumn === HistoryContainerView.Sidebar

            ColumnBar {
                id: listBar
                objectName: "listBar"
                width: parent.width
                title: Strings.localized("history.title")

                TappableToolbarItem {
                    objectName: "settingsItem"
                    height: parent.height
                    iconName: "emblem-system-symbolic"
                    iconSize: 14
                    Accessible.name: Strings.localized("history.settings.accessibility-label")
                    onClicked: view.containerModel.openSettings()
                }
            }
            Connections {
                target: view.containerModel
                function onSettingsRequested() { view.isPresentingSettings = true }
            }

            HistoryListView {
                id: listView
                objectName: "historyList"
                y: listBar.height
                width: parent.width
                height: parent.height - y
                focus: true
                model: view.listModel
                isCollapsed: view.compact
                banner: listBanner.isBannerVisible ? normalBanner : null
                keysWithoutRows: view.keysWithoutRows
                onOpenRequested: view.openSelection()
            }
            // The what's-new banner above the rows.
            ChangelogBannerModel {
                id: listBanner
                objectName: "changelogBannerModel"
                navigation: AppServices.navigation
            }
            Component {
                id: normalBanner
                Item {
                    width: listView.width
                    implicitHeight: bannerView.implicitHeight + Theme.paddingSmall
                    ChangelogBanner {
                        id: bannerView
                        objectName: "changelogBanner"
                        x: listView.inset
                        width: parent.width - 2 * listView.inset
                        appearance: ChangelogBanner.Normal
                        model: listBanner
                    }
                }
            }
            Loader {
                objectName: "listOverlay"
                anchors.centerIn: listView
                active: view.overlay !== null
                sourceComponent: view.overlay
            }
        }

        // The divider; dragging it sets the list's width within its bounds.
        Rectangle {
            id: divider
            objectName: "columnDivider"
            x: listColumn.width
            width: 1
            height: parent.height
            visible: !view.compact
            color: Theme.separatorPrimary

            MouseArea {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 7
                height: parent.height
                cursorShape: Qt.SplitHCursor
                Accessible.role: Accessible.Separator
                Accessible.name: Strings.localized("history.column-divider.accessibility-label")
                onPositionChanged: (mouse) => {
                    if (pressed)
                        view.listWidth = Math.max(view.minimumListWidth, Math.min(view.maximumListWidth,
                                                                                  mapToItem(columns, mouse.x, 0).x))
                }
            }
        }

        Item {
            id: detailColumn
            objectName: "detailColumn"
            x: view.compact ? 0 : listColumn.width + 1
            width: parent.width - x
            height: parent.height
            visible: !view.compact || view.compactColumn === HistoryContainerView.Detail

            ColumnBar {
                id: detailBar
                objectName: "detailBar"
                width: parent.width
                title: view.listModel.selectedShortURL

                leading: TappableToolbarItem {
                    objectName: "backItem"
                    visible: view.compact
                    height: parent.height
                    placement: TappableToolbarItem.Leading
                    iconName: "go-previous-symbolic"
                    iconSize: 14
                    Accessible.name: Strings.localized("button.back")
                    onClicked: view.showList()
                }

                TappableToolbarItem {
                    objectName: "editItem"
                    height: parent.height
                    text: Strings.localized("button.edit")
                    disabled: !view.listModel.canEditSelection
                    Accessible.name: text
                    onClicked: view.containerModel.editSelectedLink(view.listModel)
                }
            }

            Loader {
                id: detailPaneLoader
                objectName: "detailPane"
                y: detailBar.height
                width: parent.width
                height: parent.height - y
                active: view.detailPane !== null
                sourceComponent: view.detailPane
            }
        }
    }

    Sheet {
        id: editModal
        objectName: "editSheet"
        appearance: Sheet.Floating
        item: view.containerModel.isEditingLink ? view.containerModel.editingLink : null
        title: Strings.localized("button.edit")
        content: view.editSheet !== null ? view.editSheet : editPlaceholder
        onDismissRequested: view.containerModel.closeEditSheet()
    }

    // Above the edit sheet, whichever opened first.
    Sheet {
        id: createModal
        objectName: "createSheet"
        appearance: Sheet.Floating
        z: 1
        item: view.containerModel.isShowingCreateLinkSheet ? 1 : null
        title: Strings.localized("create-link.title")
        content: createForm
        onDismissRequested: view.containerModel.hideCreateSheet()
    }

    // A new form, and model, each time the sheet opens.
    Component {
        id: createForm
        CreateLinkForm {
            objectName: "createLinkForm"
            focus: true
            model: CreateLinkModel {}
        }
    }
    Connections {
        target: (createModal.loadedContent as CreateLinkForm)?.model ?? null
        // The new link is selected, or said to be hidden by the search.
        function onCreated(link: var) { view.listModel.selectCreatedLink(link) }
        function onSucceeded(shortURL: url) { view.containerModel.sendCreateLinkSuccess(shortURL) }
        function onSignUpRequested() { view.containerModel.requestSignUp() }
    }

    // Until the link-editing form takes its place; Escape or a click beside
    // it closes the sheet.
    Component {
        id: editPlaceholder
        Text {
            objectName: "editPlaceholder"
            text: Strings.localized("button.edit")
            textFormat: Text.PlainText
            font: Theme.titleFont(Font.DemiBold)
            color: Theme.foregroundPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
}
