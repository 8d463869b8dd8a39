import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// Cancel (desktop only) and Add of the integration forms. Add is enabled
// only while the model allows a submission and shows progress while a run
// goes.
RowLayout {
    id: row

    required property IntegrationConfigurationViewModel model
    property int idiom: Theme.idiom

    spacing: Theme.paddingSmall

    Item { Layout.fillWidth: true }
    StatefulButton {
        objectName: "cancelButton"
        visible: row.idiom !== Idiom.Mobile
        appearance: StatefulButton.Secondary
        idiom: row.idiom
        text: Strings.localized("button.cancel")
        Accessible.name: text
        onClicked: row.model.cancel()
    }
    StatefulButton {
        objectName: "addButton"
        appearance: StatefulButton.Primary
        idiom: row.idiom
        text: Strings.localized("button.add")
        Accessible.name: text
        isLoading: row.model.isLoading
        isDefault: row.model.canSubmit || row.model.isLoading
        onClicked: row.model.submit()
    }
}
