pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Templates as T
import Tessaline.UI

// The history list column: the rows of the model's content state (day
// headers over the whole history, none over search results), a spinner
// while a search runs, the empty or no-results placeholder, or the error's
// text. A tap selects a row and opens it (openRequested). The rows are a
// stop of the keyboard: while they have the focus, Up and Down move the
// selection by a row, Page Up and Page Down by what the list shows, Home and
// End to its ends, and Return or Space open the selected row as a tap does;
// the focus ring shows around the selected row, or inside the list's edge
// while no row is selected. A link just made that the search hides is said
// to be hidden above the rows, with a button that ends the search and
// selects it (as Escape does).
//
// For hosts:
//   model        required; the window's HistoryViewModel.
//   isCollapsed  the list stands alone (compact width): every row is a card
//                with a chevron.
//   banner       optional component drawn above the rows in the content
//                state only (the what's-new banner), as wide as the list;
//                it insets itself.
//   focusList()  gives the rows the keyboard focus.
//   openRequested()  the selected row was tapped or Return or Space pressed
//                on it.
//   keysWithoutRows  optional control that holds the keys while no rows
//                show (no links yet, loading, an error): the hidden list
//                hands them on, and takes them back when its rows show.
FocusScope {
    id: view

    function focusList() {
        list.forceActiveFocus()
    }

    property Item keysWithoutRows: null
    // The keys went to keysWithoutRows for want of rows; a sheet opened from
    // there hands them back to it on closing, and the rows take them then.
    property bool keysLent: false
    // Once the change is over: a control may take the keys meanwhile.
    Timer {
        id: keysPlacing
        interval: 0
        onTriggered: view.placeKeys()
    }
    Connections {
        target: view.keysWithoutRows
        function onActiveFocusChanged() { keysPlacing.restart() }
    }
    function placeKeys() {
        const other = view.keysWithoutRows
        if (!other)
            return
        // Only rows that are not there lend the keys: a list hidden with its
        // column (a narrow window showing a detail) keeps them for its return.
        if (view.visible && !list.visible && list.activeFocus && other.visible && other.enabled) {
            other.forceActiveFocus()
            view.keysLent = true
        } else if (view.keysLent) {
            if (other.activeFocus) {
                if (list.visible) {
                    view.keysLent = false
                    list.forceActiveFocus()
                }
            } else if (!list.activeFocus && !view.inPopup(view.Window.activeFocusItem)) {
                // The user took them elsewhere.
                view.keysLent = false
            }
        }
    }
    function inPopup(item: Item): bool {
        const overlay = T.Overlay.overlay
        for (let i = item; i; i = i.parent) {
            if (i === overlay)
                return true
        }
        return false
    }

    required property HistoryViewModel model
    property bool isCollapsed: false

    // A row was tapped, or Return or Space pressed on the selected one: the
    // host shows its detail where the list stands alone.
    signal openRequested()
    property int idiom: Theme.idiom
    property Component banner: null

    readonly property bool mobile: idiom === Idiom.Mobile
    readonly property real inset: mobile ? Theme.paddingSmall : Theme.paddingNormal
    readonly property int stateKind: model.stateKind
    // The room the hidden-link notice takes above the rows.
    readonly property real noticeSpace: hiddenNotice.visible ? hiddenNotice.y + hiddenNotice.height : 0

    implicitWidth: 350
    implicitHeight: 400

    Rectangle {
        anchors.fill: parent
        color: Theme.backgroundPrimary
    }

    Rectangle {
        id: hiddenNotice
        objectName: "newLinkHiddenNotice"
        x: view.inset
        y: Theme.paddingExtraSmall
        width: view.width - 2 * view.inset
        height: Math.max(noticeText.implicitHeight, showButton.implicitHeight) + 2 * Theme.paddingExtraSmall
        visible: view.model.isNewLinkHidden
        radius: 10
        color: Theme.backgroundSecondary

        Text {
            id: noticeText
            objectName: "newLinkHiddenText"
            x: 12
            width: showButton.x - x - Theme.paddingSmall
            anchors.verticalCenter: parent.verticalCenter
            text: Strings.localized("history.new-link-hidden")
            textFormat: Text.PlainText
            font: Theme.mediumFont(Font.Normal)
            color: Theme.foregroundPrimary
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        StatefulButton {
            id: showButton
            objectName: "showNewLinkButton"
            anchors.right: parent.right
            anchors.rightMargin: Theme.paddingExtraSmall
            anchors.verticalCenter: parent.verticalCenter
            appearance: StatefulButton.Tertiary
            activeFocusOnTab: true
            text: Strings.localized("history.new-link-hidden.show")
            Accessible.role: Accessible.Button
            Accessible.name: text
            // The button goes with the notice: the keys go to the new row.
            onClicked: {
                list.forceActiveFocus()
                view.model.clearSearch()
            }
        }
    }

    ListView {
        id: list
        objectName: "linkList"
        anchors.fill: parent
        anchors.topMargin: view.noticeSpace
        visible: view.stateKind === ViewStateKind.Content
        focus: true
        activeFocusOnTab: true
        clip: true
        model: view.model.links
        spacing: Theme.paddingSmall
        // Clear of the column's bar above and the window's edge below.
        topMargin: Theme.paddingExtraSmall
        bottomMargin: Theme.paddingSmall
        keyNavigationEnabled: false
        // No current row: the list itself, which screen readers name, holds
        // the focus, not an unnamed row.
        currentIndex: -1
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: false

        Accessible.role: Accessible.List
        Accessible.name: Strings.localized("history.title")

        // Qt leaves the keys on a hidden item, where nothing shows them.
        onVisibleChanged: keysPlacing.restart()
        onActiveFocusChanged: keysPlacing.restart()

        // The last row selected stays whole at the bottom while the rows
        // made on the way and the detail pane opening beside the list change
        // the rows' heights; until the user scrolls.
        property bool keepsEnd: false
        onMovementStarted: keepsEnd = false
        onContentHeightChanged: if (keepsEnd) showEnd()
        onHeightChanged: if (keepsEnd) showEnd()
        // The end with the bottom margin in view, where the last row's focus
        // ring reaches: positionViewAtEnd() stops at the row's own edge.
        function showEnd() {
            positionViewAtEnd()
            contentY = Math.max(contentY, originY + contentHeight + bottomMargin - height)
        }

        Keys.onUpPressed: view.model.moveSelection(-1)
        Keys.onDownPressed: view.model.moveSelection(1)
        Keys.onPressed: (event) => {
            if ((event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier)
                return
            if (event.key === Qt.Key_Home)
                view.model.selectRow(0)
            else if (event.key === Qt.Key_End)
                view.model.selectRow(list.count - 1)
            else if (event.key === Qt.Key_PageUp)
                view.model.moveSelection(-list.pageRows())
            else if (event.key === Qt.Key_PageDown)
                view.model.moveSelection(list.pageRows())
            else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)
                     && view.model.selectedRow >= 0)
                view.openRequested()
            else
                return
            event.accepted = true
        }
        // The rows a page holds: as many as the list shows now, at least one.
        function pageRows(): int {
            const top = rowAt(list.contentY)
            const bottom = rowAt(list.contentY + list.height - 1)
            return Math.max(1, (bottom < 0 ? list.count - 1 : bottom) - Math.max(0, top))
        }
        // The row at `y` of the content, or above it when `y` falls between
        // two rows; -1 where there is none (the banner, below the last row).
        function rowAt(y: real): int {
            for (let above = 0; above <= list.spacing + 1; ++above) {
                const row = list.indexAt(list.width / 2, y - above)
                if (row >= 0)
                    return row
            }
            return -1
        }

        Controls.ScrollBar.vertical: Controls.ScrollBar {
            objectName: "listScrollBar"
            policy: Controls.ScrollBar.AsNeeded
            onPressedChanged: if (pressed) list.keepsEnd = false
        }

        // The host's banner scrolls with the rows.
        header: view.banner

        delegate: Item {
            id: row
            required property int index
            required property string shortURL
            required property string destinationURL
            required property string clickCountText
            required property list<string> tags
            required property bool isSelected
            required property string section
            required property bool isSectionStart

            width: list.width
            height: (header.visible ? header.height + list.spacing : 0) + cell.height

            // The day's header rides on its first row, so that both come
            // and go together.
            SectionHeader {
                id: header
                objectName: "sectionHeader"
                x: view.inset
                width: row.width - 2 * view.inset
                height: visible ? implicitHeight : 0
                visible: row.isSectionStart
                title: row.section
            }
            LinkListCell {
                id: cell
                objectName: "linkRow"
                x: view.inset
                y: header.visible ? header.height + list.spacing : 0
                width: row.width - 2 * view.inset
                height: implicitHeight
                shortURL: row.shortURL
                destinationURL: row.destinationURL
                clickCountText: row.clickCountText
                tags: row.tags
                isSelected: row.isSelected
                isCollapsed: view.isCollapsed
                idiom: view.idiom
                onTapped: {
                    list.forceActiveFocus()
                    view.model.selectRow(row.index)
                    view.openRequested()
                }
            }
            FocusRing {
                target: cell
                shown: row.isSelected && Theme.showsFocus(list)
                targetRadius: 14
            }
        }

        // New history comes in from the top; what stays moves along.
        add: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200; easing.type: Easing.InOutQuad }
            NumberAnimation { property: "y"; from: 0; duration: 200; easing.type: Easing.InOutQuad }
        }
        remove: Transition {
            NumberAnimation { property: "opacity"; to: 0; duration: 200; easing.type: Easing.InOutQuad }
        }
        displaced: Transition {
            NumberAnimation { properties: "x,y"; duration: 200; easing.type: Easing.InOutQuad }
        }
    }

    FocusRing {
        target: list
        shown: Theme.showsFocus(list) && view.model.selectedRow < 0
        // Inside the edge: the list fills its column.
        offset: -thickness - Theme.focusRingOffset
    }

    Connections {
        target: view.model
        function onSelectedRowChanged() {
            if (view.model.selectedRow < 0)
                return
            list.keepsEnd = view.model.selectedRow === list.count - 1
            if (list.keepsEnd)
                list.showEnd()
            else
                list.positionViewAtIndex(view.model.selectedRow, ListView.Contain)
        }
    }

    ProgressIndicator {
        objectName: "searchProgress"
        anchors.centerIn: parent
        visible: view.stateKind === ViewStateKind.Loading
        // The spinner of a column, not of a button.
        scale: 2
        color: Theme.foregroundSecondary
        idiom: view.idiom
        Accessible.role: Accessible.Indicator
        Accessible.name: Strings.localized("history.searching")
    }

    EmptyHistoryView {
        objectName: "emptyHistory"
        x: 16
        y: 8 + view.noticeSpace
        width: view.width - 32
        height: Math.min(implicitHeight, view.height - y)
        visible: view.stateKind === ViewStateKind.Empty
        isSearching: view.model.isSearching
    }

    Text {
        objectName: "errorText"
        anchors.fill: parent
        anchors.margins: view.inset
        anchors.topMargin: view.inset + view.noticeSpace
        visible: view.stateKind === ViewStateKind.Error
        text: view.model.errorDescription
        textFormat: Text.PlainText
        font: Theme.defaultFont(Font.Normal)
        color: Theme.foregroundPrimary
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
