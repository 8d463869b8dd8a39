import QtQuick
import QtQuick.Window
import Tessaline.UI

// The history window: the history screen under its toolbar, over models
// of its own. Made once and kept; it opens at the size the window layer
// gives it, centred on its screen, and resizes within three quarters to four
// thirds of that size (by height two thirds to four thirds). Each request shows the whole history (no search
// text, no tag filter) and selects the link it names, if any.
AppWindow {
    id: window

    title: Strings.localized("history.title")
    width: initialSize.width
    height: initialSize.height
    minimumWidth: Math.ceil(initialSize.width * 0.75)
    minimumHeight: Math.ceil(initialSize.height * 0.66)
    maximumWidth: Math.floor(initialSize.width * 1.33)
    maximumHeight: Math.floor(initialSize.height * 1.33)
    color: Theme.backgroundPrimary

    // Selected after the opening step started, which keeps a selection.
    onPresenting: (link) => {
        listModel.onAppear()
        if (link)
            listModel.selectedLink = link
    }

    HistoryViewModel {
        id: listModel
    }
    HistoryContainerModel {
        id: sheets
        // The create sheet asks for an account where the domain needs one.
        onSignUpRequested: AppServices.navigation.signUp()
        onSettingsRequested: AppServices.navigation.showSettings(PreferencesTab.General)
    }
    HistoryActions {
        id: actions
        list: listModel
    }

    HistoryWindowView {
        objectName: "historyWindowView"
        anchors.fill: parent
        focus: true
        containerModel: sheets
        listModel: listModel
        actions: actions
        // Escape that nothing inside wanted (a search to end, a sheet, the
        // search field) closes the window.
        Keys.onEscapePressed: window.close()
    }
    // So does Escape while no control has the focus, and Ctrl+W from any.
    Shortcut {
        sequence: "Escape"
        enabled: window.activeFocusItem === null || window.activeFocusItem === window.contentItem
        onActivated: window.close()
    }
    Shortcut {
        sequence: "Ctrl+W"
        onActivated: window.close()
    }
    // Quits as from the panel: without a tray this window may be the only way.
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: AppServices.navigation.quit()
    }
}
