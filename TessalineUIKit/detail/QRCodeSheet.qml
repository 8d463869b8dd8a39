import QtQuick
import Qt.labs.platform as Platform
import Tessaline.UI

// The QR code of one short link: its short address above the code, a copy
// button that puts the code on the clipboard as a PNG image, a save button
// that writes it through the desktop's file dialog, and a close button. It
// is 320 by 450 and always dark, whatever the desktop's scheme.
//
// For hosts:
//   link            required; the link shown (a link a model handed out).
//   closeRequested  the close button or Escape: the host removes the sheet.
// Keys: Ctrl+C copies the image (a screen reader is told), Escape asks to
// close.
FocusScope {
    id: sheet

    required property var link
    signal closeRequested()

    readonly property QrCodeSheetModel model: sheetModel
    readonly property color backgroundColor: ColorCatalog.color("background-primary", true)
    readonly property color foregroundColor: ColorCatalog.color("foreground-primary", true)

    implicitWidth: 320
    implicitHeight: 450

    Keys.onEscapePressed: sheet.closeRequested()

    QrCodeSheetModel {
        id: sheetModel
        link: sheet.link
    }

    Rectangle {
        anchors.fill: parent
        // The sheet's own corners, which it covers.
        radius: Theme.sheetRadius
        color: sheet.backgroundColor
    }

    StatefulButton {
        id: closeButton
        objectName: "closeButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: Theme.paddingNormal
        iconName: "window-close-symbolic"
        iconSize: 13
        iconColor: sheet.foregroundColor
        Accessible.role: Accessible.Button
        Accessible.name: Strings.localized("button.close")
        onClicked: sheet.closeRequested()
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -(actionRow.height + Theme.paddingNormal) / 2 + closeButton.height / 2
        spacing: Theme.paddingNormal

        Text {
            objectName: "caption"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, sheet.width - 2 * Theme.paddingNormal)
            text: sheetModel.caption
            textFormat: Text.PlainText
            font: Theme.titleFont(Font.Medium)
            color: sheet.foregroundColor
            elide: Text.ElideMiddle
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        QrCodeImage {
            objectName: "qrCode"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 260
            height: 260
            content: sheetModel.content
            Accessible.role: Accessible.Graphic
            Accessible.name: Strings.localized("qr-codes.title")
        }
    }

    Text {
        objectName: "saveError"
        anchors.bottom: actionRow.top
        anchors.bottomMargin: 6
        x: Theme.paddingNormal
        width: sheet.width - 2 * Theme.paddingNormal
        visible: text.length > 0
        // A failure, or the confirmation of the file written.
        text: sheetModel.saveError.length > 0 ? sheetModel.saveError : sheetModel.saveConfirmation
        textFormat: Text.PlainText
        font: Theme.smallFont(Font.Normal)
        color: sheetModel.saveError.length > 0 ? ColorCatalog.color("foreground-error", true)
                                               : sheet.foregroundColor
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    Row {
        id: actionRow
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.paddingNormal
        spacing: Theme.paddingSmall

        CopyButton {
            id: copyButton
            objectName: "copyImageButton"
            focus: true
            appearance: StatefulButton.Primary
            shortcutEnabled: sheet.visible
            confirmsItself: false
            onCopyRequested: {
                if (sheetModel.copyImage()) {
                    copyButton.confirm()
                    copyNotice.say(Strings.localized("qr-codes.copy.confirmation"))
                }
            }
            Accessible.role: Accessible.Button
            Accessible.name: Strings.localized("qr-codes.copy.accessibility-label")
            Keys.onReturnPressed: copyButton.press()
            Keys.onEnterPressed: copyButton.press()
        }
        StatefulButton {
            id: saveButton
            objectName: "saveImageButton"
            appearance: StatefulButton.Primary
            text: Strings.localized("qr-codes.save-cta")
            Accessible.role: Accessible.Button
            Accessible.name: text
            Keys.onReturnPressed: saveButton.clicked()
            Keys.onEnterPressed: saveButton.clicked()
            // Set at each opening: the dialog keeps what it had last time.
            // The name after open(): before its first opening the dialog
            // has no window to put it in, and it would start empty.
            onClicked: {
                saveDialog.folder = sheetModel.saveFolder()
                saveDialog.open()
                saveDialog.currentFile = sheetModel.suggestedFile()
            }
        }
    }

    // The check mark of a copy, told to screen readers.
    ScreenReaderNotice {
        id: copyNotice
        objectName: "copyNotice"
    }

    Platform.FileDialog {
        id: saveDialog
        objectName: "saveDialog"
        title: Strings.localized("qr-codes.save.title")
        fileMode: Platform.FileDialog.SaveFile
        nameFilters: [Strings.localized("qr-codes.save.filter") + " (*.png)"]
        defaultSuffix: "png"
        onAccepted: sheetModel.saveImage(file)
    }
}
