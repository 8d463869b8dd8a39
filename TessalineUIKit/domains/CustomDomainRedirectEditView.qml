import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// The redirect address, edited in place; an address that cannot be saved
// says so under the field. The redirect screen's failures show in its alert.
ColumnLayout {
    id: editor

    required property CustomDomainRedirectViewModel model
    property int idiom: Theme.idiom
    readonly property alias field: field

    spacing: Theme.paddingExtraSmall

    FocusState { id: editorFocus }

    Text {
        Layout.fillWidth: true
        text: Strings.localized("settings.custom-domains.redirect.field-title")
        textFormat: Text.PlainText
        font: Theme.defaultFont(Font.Medium)
        color: Theme.foregroundPrimary
    }
    StyledTextField {
        id: field
        objectName: "redirectField"
        Layout.fillWidth: true
        text: editor.model.redirectPage
        onTextEdited: (value) => editor.model.redirectPage = value
        placeholder: Strings.localized("settings.custom-domains.domain-placeholder")
        focusState: editorFocus
        focusValue: true
        contentType: StyledTextField.Url
        idiom: editor.idiom
        accessibleName: Strings.localized("settings.custom-domains.redirect.field-title")
    }
    Text {
        objectName: "redirectInvalid"
        Layout.fillWidth: true
        visible: !editor.model.isRedirectValid
        text: Strings.localized("settings.custom-domains.redirect.invalid")
        textFormat: Text.PlainText
        font: Theme.mediumFont(Font.Normal)
        color: Theme.foregroundError
        wrapMode: Text.Wrap
    }

    ErrorAlert {
        objectName: "redirectErrorAlert"
        parent: T.Overlay.overlay
        error: editor.model.error
        // Back to the address, to correct it.
        onDismissed: {
            editor.model.error = null
            field.requestFocus()
        }
    }
}
