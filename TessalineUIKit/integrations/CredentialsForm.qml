import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// The user name, password and API key of a credentials integration, as far
// as the integration asks for them; password and API key are masked. Return
// moves to the next shown field and submits from the last one, but only when
// the model allows a submission (every shown field filled, no run going).
FocusScope {
    id: form

    required property IntegrationConfigurationViewModel model
    property int idiom: Theme.idiom
    // False where the host shows the ConfigurationButtonRow itself (a
    // sheet's footer, in view however far the form scrolls).
    property bool showsButtons: true
    readonly property bool mobile: idiom === Idiom.Mobile

    implicitWidth: mobile ? column.implicitWidth + 40 : 245
    implicitHeight: column.implicitHeight + 40

    function submit() {
        if (form.model.canSubmit)
            form.model.submit()
    }
    function handleReturn(from: int) {
        switch (form.model.returnAction(from)) {
        case IntegrationConfigurationViewModel.FocusPassword:
            formFocus.value = IntegrationConfigurationViewModel.Password
            break
        case IntegrationConfigurationViewModel.FocusApiKey:
            formFocus.value = IntegrationConfigurationViewModel.ApiKey
            break
        case IntegrationConfigurationViewModel.Submit:
            form.submit()
            break
        default:
            break
        }
    }

    FocusState { id: formFocus }

    Component.onCompleted: {
        formFocus.value = model.showsUsername ? IntegrationConfigurationViewModel.Username
                        : model.showsPassword ? IntegrationConfigurationViewModel.Password
                        : IntegrationConfigurationViewModel.ApiKey
    }

    Keys.onEscapePressed: form.model.cancel()

    ColumnLayout {
        id: column
        x: 20
        y: 20
        width: form.width - 40
        spacing: 12

        Text {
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
            objectName: "usernameField"
            Layout.fillWidth: true
            visible: form.model.showsUsername
            text: form.model.username
            onTextEdited: (value) => form.model.username = value
            placeholder: Strings.localized("settings.integrations.configuration.credentials.username-placeholder")
            focusState: visible ? formFocus : null
            focusValue: IntegrationConfigurationViewModel.Username
            contentType: StyledTextField.CustomValue
            idiom: form.idiom
            Keys.onReturnPressed: form.handleReturn(IntegrationConfigurationViewModel.Username)
            Keys.onEnterPressed: form.handleReturn(IntegrationConfigurationViewModel.Username)
        }
        StyledTextField {
            objectName: "passwordField"
            Layout.fillWidth: true
            visible: form.model.showsPassword
            secret: true
            text: form.model.password
            onTextEdited: (value) => form.model.password = value
            placeholder: Strings.localized("settings.integrations.configuration.credentials.password-placeholder")
            focusState: visible ? formFocus : null
            focusValue: IntegrationConfigurationViewModel.Password
            idiom: form.idiom
            Keys.onReturnPressed: form.handleReturn(IntegrationConfigurationViewModel.Password)
            Keys.onEnterPressed: form.handleReturn(IntegrationConfigurationViewModel.Password)
        }
        StyledTextField {
            objectName: "apiKeyField"
            Layout.fillWidth: true
            visible: form.model.showsApiKey
            secret: true
            text: form.model.apiKey
            onTextEdited: (value) => form.model.apiKey = value
            placeholder: Strings.localized("settings.integrations.configuration.credentials.api-key-placeholder")
            focusState: visible ? formFocus : null
            focusValue: IntegrationConfigurationViewModel.ApiKey
            idiom: form.idiom
            Keys.onReturnPressed: form.handleReturn(IntegrationConfigurationViewModel.ApiKey)
            Keys.onEnterPressed: form.handleReturn(IntegrationConfigurationViewModel.ApiKey)
        }
        ConfigurationButtonRow {
            Layout.fillWidth: true
            visible: form.showsButtons
            model: form.model
            idiom: form.idiom
        }
    }
}
