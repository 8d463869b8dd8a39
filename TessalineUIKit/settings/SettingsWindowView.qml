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
// shows (the window opened or brought up on a tab); a control of the pane
// that goes hands the focus to the pane's first control.
Rectangle {
    id: view

    required property SettingsWindowModel tabsModel

    function focusPane() {
        paneFocus.tries = 0
        paneFocus.restart()
    }
    // The pane shows only once the window does and its layout has run.
    Timer {
        id: paneFocus
        property int tries: 0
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
            // Keys already in the pane, or in a sheet over it, stay there.
            if (TabOrder.fellOutOf(pane) || TabOrder.holdsFocus(tabBar))
                TabOrder.focusFirst(pane)
        }
    }
    // Untyped on purpose: typed access to the attached window crashes Qt
    // 6.4's compiled bindings.
    property var hostWindow: Window.window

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

                Repeater {
                    model: view.tabsModel.tabs

                    T.AbstractButton {
                        id: tabButton
                        required property int index
                        required property SettingsTab modelData

                        objectName: "tab" + index
                        readonly property bool selected: view.tabsModel.selectedIndex === index
                        implicitWidth: Theme.settingsTabWidth
                        implicitHeight: tabContent.implicitHeight + Theme.paddingExtraSmall
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.label
                        Accessible.selected: selected
                        onClicked: view.tabsModel.selectedIndex = index
                        Keys.onReturnPressed: tabButton.clicked()
                        Keys.onEnterPressed: tabButton.clicked()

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
