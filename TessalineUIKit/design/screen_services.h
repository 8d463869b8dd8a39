#pragma once

#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// Localised texts for QML: the core library's string table.
class Strings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static QString localized(const QString &key);
};

// The paste buttons' paste: the clipboard's plain text, read through the
// pasteboard repository of the container AppServices hands out, goes into
// the field once read (see FieldPaste).
class PasteboardReader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Pastes into `input` (a TextInput) when the read ends, if it still
    // holds what it holds now; nothing when the clipboard holds no text.
    Q_INVOKABLE static void paste(QQuickItem *input);
};

// Tab visits siblings in their order among their parent's children, in
// which a view's delegate made later comes last whatever its place on screen.
class TabOrder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Reorders `items` (siblings) among their parent's children as listed.
    Q_INVOKABLE static void arrange(const QList<QQuickItem *> &items);

    // Whether a control Tab stops at (or a text field) inside `scope` holds
    // the window's active focus: false while the focus rests on the scope
    // itself or on an item Tab never reaches, where keys do nothing.
    Q_INVOKABLE static bool holdsFocus(QQuickItem *scope);
    // Whether the keys rest on a shown item inside `scope` that was given
    // them on purpose, a Tab stop or not (a tag chip after its removal):
    // not `scope` itself, nor a focus scope they merely fell to.
    Q_INVOKABLE static bool restsInside(QQuickItem *scope);
    // Whether the focus fell out of `scope`, shown in its active window:
    // nothing holds it, or only `scope` itself or a scope around it does, or
    // a control that no longer shows, in the scope or anywhere else (Qt
    // leaves the focus on a hidden item, where keys still press it).
    Q_INVOKABLE static bool fellOutOf(QQuickItem *scope);
    // Whether `item` lies in a popup (a sheet, dialog or menu) rather than
    // in its window's own content.
    Q_INVOKABLE static bool inOverlay(QQuickItem *item);
    // Takes the focus from whatever inside `scope` holds it, so that the
    // scope itself holds it once it has the active focus.
    Q_INVOKABLE static void clearFocusWithin(QQuickItem *scope);
    // Gives the keyboard focus to the first control inside `scope` in Tab
    // order that shows and is enabled; false where there is none.
    Q_INVOKABLE static bool focusFirst(QQuickItem *scope);
    // Gives it to the first control named `name` (its objectName) inside
    // `scope` that Tab stops at, shows and is enabled; false where there is
    // none.
    Q_INVOKABLE static bool focusNamed(QQuickItem *scope, const QString &name);
    // The first text field inside `scope` that takes typing gets the focus:
    // a form opens ready for typing. Where there is none, the first control
    // does when `orControl` is set.
    Q_INVOKABLE static bool focusFirstField(QQuickItem *scope, bool orControl = true);
};

// Where popups draw among each other in their window's overlay.
class OverlayStack : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Raises `popup` (a Popup, about to show) above every popup that holds
    // `opener` (the control that had the keys) or the popup's own parent:
    // a menu, dialog or sheet opened from a sheet draws above that sheet,
    // whatever z the sheet was given. Elsewhere it keeps its own z.
    Q_INVOKABLE static void placeAbove(QObject *popup, QQuickItem *opener);

    // Closes every popup open over `window`: a sheet asks its owner to end
    // it, as Escape does. For a screen that goes from under its popups.
    Q_INVOKABLE static void closeAll(QQuickWindow *window);

    // Whether `item` lies under an open popup that holds the keys (modal, or
    // closed by Escape: the popups Qt's shortcuts give way to), outside it
    // and every popup drawn above it. Neither a click nor a shortcut reaches
    // such an item; nor may the keys or an assistive tool's action.
    Q_INVOKABLE static bool isCovered(QQuickItem *item);
};

}  // namespace tessa::ui
