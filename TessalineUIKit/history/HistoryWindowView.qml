import QtQuick
import Tessaline.UI

// The history window's content: a toolbar (search field with its tag-filter
// menu; open, edit, copy, QR code and delete for the selected link; new link)
// above the history screen, whose edit sheet holds the edit-link form. The
// link commands act on the list's selection and are enabled only where they
// can act on it; delete asks first. While a sheet shows, the toolbar is
// disabled (and dimmed) with the columns under it.
FocusScope {
    id: view

    required property HistoryContainerModel containerModel
    required property HistoryViewModel listModel
    required property HistoryActions actions

    // The search field gives the focus back to the list, also after a
    // control beside it had the focus last.
    function leaveSearch() {
        screen.focusList()
    }
    // The window was asked for a link (selected already), or for the list.
    function showSelection() {
        screen.openSelection()
    }
    function showList() {
        screen.showList()
    }

    // Text buttons of the toolbar, in the buttons' shared secondary look:
    // focusable by Tab, pressed by Return.
    component ToolbarButton: StatefulButton {
        id: button
        appearance: StatefulButton.Secondary
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: text
        Keys.onReturnPressed: button.clicked()
        Keys.onEnterPressed: button.clicked()
    }

    Rectangle {
        id: toolbar
        objectName: "toolbar"

        readonly property real rowHeight: 52
        readonly property real minimumSearchWidth: 120
        // Too narrow for one row (a window fitted to a small or scaled
        // screen): the link commands move to a second row.
        readonly property bool stacked: width < minimumSearchWidth + tagFilterButton.width + trailingTools.width
                                        + 2 * leadingTools.spacing + 3 * Theme.paddingSmall

        width: parent.width
        height: stacked ? 2 * rowHeight : rowHeight
        color: Theme.backgroundPrimary
        // Out of reach under a sheet, as the columns are: dimmed as they are.
        enabled: view.containerModel.isSearchEnabled

        Row {
            id: leadingTools
            x: Theme.paddingSmall
            y: (toolbar.rowHeight - height) / 2
            spacing: 6

            StyledTextField {
                id: searchField
                objectName: "searchField"
                // Narrower when the window is: the link commands keep their
                // room at the smallest width.
                width: Math.max(toolbar.minimumSearchWidth,
                                Math.min(260, toolbar.width - (toolbar.stacked ? 0 : trailingTools.width)
                                              - tagFilterButton.width - leadingTools.spacing - 3 * Theme.paddingSmall))
                anchors.verticalCenter: parent.verticalCenter
                enabled: view.containerModel.isSearchEnabled
                opacity: enabled ? 1 : 0.5
                placeholder: Strings.localized("history.search.placeholder")
                accessories: StyledTextField.Clear
                input.activeFocusOnTab: true
                // Clearing the query (each opening) clears the field too.
                text: view.listModel.searchQuery
                onTextEdited: (text) => view.listModel.searchQuery = text
                leadingView: Icon {
                    name: "system-search-symbolic"
                    size: 12
                    color: Theme.foregroundSecondary
                }
                // The query applies while typing: Return, Enter and Escape
                // only leave the field, keeping its text.
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Escape) {
                        event.accepted = true
                        view.leaveSearch()
                    }
                }
                Connections {
                    target: searchField.input
                    function onAccepted() { view.leaveSearch() }
                }
            }

            ToolbarButton {
                id: tagFilterButton
                objectName: "tagFilterButton"
                anchors.verticalCenter: parent.verticalCenter
                isDefault: view.containerModel.isSearchEnabled
                text: view.listModel.filterTagNames.length > 0
                      ? Strings.localized("history.tag-filter.label") + " (" + view.listModel.filterTagNames.length + ")"
                      : Strings.localized("history.tag-filter.label")
                Accessible.name: Strings.localized("history.tag-filter.label")
                onClicked: tagMenu.open()

                AppMenu {
                    id: tagMenu
                    objectName: "tagMenu"
                    y: tagFilterButton.height

                    // Rebuilt with the current checks whenever the tags change.
                    Instantiator {
                        model: view.listModel.allTags
                        delegate: AppMenuItem {
                            required property var modelData
                            required property int index
                            objectName: "tagMenuItem"
                            text: modelData.name
                            checkable: true
                            checked: modelData.isFiltered
                            // By position in the tags: equal hashes cannot
                            // mix two tags up.
                            onChosen: view.listModel.toggleFilterTag(index)
                        }
                        onObjectAdded: (index, item) => tagMenu.insertItem(index, item)
                        onObjectRemoved: (index, item) => tagMenu.removeItem(item)
                    }
                    AppMenuItem {
                        shown: view.listModel.allTags.length === 0
                        enabled: false
                        text: Strings.localized("history.tag-filter.empty")
                    }
                }
            }
        }

        Row {
            id: trailingTools
            anchors.right: parent.right
            anchors.rightMargin: Theme.paddingSmall
            y: (toolbar.stacked ? toolbar.rowHeight : 0) + (toolbar.rowHeight - height) / 2
            spacing: 6

            ToolbarButton {
                id: openButton
                objectName: "openButton"
                text: view.actions.openInBrowserTitle
                isDefault: view.listModel.hasSelection
                onClicked: view.actions.openLink()
            }
            ToolbarButton {
                id: editButton
                objectName: "editButton"
                text: Strings.localized("link-edit")
                isDefault: view.listModel.canEditSelection && !view.containerModel.isEditingLink
                onClicked: view.containerModel.editSelectedLink(view.listModel)
            }
            ToolbarButton {
                id: copyButton
                objectName: "copyButton"
                text: Strings.localized("button.copy")
                isDefault: view.listModel.hasSelection
                onClicked: view.actions.copyLink()

                // A check mark stands in for the text for a second after a copy.
                Item {
                    width: copyText.implicitWidth
                    height: copyText.implicitHeight
                    Text {
                        id: copyText
                        anchors.centerIn: parent
                        text: copyButton.text
                        textFormat: Text.PlainText
                        font: copyButton.font
                        color: copyButton.foregroundColor
                        opacity: view.actions.showCopyConfirmation ? 0 : 1
                        Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.Linear } }
                    }
                    Icon {
                        objectName: "copyCheckmark"
                        anchors.centerIn: parent
                        name: "object-select-symbolic"
                        size: 14
                        color: copyButton.foregroundColor
                        opacity: view.actions.showCopyConfirmation ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 100; easing.type: Easing.Linear } }
                    }
                }
            }
            ToolbarButton {
                id: qrCodeButton
                objectName: "qrCodeButton"
                text: Strings.localized("qr-codes.title")
                isDefault: view.listModel.hasSelection
                onClicked: {
                    qrCode.show(view.listModel.selectedLink)
                    view.actions.selectionActions.recordQRCodeShown()
                }
            }
            ToolbarButton {
                id: deleteButton
                objectName: "deleteButton"
                text: Strings.localized("button.delete")
                isDefault: view.actions.canDeleteSelection
                onClicked: deleteConfirmation.open()
            }
            ToolbarButton {
                id: newLinkButton
                objectName: "newLinkButton"
                appearance: StatefulButton.Primary
                text: Strings.localized("create-link.cta")
                onClicked: view.containerModel.showCreateSheet()
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.separatorPrimary
        }
    }

    HistoryContainerView {
        id: screen
        objectName: "historyScreen"
        y: toolbar.height
        width: parent.width
        height: parent.height - y
        focus: true
        containerModel: view.containerModel
        listModel: view.listModel
        editSheet: editForm
        // With no rows to show, the keys wait on the first thing to do.
        keysWithoutRows: newLinkButton
        onSearchFocusRequested: searchField.requestFocus()
        // The selected link's detail.
        detailPane: Component {
            LinkDetailViewContainer {
                objectName: "linkDetail"
                model: LinkDetailViewModel {
                    selection: view.listModel
                }
                // Nothing selected among rows, as after a deletion.
                placeholder: view.listModel.links.count > 0 ? Strings.localized("history.no-selection") : ""
                onSignUpRequested: view.containerModel.requestSignUp()
                // Copy, open, share, QR code and delete, at the trailing
                // edge; the window's own Ctrl+C copies already. Deletion
                // shares the toolbar's, so a link is deleted once.
                actionsView: Component {
                    Item {
                        property LinkDetailViewModel model
                        property var link
                        implicitHeight: linkActions.implicitHeight
                        LinkActionsView {
                            id: linkActions
                            objectName: "linkActions"
                            anchors.right: parent.right
                            link: parent.link
                            model: view.actions.selectionActions
                            copyShortcutEnabled: false
                        }
                    }
                }
            }
        }
    }

    // A new form, and model, for each link edited; a saved edit closes it.
    Component {
        id: editForm
        EditLinkForm {
            objectName: "editLinkForm"
            focus: true
            model: EditLinkModel {
                link: view.containerModel.editingLink
                onSucceeded: view.containerModel.closeEditSheet()
            }
        }
    }

    QRCodePopup {
        id: qrCode
        objectName: "qrCodePopup"
    }

    // The link commands' keys, outside the search field (where Ctrl+C
    // copies its text) and while no sheet shows.
    readonly property bool commandKeysEnabled: view.containerModel.isSearchEnabled && !searchField.input.activeFocus
                                               && !qrCode.visible
    Shortcut {
        sequence: "Ctrl+N"
        onActivated: newLinkButton.clicked()
    }
    Shortcut {
        sequence: "Ctrl+O"
        enabled: view.commandKeysEnabled && openButton.enabled
        onActivated: openButton.clicked()
    }
    Shortcut {
        sequence: "Ctrl+E"
        enabled: view.commandKeysEnabled && editButton.enabled
        onActivated: editButton.clicked()
    }
    Shortcut {
        sequences: [StandardKey.Copy]
        enabled: view.commandKeysEnabled && copyButton.enabled
        onActivated: copyButton.clicked()
    }
    Shortcut {
        sequence: "Ctrl+I"
        enabled: view.commandKeysEnabled && qrCodeButton.enabled
        onActivated: qrCodeButton.clicked()
    }
    Shortcut {
        sequences: ["Ctrl+Backspace", StandardKey.Delete]
        enabled: view.commandKeysEnabled && deleteButton.enabled
        onActivated: deleteButton.clicked()
    }

    DeleteLinkConfirmation {
        id: deleteConfirmation
        objectName: "deleteConfirmation"
        onConfirmed: view.actions.deleteLink()
    }

    // A deleted link leaves the controls that acted on it with nothing to
    // do: the keys go back to the list.
    Connections {
        target: view.actions.selectionActions
        function onDeleted() { screen.focusList() }
    }

    ErrorAlert {
        error: view.actions.selectionActions.error
        onDismissed: view.actions.selectionActions.error = null
    }
}
