import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tessaline.UI

// The set-up flow's first step: the domain, and whether it is unused or
// already serves a website. Continue (Return) needs both; Cancel (Escape)
// closes the flow.
FocusScope {
    id: step

    required property CustomDomainSetupViewModel model
    property int idiom: Theme.idiom
    readonly property bool mobile: idiom === Idiom.Mobile

    function proceed() {
        if (step.model.canContinueDomain && !step.model.isLoading)
            step.model.continueFromDomain()
    }

    Accessible.role: Accessible.Pane
    Accessible.name: Strings.localized("settings.custom-domains.title")

    Keys.onReturnPressed: step.proceed()
    Keys.onEnterPressed: step.proceed()
    Keys.onEscapePressed: step.model.close()

    FocusState { id: stepFocus }

    // Typing goes to the field whenever the step comes on screen.
    Component.onCompleted: domainField.requestFocus()
    StackView.onActivated: domainField.requestFocus()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.paddingNormal
        spacing: Theme.paddingNormal

        Text {
            Layout.fillWidth: true
            visible: !step.mobile
            text: Strings.localized("settings.custom-domains.title")
            textFormat: Text.PlainText
            font: Theme.titleFont(Font.Medium)
            color: Theme.foregroundPrimary
        }
        StyledTextField {
            id: domainField
            objectName: "domainField"
            Layout.fillWidth: true
            text: step.model.domain
            onTextEdited: (value) => step.model.domain = value
            placeholder: Strings.localized("settings.custom-domains.domain-placeholder")
            focusState: stepFocus
            focusValue: true
            contentType: StyledTextField.Url
            idiom: step.idiom
            accessibleName: Strings.localized("settings.custom-domains.redirect.your-domain")
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.paddingSmall
            OptionSelectionButton {
                id: unusedOption
                objectName: "unusedOption"
                Layout.fillWidth: true
                idiom: step.idiom
                text: Strings.localized("settings.custom-domains.options.unused-domain")
                isChoiceMade: step.model.usage !== CustomDomainSetupViewModel.None
                Accessible.name: text
                onClicked: step.model.selectUsage(CustomDomainSetupViewModel.Unused)
                Binding on isSelected { value: step.model.usage === CustomDomainSetupViewModel.Unused }
            }
            OptionSelectionButton {
                id: websiteOption
                objectName: "websiteOption"
                Layout.fillWidth: true
                idiom: step.idiom
                text: Strings.localized("settings.custom-domains.options.website-domain")
                isChoiceMade: step.model.usage !== CustomDomainSetupViewModel.None
                Accessible.name: text
                onClicked: step.model.selectUsage(CustomDomainSetupViewModel.Website)
                Binding on isSelected { value: step.model.usage === CustomDomainSetupViewModel.Website }
            }
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.paddingSmall
            Item { Layout.fillWidth: true }
            StatefulButton {
                objectName: "cancelButton"
                visible: !step.mobile
                appearance: StatefulButton.Secondary
                idiom: step.idiom
                text: Strings.localized("button.cancel")
                Accessible.name: text
                onClicked: step.model.close()
            }
            StatefulButton {
                objectName: "continueButton"
                appearance: StatefulButton.Primary
                idiom: step.idiom
                text: Strings.localized("button.continue")
                Accessible.name: text
                isLoading: step.model.showsDomainProgress
                isDefault: step.model.canContinueDomain && !step.model.isLoading
                onClicked: step.proceed()
            }
        }
    }
}
