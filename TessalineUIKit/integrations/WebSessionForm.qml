import QtQuick
import QtQuick.Layouts
import Tessaline.UI

// The wait for a web sign-in: the provider's page opens in the browser when
// the form appears, and the form waits until the browser hands the
// application this attempt's callback (then the model connects the account).
FocusScope {
    id: form

    required property IntegrationConfigurationViewModel model
    property int idiom: Theme.idiom
    readonly property bool mobile: idiom === Idiom.Mobile

    implicitWidth: Math.max(245, column.implicitWidth + 40)
    implicitHeight: column.implicitHeight + 40

    Component.onCompleted: model.onAppear()

    // The window that started the sign-in comes forward from the browser,
    // after whatever the application raises for the incoming address.
    property var hostWindow: Window.window
    Connections {
        target: form.model.authSession
        function onCallbackReceived() { raiseLater.restart() }
    }
    Timer {
        id: raiseLater
        interval: 0
        onTriggered: IntegrationLinks.bringToFront(form.hostWindow)
    }
    Keys.onEscapePressed: form.model.cancel()

    ColumnLayout {
        id: column
        x: 20
        y: 20
        width: form.width - 40
        spacing: 20

        Text {
            objectName: "webTitle"
            Layout.fillWidth: true
            Layout.preferredWidth: 205
            text: Strings.localized(form.model.isLoading ? "settings.integrations.configuration.web.title-processing"
                                                         : "settings.integrations.configuration.web.title-waiting")
            font: Theme.defaultFont(Font.Medium)
            color: Theme.foregroundPrimary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        ProgressIndicator {
            Layout.alignment: Qt.AlignHCenter
            idiom: form.idiom
        }
        StatefulButton {
            objectName: "cancelButton"
            Layout.alignment: Qt.AlignHCenter
            visible: !form.mobile
            appearance: StatefulButton.Secondary
            idiom: form.idiom
            text: Strings.localized("button.cancel")
            Accessible.name: text
            onClicked: form.model.cancel()
        }
    }
}
