import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tessaline.UI

// The subdomain under which a website's domain serves the short links; the
// field and the domain after it read as the host that will be created.
// Continue (Return) creates it; Back (Escape) returns to the domain.
FocusScope {
    id: step

    required property CustomDomainSetupViewModel model
    property int idiom: Theme.idiom
    readonly property bool mobile: idiom === Idiom.Mobile

    function proceed() {
        if (step.model.canContinueSubdomain && !step.model.isLoading)
            step.model.createDomain()
    }

    Accessible.role: Accessible.Pane
    Accessible.name: Strings.localized("settings.custom-domains.subdomain.heading")

    Keys.onReturnPressed: step.proceed()
    Keys.onEnterPressed: step.proceed()
    Keys.onEscapePressed: step.model.goBack()

    FocusState { id: stepFocus }

    // Typing goes to the field whenever the step comes on screen.
    Component.onCompleted: subdomainField.requestFocus()
    StackView.onActivated: subdomainField.requestFocus()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.paddingNormal
        spacing: Theme.paddingNormal

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.paddingExtraSmall
            Text {
                Layout.fillWidth: true
                text: Strings.localized("settings.custom-domains.subdomain.heading")
                textFormat: Text.PlainText
                font: Theme.titleFont(Font.Medium)
                color: Theme.foregroundPrimary
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "subdomainMessage"
                Layout.fillWidth: true
                text: step.model.subdomainMessage
                textFormat: Text.PlainText
                font: Theme.defaultFont(Font.Normal)
                color: Theme.foregroundSecondary
                wrapMode: Text.Wrap
            }
        }
        RowLayout {
            Layout.fillWidth: true
            StyledTextField {
                id: subdomainField
            objectName: "subdomainField"
                Layout.fillWidth: true
                text: step.model.subdomain
                onTextEdited: (value) => step.model.subdomain = value
                placeholder: Strings.localized("settings.custom-domains.subdomain.placeholder")
                focusState: stepFocus
                focusValue: true
                contentType: StyledTextField.Url
                idiom: step.idiom
                accessibleName: Strings.localized("settings.custom-domains.subdomain.heading")
            }
            Text {
                objectName: "subdomainSuffix"
                Layout.maximumWidth: 200
                text: step.model.subdomainSuffix
                textFormat: Text.PlainText
                font: Theme.defaultFont(Font.Medium)
                color: Theme.foregroundPrimary
                elide: Text.ElideLeft
            }
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.paddingSmall
            Item { Layout.fillWidth: true }
            StatefulButton {
                objectName: "backButton"
                visible: !step.mobile
                appearance: StatefulButton.Secondary
                idiom: step.idiom
                text: Strings.localized("button.back")
                Accessible.name: text
                onClicked: step.model.goBack()
            }
            StatefulButton {
                objectName: "continueButton"
                appearance: StatefulButton.Primary
                idiom: step.idiom
                text: Strings.localized("button.continue")
                Accessible.name: text
                isLoading: step.model.isLoading
                isDefault: step.model.canContinueSubdomain
                onClicked: step.proceed()
            }
        }
    }
}
