import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// The wait for a web sign-in: the provider's page opens in the browser when
// the form appears, and the form waits until the browser hands the
// application this attempt's callback (then the model connects the account).
// When connecting fails, Try Again starts a new attempt.
FocusScope {
    id: form

    required property IntegrationConfigurationViewModel model
    property int idiom: Theme.idiom
    readonly property bool mobile: idiom === Idiom.Mobile

    implicitWidth: Math.max(245, column.implicitWidth + 40)
    implicitHeight: column.implicitHeight + 40

    // Once the form is in its window, so that an alert about a page no
    // browser opened has the window's overlay to show in.
    Timer {
        interval: 0
        running: true
        onTriggered: form.model.onAppear()
    }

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
    Keys.onReturnPressed: form.model.retry()
    Keys.onEnterPressed: form.model.retry()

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
                                  : form.model.canRetry ? "settings.integrations.configuration.web.title-failed"
                                                        : "settings.integrations.configuration.web.title-waiting")
            textFormat: Text.PlainText
            font: Theme.defaultFont(Font.Medium)
            color: Theme.foregroundPrimary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        ProgressIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: !form.model.canRetry
            idiom: form.idiom
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: Theme.paddingSmall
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
                id: retryButton
                objectName: "retryButton"
                visible: form.model.canRetry
                appearance: StatefulButton.Primary
                idiom: form.idiom
                text: Strings.localized("button.try-again")
                Accessible.name: text
                onClicked: form.model.retry()
            }
        }
    }

    // The provider's page that no browser opened: its address to copy.
    UnopenedLinkAlert {
        objectName: "signInPageUnopenedAlert"
        parent: T.Overlay.overlay
        opener: form.model.signInPage
    }
}
