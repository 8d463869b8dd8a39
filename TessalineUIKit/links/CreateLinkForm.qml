import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Tessaline.UI

// The new-link form: destination, domain drop-down, custom slug and tags
// (each only where the chosen domain takes them), the error line and the
// Create button. It lays out and forwards; the rules live in CreateLinkModel
// and CreateLinkFormRules.
//
// For hosts:
//   model        required; the form's CreateLinkModel. A page builds it where
//                the form lives (`model: CreateLinkModel {}` reaches the
//                repositories through AppServices) or hands in one it keeps.
//                The pop-up calls model.onAppearDesktop() before it shows
//                the panel, and listens to model.succeeded and
//                model.signUpRequested. An address the model offers once
//                read (destinationOffered) shows selected whole.
//   actionsView  default property: items placed at the end of the
//                destination row (the pop-up panel's menu button). Optional.
//   appear()     call when the form comes on screen again without its window
//                being shown anew; showing the window calls it already. It
//                focuses the destination when that is empty; otherwise it
//                shows the start of the address it was filled with, selected
//                whole, so that what is typed replaces it (Return still
//                creates from it), and the field that last had the keys has
//                them again, or none where a creation cleared the focus.
//                What had the keys outside the fields (a button, a row beside
//                the form) gives them to the destination.
//   width        the form fills the width it is given (276 in the pop-up).
//
// Keys: Return moves to the next field (also from an empty slug, which is
// optional), or creates from the last one; Tab
// moves between the text fields and then on through every control; Return
// elsewhere and Ctrl+Return press Create; Escape is left to the host. While
// no control has the keys, typing goes on in the destination.
FocusScope {
    id: form

    required property CreateLinkModel model
    default property alias actionsView: actionsSlot.data
    // Made at the first opening: the form shows without it (and without
    // the controls style it is drawn with).
    property T.Menu domainMenu: null

    function openDomainMenu() {
        if (domainMenu === null)
            domainMenu = Qt.createComponent("DomainMenu.qml").createObject(dropDown, {
                parent: dropDown,
                model: form.model
            })
        domainMenu.open()
    }
    property int idiom: Theme.idiom

    readonly property bool mobile: idiom === Idiom.Mobile
    readonly property real inset: mobile ? Theme.paddingSmall : 0
    readonly property bool loading: model.state === CreateLinkModel.Loading
    // The button's state (its success confirmation included) and the error
    // line are the model's.
    readonly property int buttonState: model.buttonState
    readonly property string error: model.errorLine
    readonly property alias focusState: formFocus
    readonly property string title: Strings.localized("create-link.title")

    implicitWidth: 276 + 2 * inset
    implicitHeight: column.implicitHeight + 2 * inset

    function startCreation() {
        // A tag still being typed goes with the link.
        if (tagsField.visible)
            tagsField.commit()
        form.model.startSubmit()
    }
    function holds(item: Item): bool {
        for (let p = item; p; p = p.parent) {
            if (p === form)
                return true
        }
        return false
    }
    function clearFocus() {
        form.focusCleared = true
        formFocus.value = null
        const window = hostWindow
        if (window && window.activeFocusItem && holds(window.activeFocusItem))
            window.activeFocusItem.focus = false
    }
    // Return or Tab in a text field; answers whether the key was used.
    function handleKey(from: int, key: int, fieldEmpty: bool): bool {
        const move = CreateLinkFormRules.keyMove(form.model.hasCustomSlug, form.model.hasTags, from, key, fieldEmpty)
        if (!move.handled)
            return false
        if (move.creates) {
            clearFocus()
            startCreation()
        } else {
            formFocus.value = move.focus
        }
        return true
    }
    function appear() {
        const empty = form.model.destinationURL.length === 0
        const target = !empty && form.lastFieldFocus !== null ? form.lastFieldFocus
                                                               : CreateLinkFormRules.DestinationURL
        if (!empty && (form.focusCleared || target === CreateLinkFormRules.DestinationURL))
            destinationField.selectWhole()
        else if (!empty)
            destinationField.showStart()
        if (!empty && form.focusCleared) {
            // No control has the keys; the form itself takes what is typed.
            TabOrder.clearFocusWithin(form)
            form.forceActiveFocus()
            return
        }
        // Set anew, so that the field takes the keys even where the state
        // already named it.
        formFocus.value = null
        formFocus.value = target
    }

    FocusState { id: formFocus }
    // The field that last had the keys while the window was active (null
    // once another control took them), and whether a creation cleared the
    // focus: a window losing its focus takes it from the fields too, and
    // neither counts.
    property var lastFieldFocus: null
    property bool focusCleared: false
    Connections {
        target: formFocus
        function onValueChanged() {
            if (formFocus.value !== null)
                form.focusCleared = false
            if (form.hostWindow && form.hostWindow.active)
                form.lastFieldFocus = formFocus.value
        }
    }

    // Typing while no control has the keys goes on in the destination.
    Keys.onPressed: (event) => {
        const typing = event.text.length > 0 && event.text.charCodeAt(0) >= 32
                       && (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)) === 0
        if (!typing || !form.hostWindow || form.hostWindow.activeFocusItem !== form || form.loading)
            return
        event.accepted = true
        const input = form.mobile ? null : destinationField.input
        formFocus.value = CreateLinkFormRules.DestinationURL
        if (!input) {
            form.model.destinationURL += event.text
            return
        }
        input.forceActiveFocus()
        // Over the address the opening selected, not in front of it.
        if (input.selectedText.length > 0)
            input.remove(input.selectionStart, input.selectionEnd)
        input.insert(input.cursorPosition, event.text)
        form.model.destinationURL = input.text
    }

    // A link made empties the form: what is typed next is a new address, not
    // a tag. Where the creation cleared the focus, it stays cleared.
    Connections {
        target: form.model
        function onDestinationURLChanged() {
            if (form.model.state === CreateLinkModel.Success && form.model.destinationURL.length === 0
                    && formFocus.value !== null)
                formFocus.value = CreateLinkFormRules.DestinationURL
        }
        // The clipboard's address came after the form showed: it reads as
        // at an opening, so that typing replaces it rather than joins it.
        function onDestinationOffered() {
            destinationField.selectWhole()
        }
    }

    // Untyped on purpose: typed access to the attached window crashes Qt 6.4's
    // compiled bindings.
    property var hostWindow: Window.window
    onHostWindowChanged: if (hostWindow && hostWindow.visible) appear()
    Connections {
        target: form.hostWindow
        function onVisibleChanged() {
            if (form.hostWindow.visible)
                form.appear()
        }
    }

    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: createButton.enabled && form.visible
        onActivated: form.startCreation()
    }

    // Return that no field used presses the default button.
    Keys.onReturnPressed: (event) => {
        event.accepted = createButton.enabled
        if (event.accepted)
            form.startCreation()
    }
    Keys.onEnterPressed: (event) => {
        event.accepted = createButton.enabled
        if (event.accepted)
            form.startCreation()
    }

    ColumnLayout {
        id: column
        x: form.inset
        y: form.inset
        width: form.width - 2 * form.inset
        spacing: 12

        // Destination and the host's actions.
        RowLayout {
            id: destinationRow
            Layout.fillWidth: true
            spacing: 8

            Keys.onTabPressed: (event) => {
                event.accepted = form.handleKey(CreateLinkFormRules.DestinationURL, CreateLinkFormRules.Tab,
                                                form.model.destinationURL.length === 0)
            }
            // The phone field leaves Return to its row.
            Keys.onReturnPressed: (event) => {
                event.accepted = form.handleKey(CreateLinkFormRules.DestinationURL, CreateLinkFormRules.Submit,
                                                form.model.destinationURL.length === 0)
            }

            // One field per idiom; only the shown one takes part in the focus.
            WrappedTextField {
                id: destinationField
                objectName: "destinationField"
                Layout.fillWidth: true
                visible: !form.mobile
                enabled: !form.loading
                text: form.model.destinationURL
                onTextEdited: (value) => form.model.destinationURL = value
                fontSize: Theme.titleSize
                placeholder: Strings.localized("create-link.destination-url.placeholder")
                accessibleName: Strings.localized("create-link.destination-url.accessibility-label")
                focusState: visible ? formFocus : null
                focusValue: CreateLinkFormRules.DestinationURL
                tabSubmits: false
                urlEntry: true
                onSubmitted: form.handleKey(CreateLinkFormRules.DestinationURL, CreateLinkFormRules.Submit, false)
            }
            StyledTextField {
                objectName: "phoneDestinationField"
                Layout.fillWidth: true
                visible: form.mobile
                enabled: !form.loading
                text: form.model.destinationURL
                onTextEdited: (value) => form.model.destinationURL = value
                placeholder: Strings.localized("create-link.destination-url.placeholder")
                accessibleName: Strings.localized("create-link.destination-url.accessibility-label")
                focusState: visible ? formFocus : null
                focusValue: CreateLinkFormRules.DestinationURL
                accessories: StyledTextField.Clear | StyledTextField.Paste
                appearance: StyledTextField.Inline
                contentType: StyledTextField.Url
                idiom: form.idiom
            }
            Row {
                id: actionsSlot
                Layout.alignment: Qt.AlignVCenter
                spacing: 4
            }
        }

        // Domain drop-down, then the slug where the domain takes one.
        RowLayout {
            id: domainRow
            Layout.fillWidth: true
            spacing: 12
            enabled: !form.loading

            T.AbstractButton {
                id: dropDown
                objectName: "domainDropDown"
                Layout.maximumWidth: form.model.hasCustomSlug ? (form.mobile ? 120 : 100) : Infinity
                Layout.preferredWidth: implicitWidth
                transform: Translate { x: form.mobile ? 0 : -3 }
                topPadding: form.mobile ? 12 : 6
                bottomPadding: topPadding
                leftPadding: form.mobile ? 16 : 8
                rightPadding: leftPadding
                implicitWidth: Math.ceil(implicitContentWidth + leftPadding + rightPadding)
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                focusPolicy: Qt.StrongFocus
                hoverEnabled: false
                Accessible.role: Accessible.ButtonMenu
                Accessible.name: Strings.localized("create-link.domain.accessibility-label")
                Accessible.description: form.model.domainName

                onClicked: form.openDomainMenu()
                // A screen reader's Press opens the list, as a click does.
                function accessiblePressAction() {
                    if (dropDown.enabled)
                        form.openDomainMenu()
                }
                Keys.onReturnPressed: form.openDomainMenu()
                Keys.onEnterPressed: form.openDomainMenu()
                Keys.onDownPressed: form.openDomainMenu()

                contentItem: RowLayout {
                    spacing: 6
                    Text {
                        objectName: "domainLabel"
                        Layout.fillWidth: true
                        // Whole pixels: the layout rounds down, which would cut the last letter.
                        Layout.preferredWidth: Math.ceil(implicitWidth)
                        Layout.maximumWidth: Math.ceil(implicitWidth)
                        text: form.model.domainName
                        textFormat: Text.PlainText
                        font: Theme.defaultFont(Font.Normal)
                        color: Theme.foregroundPrimary
                        elide: Text.ElideRight
                    }
                    Icon {
                        name: "pan-down-symbolic"
                        size: Theme.symbolSize
                        implicitWidth: Theme.symbolSize
                        implicitHeight: Theme.symbolSize
                        color: Theme.foregroundPrimary
                    }
                }
                background: Rectangle {
                    radius: form.mobile ? 12 : 5
                    color: dropDown.pressed || (form.domainMenu !== null && form.domainMenu.visible) ? Theme.popupBackgroundHighlighted : Theme.popupBackground
                    border.width: 1 / Math.max(1, Screen.devicePixelRatio)
                    border.color: Theme.popupBorder
                }
                FocusRing {
                    target: dropDown
                    targetRadius: form.mobile ? 12 : 5
                }
            }

            RowLayout {
                id: slugRow
                Layout.fillWidth: true
                visible: form.model.hasCustomSlug
                spacing: 6

                Keys.onTabPressed: (event) => {
                    event.accepted = form.handleKey(CreateLinkFormRules.Slug, CreateLinkFormRules.Tab,
                                                    form.model.slug.length === 0)
                }
                // The field takes Return and Enter only while it holds text.
                Keys.onReturnPressed: (event) => {
                    event.accepted = form.handleKey(CreateLinkFormRules.Slug, CreateLinkFormRules.Submit,
                                                    form.model.slug.length === 0)
                }
                Keys.onEnterPressed: (event) => {
                    event.accepted = form.handleKey(CreateLinkFormRules.Slug, CreateLinkFormRules.Submit,
                                                    form.model.slug.length === 0)
                }

                Text {
                    visible: !form.mobile
                    text: "/"
                    textFormat: Text.PlainText
                    color: Theme.foregroundSecondary
                    font: Theme.mediumFont(Font.Normal)
                }
                WrappedTextField {
                    objectName: "slugField"
                    Layout.fillWidth: true
                    visible: !form.mobile
                    text: form.model.slug
                    onTextEdited: (value) => form.model.slug = value
                    fontSize: Theme.mediumSize
                    placeholder: Strings.localized("create-link.slug.add-placeholder")
                    focusState: visible ? formFocus : null
                    focusValue: CreateLinkFormRules.Slug
                    tabSubmits: false
                    onSubmitted: form.handleKey(CreateLinkFormRules.Slug, CreateLinkFormRules.Submit, false)
                }
                StyledTextField {
                    objectName: "phoneSlugField"
                    Layout.fillWidth: true
                    visible: form.mobile
                    text: form.model.slug
                    onTextEdited: (value) => form.model.slug = value
                    placeholder: Strings.localized("create-link.slug.add-placeholder")
                    focusState: visible ? formFocus : null
                    focusValue: CreateLinkFormRules.Slug
                    appearance: StyledTextField.Inline
                    idiom: form.idiom
                    leadingView: slash
                }
            }
            Item {
                visible: !slugRow.visible
                Layout.fillWidth: true
            }
        }

        TagTextField {
            id: tagsField
            objectName: "tagsField"
            Layout.fillWidth: true
            visible: form.model.hasTags
            placeholder: Strings.localized("create-link.tags.placeholder")
            tags: form.model.tags
            onTagsEdited: (value) => form.model.tags = value
            focusState: formFocus
            focusValue: CreateLinkFormRules.Tags
            appearance: StyledTextField.Inline
        }

        ErrorView {
            objectName: "errorLine"
            Layout.fillWidth: true
            visible: form.error.length > 0
            error: form.error
        }

        // Takes the free height of a phone screen; none on the desktop.
        Item {
            visible: form.mobile
            Layout.fillHeight: true
        }

        StatefulButton {
            id: createButton
            objectName: "createButton"
            Layout.fillWidth: true
            appearance: StatefulButton.Primary
            idiom: form.idiom
            isLoading: CreateLinkFormRules.isLoading(form.buttonState)
            isDefault: CreateLinkFormRules.isDefault(form.buttonState)
            enabled: form.model.isCreateEnabled && !isLoading && isDefault
            text: Strings.localized(CreateLinkFormRules.labelKey(form.buttonState))
            Accessible.name: text
            onClicked: form.startCreation()

            Row {
                spacing: 6
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: name.length > 0
                    name: CreateLinkFormRules.iconName(form.buttonState)
                    size: 14
                    color: createButton.foregroundColor
                }
                Text {
                    objectName: "createButtonLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: createButton.text
                    textFormat: Text.PlainText
                    font: createButton.font
                    color: createButton.foregroundColor
                }
            }
        }
    }

    Component {
        id: slash
        Text {
            text: "/"
            textFormat: Text.PlainText
            color: Theme.foregroundSecondary
            font: Theme.systemFont(16, Font.Normal)
        }
    }
}
