import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// The pop-up panel's content, over models of its own, 300 wide (the
// panel's width) and as high as it needs: the create-link form with the
// panel's menu as its actions, a line while no journal of new links can be
// written, the what's-new banner while one is due, and the newest links. Each opening of its window refreshes it: the form
// offers the clipboard's address and the recent links reload.
Rectangle {
    id: view

    // The what's-new banner, while one is due: flat, and "learn more" opens
    // the what's-new window.
    property Component banner: changelogBanner.isBannerVisible ? flatBanner : null
    readonly property Item overlay: T.Overlay.overlay

    function present() {
        createLink.onAppearDesktop()
        miniHistory.onAppear()
    }

    CreateLinkModel {
        id: createLink
        objectName: "createLinkModel"
        // A domain that needs an account asks for one instead of creating.
        onSignUpRequested: AppServices.navigation.signUp()
    }
    MiniHistoryViewModel {
        id: miniHistory
        objectName: "miniHistoryModel"
    }
    JournalNoticeModel {
        id: journalNotice
        objectName: "journalNoticeModel"
    }
    ChangelogBannerModel {
        id: changelogBanner
        objectName: "changelogBannerModel"
        navigation: AppServices.navigation
    }
    Component {
        id: flatBanner
        ChangelogBanner {
            appearance: ChangelogBanner.Flat
            model: changelogBanner
        }
    }
    // Its window presents it at each opening (any other host calls present()).
    Connections {
        target: view.Window.window
        ignoreUnknownSignals: true
        function onPresenting() { view.present() }
    }

    implicitWidth: 300
    implicitHeight: Math.max(column.implicitHeight + 2 * column.anchors.margins, moreMenu.reach)
    // Where the recent links' vibrant tags and their hover backdrop show.
    color: Theme.backgroundTertiary
    border.width: 1
    border.color: Theme.popupBorder

    ColumnLayout {
        id: column
        // At the top: the panel is taller than its content while its menu
        // needs the room; shorter on a small screen, where the links give way.
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        height: Math.min(implicitHeight, parent.height - 2 * anchors.margins)
        spacing: 14

        CreateLinkForm {
            Layout.fillWidth: true
            model: createLink

            PopUpMenu { id: moreMenu }
        }

        // While no journal can be written: stays until that is mended.
        Text {
            objectName: "journalNotice"
            Layout.fillWidth: true
            visible: text !== ""
            text: journalNotice.text
            // Folder and group names are shown as they are, never as markup.
            textFormat: Text.PlainText
            font: Theme.mediumFont(Font.Normal)
            color: Theme.foregroundSecondary
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Loader {
            objectName: "bannerSlot"
            Layout.fillWidth: true
            active: view.banner !== null
            visible: active
            sourceComponent: view.banner
        }

        MiniHistoryView {
            Layout.fillWidth: true
            model: miniHistory
        }
    }

    // A row's link that no browser (or no mail program) opened.
    UnopenedLinkAlertSlot {
        alertName: "rowUnopenedAlert"
        overlay: view.overlay
        opener: miniHistory.opener
    }
}
