import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Templates as T
import Tessaline.UI

// The one sheet: a modal panel in the middle of its window that shows
// `content` while `item` holds something (null or undefined hides it).
// Escape or a press beside it asks the owner to close it (dismissRequested);
// the sheet never clears `item` itself, so a dismissal the owner ignores
// leaves it open. Nothing behind it takes the focus, Tab included; closed,
// it gives the focus back to the control that opened it. Open, it has the
// keys at once: where the content focuses none of its controls, its first
// text field takes the focus (a content without one keeps Return for its
// default action). `title` names it for
// screen readers.
//   Sheet { title: ...; item: model.editing; content: Component { EditForm { focus: true } }
//           onDismissRequested: model.editing = null }
// Two appearances:
//   Sheet.Plain     on the window's background, as wide as its content; what
//                   is taller than the window scrolls.
//   Sheet.Floating  a translucent panel of one width with a soft shadow, over
//                   an all but clear backdrop, fading in (the history's).
// The content reads what it shows from its own models, or from `shownItem`,
// which keeps the last item while the panel leaves. `actions` (a button row,
// with its own padding) stays under the content, whole, while a content
// taller than the window scrolls. A focus ring around the content's edge
// controls is drawn whole: the content scrolls inside the sheet's padding,
// not at its edge.
Controls.Dialog {
    id: sheet

    enum Appearance { Plain, Floating }

    property int appearance: Sheet.Plain
    property var item: null
    property Component content: null
    property Component actions: null
    signal dismissRequested()

    readonly property bool isPresented: item !== null && item !== undefined
    readonly property bool floating: appearance === Sheet.Floating
    property var shownItem: null
    // The content while it shows; null otherwise.
    readonly property Item loadedContent: loader.item as Item

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: floating ? Theme.floatingSheetPadding : 0
    // The part of the padding the content scrolls in, room for the rings.
    readonly property real ringRoom: Math.min(padding, Theme.focusRingOffset + Theme.focusRingThickness)
    leftPadding: padding - ringRoom
    rightPadding: padding - ringRoom
    topPadding: padding - ringRoom
    bottomPadding: padding - ringRoom
    header: null
    footer: Loader {
        objectName: "sheetActions"
        active: sheet.actions !== null && sheet.shownItem !== null && sheet.shownItem !== undefined
        visible: active
        sourceComponent: sheet.actions
    }
    closePolicy: Controls.Popup.CloseOnEscape | Controls.Popup.CloseOnPressOutside

    // open() and close() rather than a binding on `visible`, which the
    // popup's own closing would break.
    onIsPresentedChanged: {
        if (isPresented) {
            shownItem = item
            open()
        } else {
            close()
        }
    }
    onItemChanged: if (isPresented) shownItem = item
    Component.onCompleted: if (isPresented) { shownItem = item; open() }
    // Escape or a press beside it: the owner hears at once, not after the
    // panel has faded.
    onAboutToHide: if (isPresented) dismissRequested()
    onClosed: {
        if (isPresented)
            reopening.start()
        else
            shownItem = null
    }
    // After the content's own choice, which may wait for its fields. Keys
    // placed inside it meanwhile (the sheet fades in for a while on a busy
    // machine) stay where they were put.
    onOpened: firstFocus.restart()
    Timer {
        id: firstFocus
        interval: 0
        onTriggered: {
            if (sheet.opened && loader.item && !TabOrder.holdsFocus(loader) && !TabOrder.restsInside(loader.item))
                TabOrder.focusFirstField(loader.item, false)
        }
    }

    // Still wanted after closing: the owner kept it.
    Timer {
        id: reopening
        interval: 0
        onTriggered: if (sheet.isPresented && !sheet.visible) sheet.open()
    }

    // None for the plain sheet: a disabled transition would never end, and
    // the popup would never finish opening or closing.
    enter: floating ? fadeIn : null
    exit: floating ? fadeOut : null
    readonly property Transition fadeIn: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.sheetAnimationDuration; easing.type: Easing.OutCubic }
    }
    readonly property Transition fadeOut: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.sheetAnimationDuration; easing.type: Easing.OutCubic }
    }

    // The plain sheet dims the window as every dialog does.
    T.Overlay.modal: Rectangle {
        color: sheet.floating ? Theme.floatingSheetScrim
                              : Qt.rgba(sheet.palette.shadow.r, sheet.palette.shadow.g, sheet.palette.shadow.b, 0.5)
    }

    background: Item {
        ModalShadow {
            visible: sheet.floating
            x: 1 - blurRadius
            y: 1 - blurRadius + Theme.floatingSheetShadowOffset
            width: parent.width - 2 + 2 * blurRadius
            height: parent.height - 2 + 2 * blurRadius
            blurRadius: Theme.floatingSheetShadowBlur
            cornerRadius: Theme.floatingSheetRadius
            color: Theme.floatingSheetShadow
        }
        Rectangle {
            objectName: "sheetBackground"
            anchors.fill: parent
            anchors.margins: sheet.floating ? 1 : 0
            radius: sheet.floating ? Theme.floatingSheetRadius : Theme.sheetRadius
            color: sheet.floating ? Theme.floatingSheetBackground : Theme.backgroundPrimary
            border.width: 1
            border.color: Theme.separatorPrimary
        }
    }

    // The one child sets the popup's size. It is the frame screen readers
    // meet: named by the title, around the content.
    Flickable {
        id: scroller
        objectName: "sheetFrame"
        Accessible.role: Accessible.Dialog
        Accessible.name: sheet.title
        implicitWidth: (sheet.floating ? Theme.floatingSheetContentWidth : loader.implicitWidth) + 2 * sheet.ringRoom
        implicitHeight: Math.min(contentHeight,
                                 sheet.parent ? Math.max(Theme.sheetMinimumHeight,
                                                         sheet.parent.height - 2 * Theme.paddingSmall - sheet.topPadding - sheet.bottomPadding
                                                         - (sheet.footer && sheet.footer.visible ? sheet.footer.implicitHeight + sheet.spacing : 0))
                                              : contentHeight)
        contentWidth: width
        contentHeight: loader.implicitHeight + 2 * sheet.ringRoom
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Controls.ScrollBar.vertical: Controls.ScrollBar {
            policy: scroller.contentHeight > scroller.height ? Controls.ScrollBar.AsNeeded : Controls.ScrollBar.AlwaysOff
            focusPolicy: Qt.NoFocus
        }
        Loader {
            id: loader
            objectName: "sheetContent"
            x: sheet.ringRoom
            y: sheet.ringRoom
            width: scroller.width - 2 * sheet.ringRoom
            height: implicitHeight
            focus: true
            active: sheet.shownItem !== null && sheet.shownItem !== undefined
            sourceComponent: sheet.content
        }
        KeepsFocusInView {
            flickable: scroller
        }
        // Inside the one child, which alone sets the popup's size.
        FocusReturn {
            popup: sheet
        }
    }
}
