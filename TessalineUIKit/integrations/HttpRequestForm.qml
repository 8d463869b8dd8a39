pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// A user-defined HTTP shortening service: endpoint, the parameter that
// carries the address and the one that carries a slug, the headers, the
// method and body encoding, and the query or body parameters. Add asks the
// service for a test short link before anything is stored. Return moves
// through the three fields and never submits from them.
FocusScope {
    id: form

    required property IntegrationConfigurationViewModel model
    property int idiom: Theme.idiom
    // False where the host shows the ConfigurationButtonRow itself (a
    // sheet's footer, in view however far the form scrolls).
    property bool showsButtons: true
    readonly property bool mobile: idiom === Idiom.Mobile
    readonly property real labelInset: mobile ? 0 : -10

    implicitWidth: mobile ? column.implicitWidth + 40 : 480
    implicitHeight: column.implicitHeight + 40

    FocusState { id: formFocus }

    Keys.onEscapePressed: form.model.cancel()
    Keys.onReturnPressed: if (form.model.canSubmit) form.model.submit()
    Keys.onEnterPressed: if (form.model.canSubmit) form.model.submit()

    ColumnLayout {
        id: column
        x: 20
        y: 20
        width: form.width - 40
        spacing: 24

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                visible: !form.mobile
                Text {
                    Layout.fillWidth: true
                    text: Strings.localized("settings.integrations.custom-service.title")
                    textFormat: Text.PlainText
                    font: Theme.titleFont(Font.Bold)
                    color: Theme.foregroundPrimary
                }
                StatefulButton {
                    objectName: "helpButton"
                    iconName: "help-about-symbolic"
                    iconSize: 16
                    iconColor: Theme.foregroundSecondary
                    Accessible.name: Strings.localized("settings.integrations.custom-service.help")
                    onClicked: helpLink.open()
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.paddingSmall
                FieldLabel {
                    text: Strings.localized("settings.integrations.custom-service.api-endpoint")
                }
                StyledTextField {
                    id: endpointField
                    objectName: "endpointField"
                    Layout.fillWidth: true
                    text: form.model.endpoint
                    // The cursor tells which of two equal items an edit took.
                    onTextEdited: (value) => form.model.editEndpoint(value, endpointField.input.cursorPosition)
                    placeholder: Strings.localized("settings.integrations.custom-service.api-endpoint")
                    focusState: formFocus
                    focusValue: 0
                    contentType: StyledTextField.Url
                    idiom: form.idiom
                    border.width: form.model.endpointIsInvalid || form.model.endpointMaskIsEdited ? 1 : 0
                    border.color: Theme.foregroundError
                    Keys.onReturnPressed: formFocus.value = 1
                    Keys.onEnterPressed: formFocus.value = 1
                }
            }
            Text {
                objectName: "endpointError"
                Layout.fillWidth: true
                visible: form.model.endpointIsInvalid || form.model.endpointMaskIsEdited
                text: Strings.localized(form.model.endpointMaskIsEdited
                                        ? "settings.integrations.custom-service.endpoint-mask-edited"
                                        : "settings.integrations.custom-service.endpoint-invalid")
                textFormat: Text.PlainText
                font: Theme.smallFont(Font.Normal)
                color: Theme.foregroundError
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.paddingSmall
                FieldLabel {
                    text: Strings.localized("settings.integrations.custom-service.url-key")
                }
                StyledTextField {
                    objectName: "urlKeyField"
                    Layout.fillWidth: true
                    text: form.model.urlParameterKey
                    onTextEdited: (value) => form.model.urlParameterKey = value
                    placeholder: Strings.localized("settings.integrations.custom-service.url-key")
                    focusState: formFocus
                    focusValue: 1
                    contentType: StyledTextField.CustomValue
                    idiom: form.idiom
                    Keys.onReturnPressed: formFocus.value = 2
                    Keys.onEnterPressed: formFocus.value = 2
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.paddingSmall
                FieldLabel {
                    text: Strings.localized("settings.integrations.custom-service.slug-key")
                }
                StyledTextField {
                    objectName: "slugKeyField"
                    Layout.fillWidth: true
                    text: form.model.slugParameterKey
                    onTextEdited: (value) => form.model.slugParameterKey = value
                    placeholder: Strings.localized("settings.integrations.custom-service.slug-key")
                    focusState: formFocus
                    focusValue: 2
                    contentType: StyledTextField.CustomValue
                    idiom: form.idiom
                    Keys.onReturnPressed: formFocus.value = null
                    Keys.onEnterPressed: formFocus.value = null
                }
            }
        }

        Group {
            Layout.fillWidth: true
            title: Strings.localized("settings.integrations.custom-service.http-headers")
            KeyValueForm {
                objectName: "headersForm"
                width: parent.width
                collection: form.model.headers
                idiom: form.idiom
                masksValues: true
                title: Strings.localized("settings.integrations.custom-service.http-headers")
            }
        }

        Group {
            Layout.fillWidth: true
            title: Strings.localized("settings.integrations.custom-service.http-request")
            ColumnLayout {
                width: parent.width
                spacing: 10
                Segments {
                    objectName: "methodPicker"
                    Layout.fillWidth: true
                    Layout.leftMargin: form.mobile ? 0 : 14
                    Layout.rightMargin: form.mobile ? 0 : 14
                    Layout.topMargin: 5
                    label: Strings.localized("HTTP Method")
                    options: ["GET", "POST"]
                    current: form.model.isPost ? 1 : 0
                    onChosen: (index) => form.model.isPost = index === 1
                }
                Separator {
                    Layout.fillWidth: true
                    visible: form.model.isPost
                    thickness: Separator.Hairline
                }
                Segments {
                    objectName: "contentTypePicker"
                    Layout.fillWidth: true
                    Layout.leftMargin: form.mobile ? 0 : 14
                    Layout.rightMargin: form.mobile ? 0 : 14
                    Layout.bottomMargin: 5
                    visible: form.model.isPost
                    label: Strings.localized("Content Type")
                    options: ["JSON", "Form Encoded"]
                    current: form.model.isFormEncoded ? 1 : 0
                    onChosen: (index) => form.model.isFormEncoded = index === 1
                }
            }
        }

        Group {
            id: parametersGroup
            objectName: "parametersGroup"
            Layout.fillWidth: true
            title: Strings.localized(form.model.isPost ? "settings.integrations.custom-service.http-body"
                                                       : "settings.integrations.custom-service.http-query")
            KeyValueForm {
                objectName: "bodyForm"
                width: parent.width
                collection: form.model.body
                idiom: form.idiom
                masksValues: true
                title: parametersGroup.title
            }
        }

        ConfigurationButtonRow {
            Layout.fillWidth: true
            visible: form.showsButtons
            model: form.model
            idiom: form.idiom
        }
    }

    // The name beside a field: a filled field shows no placeholder. Beside
    // it, not over it, so the form keeps its height.
    component FieldLabel: Text {
        textFormat: Text.PlainText
        objectName: "fieldLabel"
        Layout.preferredWidth: 130
        elide: Text.ElideRight
        font: Theme.mediumFont(Font.Normal)
        color: Theme.foregroundSecondary
        Accessible.ignored: true
    }

    // A titled box on the secondary background.
    component Group: ColumnLayout {
        id: group
        property string title
        default property alias content: box.data
        spacing: 6
        Text {
            objectName: "groupTitle"
            text: group.title
            textFormat: Text.PlainText
            font: Theme.defaultFont(Font.Bold)
            color: Theme.foregroundPrimary
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: box.childrenRect.height + 8
            radius: 8
            color: Theme.backgroundSecondary
            Item {
                id: box
                x: 0
                y: 4
                width: parent.width
                height: childrenRect.height
            }
        }
    }

    // A labelled segmented picker: radio buttons, so that assistive tools
    // read which one is in force.
    component Segments: RowLayout {
        id: segments
        property string label
        property var options: []
        property int current: 0
        signal chosen(int index)
        spacing: Theme.paddingSmall
        Text {
            Layout.fillWidth: true
            text: segments.label
            textFormat: Text.PlainText
            font: Theme.mediumFont(Font.Normal)
            color: Theme.foregroundPrimary
        }
        Row {
            spacing: 0
            Repeater {
                model: segments.options
                delegate: T.RadioButton {
                    id: segment
                    required property int index
                    required property string modelData
                    objectName: "segment"
                    text: modelData
                    // The check follows the owner's value alone: no group
                    // unchecks a neighbour, and a press that flips the check
                    // on its own (ending the binding) gets the binding back.
                    autoExclusive: false
                    checked: segments.current === index
                    onToggled: checked = Qt.binding(() => segments.current === index)
                    focusPolicy: Qt.StrongFocus
                    hoverEnabled: false
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    implicitHeight: implicitContentHeight + topPadding + bottomPadding
                    indicator: null
                    font: Theme.mediumFont(checked ? Font.Medium : Font.Normal)
                    Accessible.name: segments.label + " " + modelData
                    onClicked: segments.chosen(index)
                    // A screen reader's Press asks for it as a click does.
                    function accessiblePressAction() {
                        if (segment.enabled)
                            segment.clicked()
                    }
                    // Return presses it as Space does, not the form's Add.
                    Keys.onReturnPressed: segment.clicked()
                    Keys.onEnterPressed: segment.clicked()
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 4
                    bottomPadding: 4
                    contentItem: Text {
                        text: segment.text
                        textFormat: Text.PlainText
                        font: segment.font
                        color: segment.checked ? Theme.buttonPrimaryForeground : Theme.foregroundPrimary
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: 5
                        color: segment.checked ? Theme.buttonPrimaryBackground : Theme.backgroundTertiary
                    }
                    FocusRing {
                        target: segment
                        targetRadius: 5
                    }
                }
            }
        }
    }

    // The help page; when no browser takes it, its address to copy.
    LinkOpener {
        id: helpLink
        address: IntegrationLinks.customServiceHelpAddress
    }
    UnopenedLinkAlert {
        objectName: "helpUnopenedAlert"
        parent: T.Overlay.overlay
        opener: helpLink
    }
}
