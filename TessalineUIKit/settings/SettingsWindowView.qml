pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// The settings window's content: a bar of tab buttons (glyph over label)
// and under it the selected tab's pane. The panes come from the tabs' rows
// (SettingsTabs.qml), each made once, with the view, over a model of its
// own, and kept while another tab shows, so what it holds (a typed host, a
// scroll position) is still there when its tab comes back.
// focusPane() gives the keys to the selected pane's first control once it
// shows (the window opened or brought up on a tab), whatever held them
// before; a control of the pane that goes, or of a pane that hides, hands
// the focus to the shown pane's first control. After a tab switch the keys
// go into the new pane the same way, unless they were put on the tab bar
// or in that pane meanwhile (a pane may take a while to show).
// Keys: the tab bar is one Tab stop, the selected tab; Left and Right move
// along it. Ctrl+Tab and Ctrl+Page Down show the next tab, Ctrl+Shift+Tab
// and Ctrl+Page Up the one before, round the ends, from anywhere in the
// window but a sheet or dialog over it.
Rectangle {
    id: view

    required property SettingsWindowModel tabsModel

    function focusPane() {
        placeFocus(false)
    }
    // `gently`: keys put on the tab bar or in the shown pane by the time it
    // shows stay there.
    function placeFocus(gently: bool) {
        paneFocus.gently = gently
        paneFocus.tries = 0
        paneFocus.restart()
    }
    // While the keys are on their way to the pane (for tests).
    readonly property bool placingFocus: paneFocus.running
    // The pane shows only once the window does and its layout has run.
    Timer {
        id: paneFocus
        property int tries: 0
        property bool gently: false
        interval: 10
        repeat: true
        onTriggered: {
            const loader = paneRepeater.itemAt(view.tabsModel.selectedIndex) as Loader
            const pane = loader ? loader.item : null
            const ready = view.hostWindow && view.hostWindow.visible && view.hostWindow.active && pane && pane.visible
            if (!ready) {
                if (++tries >= 100)
                    stop()
                return
            }
            stop()
            if (gently && (TabOrder.holdsFocus(tabBar) || TabOrder.holdsFocus(pane)))
                return
            // Keys in a sheet or dialog over the pane stay there; a control
            // of the pane left with them last time has them no more.
            if (!TabOrder.inOverlay(view.hostWindow.activeFocusItem))
                TabOrder.focusFirst(pane)
        }
    }
    // Untyped on purpose: typed access to the attached window crashes Qt
    // 6.4's compiled bindings.
    property var hostWindow: Window.window

    // The tab `step` away from the selected one; `around` goes round the
    // ends. The keys follow: onto the new tab where the tab bar had them,
    // else into the new pane.
    function showTab(step: int, around: bool) {
        const count = tabsModel.tabs.length
        if (count === 0)
            return
        let index = tabsModel.selectedIndex + step
        if (around)
            index = (index + count) % count
        if (index < 0 || index >= count)
            return
        selectTab(index)
    }
    // Shows tab `index`, however it was asked for (a key, a click, Return,
    // an assistive tool's Press, which moves no focus): where the tab bar
    // has the keys they go onto the shown tab, else into the shown pane,
    // never staying on the tab or a control of the pane that hides, where
    // Space would still press it.
    function selectTab(index: int) {
        if (index === tabsModel.selectedIndex)
            return
        const inTabBar = TabOrder.holdsFocus(tabBar)
        if (inTabBar)
            (tabButtons.itemAt(index) as Item).forceActiveFocus(Qt.TabFocusReason)
        tabsModel.selectedIndex = index
        if (inTabBar)
            paneFocus.stop()
        else
            placeFocus(true)
    }
    Shortcut {
        sequences: ["Ctrl+Tab", "Ctrl+PgDown"]
        enabled: view.visible && !TabOrder.inOverlay(view.hostWindow ? view.hostWindow.activeFocusItem : null)
        onActivated: view.showTab(1, true)
    }
    Shortcut {
        sequences: ["Ctrl+Shift+Tab", "Ctrl+Shift+Backtab", "Ctrl+PgUp"]
        enabled: view.visible && !TabOrder.inOverlay(view.hostWindow ? view.hostWindow.activeFocusItem : null)
        onActivated: view.showTab(-1, true)
    }

    // A control of the pane that goes (Sign out replaced by Sign in) leaves
    // the focus in the pane.
    FocusFallback {
        scope: {
            const loader = paneRepeater.count > 0 ? paneRepeater.itemAt(view.tabsModel.selectedIndex) as Loader : null
            return loader ? loader.item as Item : null
        }
    }

    color: Theme.backgroundPrimary

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: tabBar.implicitHeight + Theme.paddingExtraSmall * 2
            color: Theme.backgroundSecondary

            Row {
                id: tabBar
                objectName: "tabBar"
                anchors.centerIn: parent
                spacing: 0
                Accessible.role: Accessible.PageTabList

                Repeater {
                    id: tabButtons
                    model: view.tabsModel.tabs

                    // A tab button, so that assistive tools read a page tab,
                    // selected or not, and can press it.
                    T.TabButton {
                        id: tabButton
                        required property int index
                        required property SettingsTab modelData

                        objectName: "tab" + index
                        readonly property bool selected: view.tabsModel.selectedIndex === index
                        implicitWidth: Theme.settingsTabWidth
                        implicitHeight: tabContent.implicitHeight + Theme.paddingExtraSmall
                        // Tab stops at the selected tab only (and at the one that
                        // has the keys, until they leave it: Qt keeps that one a
                        // stop while it has them).
                        focusPolicy: selected || activeFocus ? Qt.StrongFocus : Qt.ClickFocus
                        checked: selected
                        Accessible.name: modelData.label
                        Accessible.selected: selected
                        Accessible.onPressAction: view.selectTab(index)
                        onClicked: view.selectTab(index)
                        Keys.onReturnPressed: tabButton.clicked()
                        Keys.onEnterPressed: tabButton.clicked()
                        Keys.onLeftPressed: view.showTab(-1, false)
                        Keys.onRightPressed: view.showTab(1, false)

                        background: Rectangle {
                            radius: Theme.settingsGroupRadius
                            color: tabButton.selected ? Theme.backgroundTertiary : "transparent"
                        }
                        contentItem: tabContent
                        FocusRing {
                            target: tabButton
                            targetRadius: Theme.settingsGroupRadius
                        }
                        Column {
                            id: tabContent
                            topPadding: Theme.paddingExtraSmall / 2
                            spacing: 2
                            Icon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: Theme.settingsTabIconSize
                                height: Theme.settingsTabIconSize
                                size: Theme.settingsTabIconSize
                                name: tabButton.modelData.icon
                                color: tabButton.selected ? Theme.foregroundAccent : Theme.foregroundSecondary
                            }
                            Text {
                                width: tabButton.width
                                text: tabButton.modelData.label
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                elide: Text.ElideRight
                                font: Theme.captionFont(Font.Normal)
                                color: tabButton.selected ? Theme.foregroundAccent : Theme.foregroundPrimary
                            }
                        }
                    }
                }
            }
        }
        Separator { Layout.fillWidth: true }

        StackLayout {
            objectName: "panes"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: view.tabsModel.selectedIndex

            Repeater {
                id: paneRepeater
                model: view.tabsModel.tabs

                Loader {
                    required property SettingsTab modelData
                    sourceComponent: modelData.pane
                }
            }
        }
    }
}
