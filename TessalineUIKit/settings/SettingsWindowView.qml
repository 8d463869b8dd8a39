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
Rectangle {
    id: view

    required property SettingsWindowModel tabsModel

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
                            border.width: tabButton.visualFocus ? 1 : 0
                            border.color: Theme.borderFocused
                        }
                        contentItem: tabContent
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
                model: view.tabsModel.tabs

                Loader {
                    required property SettingsTab modelData
                    sourceComponent: modelData.pane
                }
            }
        }
    }
}
