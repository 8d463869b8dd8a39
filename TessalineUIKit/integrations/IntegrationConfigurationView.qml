import QtQuick
import Tessaline.UI

// The screen on which the user connects a shortening integration or edits a
// stored configuration: the web sign-in wait, the credentials form or the
// user-defined HTTP service form, by the integration's kind. It never closes
// itself: Cancel runs the model's cancel and a successful run its
// completion, which the opener (IntegrationListView) turns into closing.
//
// For hosts:
//   model   required; the IntegrationConfigurationViewModel to show (the
//           list model's setupConfigurationViewModel or
//           editingConfigurationViewModel).
//   idiom   the layout idiom; desktop shows the Cancel buttons and titles.
//   formButtons  false: the host shows the form's buttons itself (a sheet's
//           footer: ConfigurationButtonRow, where `hasButtons`).
// Size: the form's own (245 wide for credentials and the web wait, 480 for
// the HTTP service); an integration without settings shows nothing.
FocusScope {
    id: screen

    required property IntegrationConfigurationViewModel model
    property int idiom: Theme.idiom
    property bool formButtons: true
    readonly property Item form: loader.item as Item
    // The kinds whose form ends with Cancel and Add.
    readonly property bool hasButtons: model.kind === IntegrationConfigurationViewModel.Credentials
                                       || model.kind === IntegrationConfigurationViewModel.HttpRequest

    implicitWidth: form ? form.implicitWidth : 0
    implicitHeight: form ? form.implicitHeight : 0

    // Rounded like the sheet that presents it.
    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.backgroundPrimary
    }

    Loader {
        id: loader
        objectName: "formLoader"
        anchors.fill: parent
        focus: true
        Component.onCompleted: {
            const kind = screen.model.kind
            const file = kind === IntegrationConfigurationViewModel.WebSession ? "WebSessionForm.qml"
                       : kind === IntegrationConfigurationViewModel.Credentials ? "CredentialsForm.qml"
                       : kind === IntegrationConfigurationViewModel.HttpRequest ? "HttpRequestForm.qml"
                       : ""
            if (file.length > 0 && screen.hasButtons)
                setSource(file, { model: screen.model, idiom: screen.idiom, focus: true,
                                  showsButtons: screen.formButtons })
            else if (file.length > 0)
                setSource(file, { model: screen.model, idiom: screen.idiom, focus: true })
        }
    }

    ErrorAlert {
        objectName: "errorAlert"
        parent: screen
        error: screen.model.error
        onDismissed: screen.model.error = null
    }
}
