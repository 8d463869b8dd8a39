import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// Adds an affiliate account or edits one: optional name, the store, the
// store's token and an optional campaign. The store is chosen only for a
// new account. Return moves name -> token -> campaign and submits from the
// campaign, but, like Add, only with a token that is not blank.
//
// For hosts:
//   model   required; the AffiliateAccountConfigurationViewModel (the list
//           model's configurationViewModel).
//   idiom   the layout idiom; desktop shows the title and Cancel, 245 wide.
FocusScope {
    id: form

    required property AffiliateAccountConfigurationViewModel model
    property int idiom: Theme.idiom
    readonly property bool mobile: idiom === Idiom.Mobile

    implicitWidth: mobile ? column.implicitWidth + 40 : 245
    implicitHeight: column.implicitHeight + 40

    function submit() {
        if (form.model.canSubmit)
            form.model.submit()
    }

    FocusState { id: formFocus }

    Keys.onEscapePressed: form.model.cancel()

    // Rounded like the sheet that presents it.
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.backgroundPrimary
    }

    ColumnLayout {
        id: column
        x: 20
        y: 20
        width: form.width - 40
        spacing: 16

        Text {
            objectName: "title"
            Layout.fillWidth: true
            visible: !form.mobile
            text: form.model.title
            textFormat: Text.PlainText
            font: Theme.defaultFont(Font.Bold)
            color: Theme.foregroundPrimary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        StyledTextField {
            objectName: "nameField"
            Layout.fillWidth: true
            text: form.model.accountName
            onTextEdited: (value) => form.model.accountName = value
            placeholder: Strings.localized("settings.affiliate.configuration.name-placeholder")
            focusState: formFocus
            focusValue: 0
            idiom: form.idiom
            Keys.onReturnPressed: formFocus.value = 1
            Keys.onEnterPressed: formFocus.value = 1
        }
        Separator {
            Layout.fillWidth: true
            thickness: Separator.Hairline
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.paddingSmall
            Text {
                text: Strings.localized("settings.affiliate.configuration.merchant")
                textFormat: Text.PlainText
                font: Theme.mediumFont(Font.Normal)
                color: Theme.foregroundPrimary
            }
            AppComboBox {
                id: merchantPicker
                objectName: "merchantPicker"
                Layout.fillWidth: true
                enabled: form.model.canChooseMerchant
                model: form.model.merchantNames
                currentIndex: form.model.merchantIndex
                onActivated: (index) => form.model.merchantIndex = index
                Accessible.name: Strings.localized("settings.affiliate.configuration.merchant")
            }
        }
        StyledTextField {
            objectName: "tokenField"
            Layout.fillWidth: true
            text: form.model.token
            onTextEdited: (value) => form.model.token = value
            placeholder: form.model.tokenPlaceholder
            focusState: formFocus
            focusValue: 1
            contentType: StyledTextField.CustomValue
            idiom: form.idiom
            Keys.onReturnPressed: formFocus.value = 2
            Keys.onEnterPressed: formFocus.value = 2
        }
        StyledTextField {
            objectName: "campaignField"
            Layout.fillWidth: true
            text: form.model.campaign
            onTextEdited: (value) => form.model.campaign = value
            placeholder: form.model.campaignPlaceholder
            focusState: formFocus
            focusValue: 2
            contentType: StyledTextField.CustomValue
            idiom: form.idiom
            Keys.onReturnPressed: form.submit()
            Keys.onEnterPressed: form.submit()
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.paddingSmall
            Item { Layout.fillWidth: true }
            StatefulButton {
                objectName: "cancelButton"
                visible: !form.mobile
                appearance: StatefulButton.Secondary
                idiom: form.idiom
                text: Strings.localized("button.cancel")
                Accessible.name: text
                onClicked: form.model.cancel()
            }
            StatefulButton {
                objectName: "addButton"
                appearance: StatefulButton.Primary
                idiom: form.idiom
                text: Strings.localized("button.add")
                Accessible.name: text
                isDefault: form.model.canSubmit
                onClicked: form.submit()
            }
        }
    }

    ErrorAlert {
        objectName: "errorAlert"
        parent: form
        error: form.model.error
        onDismissed: form.model.error = null
    }
}
