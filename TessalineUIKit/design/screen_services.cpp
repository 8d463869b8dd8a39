#include "TessalineUIKit/design/screen_services.h"

#include "TessalineUIKit/design/app_services.h"
#include "TessalineUIKit/design/field_paste.h"

#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/pasteboard_repository.h"

#include <QQuickWindow>

#include <algorithm>


namespace tessa::ui {

QString Strings::localized(const QString &key) { return tessa::localized(key); }

void PasteboardReader::paste(QQuickItem *input) { FieldPaste::paste(input, false); }

void TabOrder::arrange(const QList<QQuickItem *> &items) {
    for (qsizetype i = 1; i < items.size(); ++i)
        if (items[i] && items[i - 1] && items[i]->parentItem() == items[i - 1]->parentItem())
            items[i]->stackAfter(items[i - 1]);
}

namespace {

bool takesTyping(const QQuickItem *item) {
    return (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) &&
           !item->property("readOnly").toBool();
}

// The first control inside `scope` in Tab order for which `wanted` holds,
// or the first control at all when `orAny` is set.
template <typename Wanted> QQuickItem *firstInside(QQuickItem *scope, Wanted wanted, bool orAny) {
    if (!scope || !scope->window() || !scope->isVisible()) return nullptr;
    QQuickItem *start = scope->nextItemInFocusChain(true);
    QQuickItem *firstControl = nullptr;
    // The chain is a ring over the window (or the popup); once round is enough.
    int guard = 0;
    for (QQuickItem *item = start; item && guard < 10000; ++guard) {
        if (scope->isAncestorOf(item) && item->isVisible() && item->isEnabled()) {
            if (wanted(item)) return item;
            if (!firstControl) firstControl = item;
        }
        item = item->nextItemInFocusChain(true);
        if (item == start) break;
    }
    return orAny ? firstControl : nullptr;
}

// The first control inside `scope` in Tab order, or its first text field
// when `field` is set and there is one.
QQuickItem *firstInside(QQuickItem *scope, bool field) {
    return firstInside(
        scope, [field](const QQuickItem *item) { return !field || takesTyping(item); }, true);
}

bool giveFocus(QQuickItem *item) {
    if (!item) return false;
    item->forceActiveFocus(Qt::TabFocusReason);
    return item->hasActiveFocus();
}

}  // namespace

bool TabOrder::holdsFocus(QQuickItem *scope) {
    if (!scope || !scope->window()) return false;
    QQuickItem *focused = scope->window()->activeFocusItem();
    if (!focused || !scope->isAncestorOf(focused)) return false;
    return focused->activeFocusOnTab() || takesTyping(focused);
}

bool TabOrder::restsInside(QQuickItem *scope) {
    if (!scope || !scope->window()) return false;
    QQuickItem *focused = scope->window()->activeFocusItem();
    return focused && scope->isAncestorOf(focused) && focused->isVisible() &&
           !(focused->flags() & QQuickItem::ItemIsFocusScope);
}

bool TabOrder::fellOutOf(QQuickItem *scope) {
    if (!scope || !scope->window() || !scope->window()->isActive() || !scope->isVisible()) return false;
    QQuickItem *focused = scope->window()->activeFocusItem();
    return !focused || focused == scope || focused->isAncestorOf(scope) || !focused->isVisible();
}

bool TabOrder::inOverlay(QQuickItem *item) {
    for (QQuickItem *i = item; i; i = i->parentItem())
        if (i->parentItem() && i->parentItem()->inherits("QQuickOverlay")) return true;
    return false;
}

void TabOrder::clearFocusWithin(QQuickItem *scope) {
    if (!scope) return;
    if (QQuickItem *focused = scope->scopedFocusItem()) focused->setFocus(false);
}

bool TabOrder::focusFirst(QQuickItem *scope) { return giveFocus(firstInside(scope, false)); }

bool TabOrder::focusNamed(QQuickItem *scope, const QString &name) {
    return giveFocus(firstInside(
        scope, [&name](const QQuickItem *item) { return item->objectName() == name; }, false));
}

bool TabOrder::focusFirstField(QQuickItem *scope, bool orControl) {
    QQuickItem *first = firstInside(scope, true);
    if (first && !orControl && !takesTyping(first)) return false;
    return giveFocus(first);
}

namespace {

// The popup item of the overlay `item` lies in, or null for the window's own
// content.
QQuickItem *popupItemHolding(QQuickItem *item) {
    for (QQuickItem *i = item; i; i = i->parentItem())
        if (i->parentItem() && i->parentItem()->inherits("QQuickOverlay")) return i;
    return nullptr;
}

}  // namespace

void OverlayStack::placeAbove(QObject *popup, QQuickItem *opener) {
    if (!popup) return;
    // The z it was declared with, kept across openings from other places.
    static constexpr const char *ownZ = "_tessaOwnZ";
    QVariant declared = popup->property(ownZ);
    if (!declared.isValid()) {
        declared = popup->property("z");
        popup->setProperty(ownZ, declared);
    }
    auto *content = popup->property("contentItem").value<QQuickItem *>();
    QQuickItem *own = content ? content->parentItem() : nullptr;
    qreal z = declared.toReal();
    for (QQuickItem *from : {opener, popup->property("parent").value<QQuickItem *>()}) {
        QQuickItem *holder = popupItemHolding(from);
        if (holder && holder != own) z = std::max(z, holder->z() + 1);
    }
    popup->setProperty("z", z);
}

namespace {

// The overlays of `window`: each holds the items of the popups shown over
// it, each item owned by its popup.
QList<QQuickItem *> overlaysOf(QQuickWindow *window) {
    QList<QQuickItem *> layers = window->contentItem()->childItems();
    if (QQuickItem *root = window->contentItem()->parentItem()) layers << root->childItems();
    QList<QQuickItem *> overlays;
    for (QQuickItem *layer : std::as_const(layers))
        if (layer->inherits("QQuickOverlay")) overlays << layer;
    return overlays;
}

QObject *shownPopupOf(QQuickItem *popupItem) {
    QObject *popup = popupItem->parent();
    return popup && popup->inherits("QQuickPopup") && popup->property("visible").toBool() ? popup : nullptr;
}

}  // namespace

void OverlayStack::closeAll(QQuickWindow *window) {
    if (!window) return;
    for (QQuickItem *overlay : overlaysOf(window))
        for (QQuickItem *shown : overlay->childItems())
            if (QObject *popup = shownPopupOf(shown)) QMetaObject::invokeMethod(popup, "close");
}

bool OverlayStack::isCovered(QQuickItem *item) {
    if (!item || !item->window()) return false;
    // Popup::CloseOnEscape.
    constexpr int closeOnEscape = 0x10;
    for (QQuickItem *overlay : overlaysOf(item->window())) {
        // Drawn last, on top: by z, then in the order they came.
        QList<QQuickItem *> stack = overlay->childItems();
        std::stable_sort(stack.begin(), stack.end(),
                         [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
        for (auto layer = stack.crbegin(); layer != stack.crend(); ++layer) {
            if (*layer == item || (*layer)->isAncestorOf(item)) return false;
            QObject *popup = shownPopupOf(*layer);
            // A tooltip never holds the keys, whatever its policy says.
            if (!popup || popup->inherits("QQuickToolTip")) continue;
            if (popup->property("modal").toBool() || (popup->property("closePolicy").toInt() & closeOnEscape))
                return true;
        }
    }
    return false;
}

}  // namespace tessa::ui
