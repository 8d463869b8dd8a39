import QtQuick
import QtQuick.Window
import Tessaline.UI

// The history window: the history screen under its toolbar, over models
// of its own. Made once and kept; it opens at the size the window layer
// gives it, centred on its screen, and resizes within three quarters to four
// thirds of that size (by height two thirds to four thirds). Each request shows the whole history (no search
// text, no tag filter) and selects the link it names, if any. Ctrl+, opens
// the settings, as from the panel.
AppWindow {
    id: window

    // The app's word to the user above the content, in the layout (why the
    // window opened instead of a tray icon); empty: none. It goes with the
    // window's closing.
    property string notice
    onVisibleChanged: if (!visible) notice = ""

    title: Strings.localized("history.title")
    width: initialSize.width
    height: initialSize.height
    minimumWidth: Math.ceil(initialSize.width * 0.75)
    minimumHeight: Math.ceil(initialSize.height * 0.66)
    maximumWidth: Math.floor(initialSize.width * 1.33)
    maximumHeight: Math.floor(initialSize.height * 1.33)
    color: Theme.backgroundPrimary

    // Selected after the opening step started, which keeps a selection.
    // A narrow window shows the link's detail, or else the list.
    onPresenting: (link) => {
        listModel.onAppear()
        if (link) {
            listModel.selectedLink = link
            windowView.showSelection()
        } else {
            windowView.showList()
        }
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

    Rectangle {
        id: noticeBar
        objectName: "noticeBar"
        visible: window.notice.length > 0
        width: parent.width
        height: visible ? noticeText.implicitHeight + 2 * Theme.paddingSmall + 1 : 0
        color: Theme.backgroundSecondary

        Icon {
            id: noticeIcon
            x: Theme.paddingNormal
            y: Theme.paddingSmall + (noticeText.lineHeightPixels - height) / 2
            name: "help-about-symbolic"
            size: 14
            color: Theme.foregroundSecondary
        }
        Text {
            id: noticeText
            objectName: "noticeText"
            readonly property real lineHeightPixels: fontMetrics.height
            x: noticeIcon.x + noticeIcon.width + Theme.paddingSmall
            y: Theme.paddingSmall
            width: parent.width - x - Theme.paddingNormal
            text: window.notice
            textFormat: Text.PlainText
            font: Theme.defaultFont(Font.Normal)
            color: Theme.foregroundPrimary
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            FontMetrics { id: fontMetrics; font: noticeText.font }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.separatorPrimary
        }
    }

    HistoryWindowView {
        id: windowView
        objectName: "historyWindowView"
        y: noticeBar.height
        width: parent.width
        height: parent.height - y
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
    Shortcut {
        sequence: "Ctrl+,"
        onActivated: sheets.openSettings()
    }
    // Quits as from the panel: without a tray this window may be the only way.
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: AppServices.navigation.quit()
    }
}
