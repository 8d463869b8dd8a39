import QtQuick
import QtQuick.Window
import Tessaline.UI
import Tessaline.App

// The history window: the history screen under its toolbar. Made once and
// kept; it opens centred on its screen and resizes within three quarters to
// four thirds of its size (by height two thirds to four thirds).
Window {
    id: window

    required property HistoryContainerModel containerModel
    required property HistoryViewModel listModel
    required property HistoryActions actions

    // Never sent: the window has no finishing button.
    signal done()

    title: Strings.localized("history.title")
    width: 1030
    height: 745
    minimumWidth: Math.ceil(1030 * 0.75)
    minimumHeight: Math.ceil(745 * 0.66)
    maximumWidth: Math.floor(1030 * 1.33)
    maximumHeight: Math.floor(745 * 1.33)
    color: Theme.backgroundPrimary

    Component.onCompleted: {
        x = Screen.virtualX + Math.round((Screen.width - width) / 2)
        y = Screen.virtualY + Math.round((Screen.height - height) / 2)
    }

    HistoryWindowView {
        objectName: "historyWindowView"
        anchors.fill: parent
        focus: true
        containerModel: window.containerModel
        listModel: window.listModel
        actions: window.actions
        // Escape that nothing inside wanted (a search to end, a sheet, the
        // search field) closes the window.
        Keys.onEscapePressed: window.close()
    }
}
