import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// The quick-shortening panel: progress while the model works, then the new
// short link (already on the clipboard) or the error, each with Close.
//
// For hosts:
//   model   required; the panel's QuickShortViewModel (`QuickShortViewModel {}`
//           reaches the repositories through AppServices). Call
//           model.shortenURL(address) and close the panel on model.dismissed.
//
// Keys: Return and Escape press Close once there is something to close.
FocusScope {
    id: view

    required property QuickShortViewModel model

    readonly property int shownState: model.state
    readonly property bool done: shownState === QuickShortViewModel.Success || shownState === QuickShortViewModel.Error

    implicitWidth: 300
    implicitHeight: 220
    focus: true

    Keys.onReturnPressed: (event) => { event.accepted = view.done; if (view.done) view.model.close() }
    Keys.onEnterPressed: (event) => { event.accepted = view.done; if (view.done) view.model.close() }
    Keys.onEscapePressed: (event) => { event.accepted = view.done; if (view.done) view.model.close() }

    Rectangle {
        anchors.fill: parent
        color: Theme.backgroundPrimary
    }

    // Working.
    Shimmer {
        objectName: "progressView"
        anchors.centerIn: parent
        width: progressColumn.implicitWidth
        height: progressColumn.implicitHeight
        visible: !view.done
        active: visible
        bandSize: 1

        Column {
            id: progressColumn
            spacing: Theme.paddingNormal
            Icon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "app.bolt"
                size: 60
                width: 60
                height: 60
                color: Theme.foregroundPrimary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Strings.localized("background-shortener.in-progress")
                textFormat: Text.PlainText
                font: Theme.titleFont(Font.Medium)
                color: Theme.foregroundPrimary
            }
        }
    }

    // Created.
    ColumnLayout {
        objectName: "successView"
        anchors.fill: parent
        anchors.margins: Theme.paddingNormal
        spacing: Theme.paddingNormal
        visible: view.shownState === QuickShortViewModel.Success

        // The check mark bounces once each time the view appears.
        onVisibleChanged: if (visible) bounce.restart()

        Item { Layout.fillHeight: true }
        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6
            Icon {
                id: checkmark
                anchors.verticalCenter: parent.verticalCenter
                name: "object-select-symbolic"
                size: 16
                width: 16
                height: 16
                color: Theme.foregroundSuccess

                SequentialAnimation {
                    id: bounce
                    NumberAnimation { target: checkmark; property: "scale"; to: 1.3; duration: 120; easing.type: Easing.OutQuad }
                    NumberAnimation { target: checkmark; property: "scale"; to: 1; duration: 200; easing.type: Easing.OutBack }
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: Strings.localized("create-link.copied.confirmation")
                textFormat: Text.PlainText
                font: Theme.titleFont(Font.Medium)
                color: Theme.foregroundPrimary
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: linkColumn.implicitHeight + 24
            radius: 12
            color: Theme.backgroundSecondary

            Column {
                id: linkColumn
                x: 16
                y: 12
                width: parent.width - 32
                spacing: 4
                Text {
                    objectName: "shortURLText"
                    width: parent.width
                    text: view.model.shortURL
                    textFormat: Text.PlainText
                    font: Theme.defaultFont(Font.Medium)
                    color: Theme.foregroundPrimary
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "destinationURLText"
                    width: parent.width
                    text: view.model.destinationURL
                    textFormat: Text.PlainText
                    font: Theme.mediumFont(Font.Normal)
                    color: Theme.foregroundSecondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
        Item { Layout.fillHeight: true }
        StatefulButton {
            objectName: "closeButton"
            Layout.fillWidth: true
            appearance: StatefulButton.Primary
            text: Strings.localized("button.close")
            Accessible.name: text
            focus: view.shownState === QuickShortViewModel.Success
            onClicked: view.model.close()
        }
    }

    // Failed.
    ColumnLayout {
        objectName: "errorView"
        anchors.fill: parent
        anchors.margins: Theme.paddingNormal
        spacing: Theme.paddingNormal
        visible: view.shownState === QuickShortViewModel.Error

        Item { Layout.fillHeight: true }
        Text {
            objectName: "errorText"
            Layout.fillWidth: true
            text: view.model.errorDescription
            textFormat: Text.PlainText
            font: Theme.defaultFont(Font.Normal)
            color: Theme.foregroundPrimary
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Item { Layout.fillHeight: true }
        StatefulButton {
            objectName: "errorCloseButton"
            Layout.fillWidth: true
            appearance: StatefulButton.Primary
            text: Strings.localized("button.close")
            Accessible.name: text
            focus: view.shownState === QuickShortViewModel.Error
            onClicked: view.model.close()
        }
    }
}
