import QtQuick
import Tessaline.UI

// Tag entry: the entered tags as removable chips, then the text input, in one
// row that scrolls horizontally. A comma or a tab, or Tab/Return in a
// non-empty input, turns the text into a tag; backspace in the empty input
// removes the last tag. Each chip's remove button is a Tab stop before the
// input; Left at the input's start goes to the last chip, Left and Right go
// from chip to chip and back to the input. After a chip is removed by its
// keys they go to the chip now in its place (or the one before, where it was
// the last), to the chip itself and not its remove button, or to the input
// where none is left: a second press of the key removes nothing.
//
// `tags` is the caller's: bind it to a model and write the model back from
// `tagsEdited`. The field assigns `tags` only when nobody took the edit, so
// the binding survives editing and a model that resets or loads shows its
// tags here. Unbound, `tags` simply follows the editing.
Item {
    id: field

    property string placeholder
    property var tags: []
    property FocusState focusState: null
    property var focusValue: null
    property int appearance: StyledTextField.Inline

    readonly property alias input: input
    readonly property alias flickable: flickable

    signal tagsEdited(var tags)

    function sameTags(a, b): bool {
        if (a.length !== b.length)
            return false
        for (let i = 0; i < a.length; ++i) {
            if (a[i] !== b[i])
                return false
        }
        return true
    }
    // Offers the new list to the caller first; keeps it here only when the
    // caller's value did not follow.
    function setTags(newTags) {
        if (sameTags(tags, newTags))
            return
        tagsEdited(newTags)
        if (!sameTags(tags, newTags))
            tags = newTags
    }

    function requestFocus() {
        if (focusState && focusState.value !== focusValue)
            focusState.value = focusValue
        input.forceActiveFocus()
    }
    // Keeps the row's end in view until the user scrolls it.
    property bool followsEnd: false
    function scrollToEnd() {
        followsEnd = true
        scrollTimer.restart()
    }
    function commit() {
        const result = TagEntry.commitText(tags, input.text)
        if (!result.committed)
            return
        setTags(result.tags)
        input.text = result.text
        scrollToEnd()
    }
    function removeLast() {
        if (tags.length === 0)
            return
        setTags(TagEntry.removeLast(tags))
        scrollToEnd()
    }
    function chipIndex(chip: EditableTagView): int {
        for (let i = 0; i < chips.count; ++i) {
            if (chips.itemAt(i) === chip)
                return i
        }
        return -1
    }
    function removeChip(chip: EditableTagView) {
        const index = chipIndex(chip)
        const hadKeys = chip.removeButton.activeFocus
        setTags(TagEntry.removeAll(tags, chip.tag))
        if (hadKeys)
            focusAfterRemoval(index)
        else
            scrollToEnd()
    }
    function focusAfterRemoval(index: int) {
        const chip = chips.count > 0 ? chips.itemAt(Math.min(index, chips.count - 1)) as EditableTagView : null
        if (chip)
            chip.forceActiveFocus(Qt.TabFocusReason)
        else
            input.forceActiveFocus(Qt.TabFocusReason)
    }
    // The keys to the chip at `index`, or to the input past the last one.
    function focusStop(index: int) {
        const chip = index >= 0 && index < chips.count ? chips.itemAt(index) as EditableTagView : null
        if (chip) {
            chip.removeButton.forceActiveFocus(Qt.TabFocusReason)
            return
        }
        input.forceActiveFocus(Qt.TabFocusReason)
        input.cursorPosition = 0
    }
    // Scrolls the row just enough to show `item`.
    function showInView(item: Item) {
        followsEnd = false
        scrollTimer.stop()
        const left = item.mapToItem(content, 0, 0).x
        if (left < flickable.contentX)
            flickable.contentX = left
        else if (left + item.width > flickable.contentX + flickable.width)
            flickable.contentX = Math.min(left + item.width, flickable.contentWidth) - flickable.width
    }

    implicitWidth: 240
    implicitHeight: Math.max(24, content.implicitHeight)

    readonly property bool isFocused: focusState !== null && focusState.value === focusValue
    onIsFocusedChanged: if (isFocused) focusTimer.restart()

    // Takes the keyboard focus after the focus state moved here, outside
    // the change notification.
    Timer {
        id: focusTimer
        interval: 0
        onTriggered: if (field.isFocused && !input.activeFocus) input.forceActiveFocus()
    }

    // Scrolls again once the row has its new width.
    Timer {
        id: scrollTimer
        interval: 0
        onTriggered: flickable.contentX = Math.max(0, flickable.contentWidth - flickable.width)
    }

    Flickable {
        id: flickable
        anchors.fill: parent
        contentWidth: content.implicitWidth
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        onContentWidthChanged: if (field.followsEnd) contentX = Math.max(0, contentWidth - width)
        onMovementStarted: field.followsEnd = false

        // A tap on the empty part of the row puts the focus into the input.
        MouseArea {
            width: Math.max(flickable.width, flickable.contentWidth)
            height: flickable.height
            onClicked: field.requestFocus()
        }

        Row {
            id: content
            objectName: "content"
            height: flickable.height
            spacing: 8

            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Repeater {
                    id: chips
                    model: field.tags
                    // A chip never hides the whole row: one wider than the
                    // field is elided to leave room for the input beside it.
                    EditableTagView {
                        required property string modelData
                        objectName: "tagChip"
                        tag: modelData
                        maximumWidth: Math.max(48, field.flickable.width - 64)
                    }
                    onItemAdded: (index, item) => {
                        const chip = item as EditableTagView
                        chip.appearance = Qt.binding(() => field.appearance)
                        chip.deleteRequested.connect(() => field.removeChip(chip))
                        chip.stepRequested.connect((step) => {
                            const index = field.chipIndex(chip) + step
                            if (index >= 0)
                                field.focusStop(index)
                        })
                        chip.removeButton.activeFocusChanged.connect(() => {
                            if (chip.removeButton.activeFocus)
                                field.showInView(chip)
                        })
                        chip.activeFocusChanged.connect(() => {
                            if (chip.activeFocus)
                                field.showInView(chip)
                        })
                    }
                }
            }

            TextInput {
                id: input
                anchors.verticalCenter: parent.verticalCenter
                width: TextMeasurement.selfSizedWidth(text, field.placeholder, font)
                height: Math.max(24, implicitHeight)
                verticalAlignment: TextInput.AlignVCenter
                font: Theme.systemFont(12, Font.Normal)
                color: field.appearance === StyledTextField.Modal ? Theme.modalForegroundPrimary : Theme.foregroundPrimary
                selectByMouse: true
                activeFocusOnTab: true
                Accessible.role: Accessible.EditableText
                Accessible.name: field.placeholder

                onTextEdited: {
                    const result = TagEntry.afterTextChange(field.tags, text)
                    if (!result.committed)
                        return
                    field.setTags(result.tags)
                    text = result.text
                    field.scrollToEnd()
                }
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Backspace && text.length === 0) {
                        field.removeLast()
                        event.accepted = true
                    } else if (event.key === Qt.Key_Left && (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier
                               && cursorPosition === 0 && selectedText.length === 0 && chips.count > 0) {
                        field.focusStop(chips.count - 1)
                        event.accepted = true
                    } else if ((event.key === Qt.Key_Tab || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                               && text.length > 0) {
                        field.commit()
                        event.accepted = true
                    }
                }
                onActiveFocusChanged: {
                    // What is typed shows where it goes.
                    if (activeFocus)
                        field.scrollToEnd()
                    if (!field.focusState)
                        return
                    if (activeFocus)
                        field.focusState.value = field.focusValue
                    else if (field.focusState.value === field.focusValue)
                        field.focusState.value = null
                }

                Text {
                    anchors.fill: parent
                    verticalAlignment: Text.AlignVCenter
                    visible: input.text.length === 0
                    text: field.placeholder
                    textFormat: Text.PlainText
                    color: field.appearance === StyledTextField.Modal ? Theme.modalForegroundSecondary : Theme.foregroundSecondary
                    font: input.font
                }
            }
        }
    }
}
