#include "TessalineUIKit/accessibility/secret_field_accessibility.h"

#include "TessalineUIKit/design/screen_services.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <type_traits>

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/private/qhighdpiscaling_p.h>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qaccessiblequickview_p.h>
#include <QtQuick/private/qquickitem_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace tessa::ui {

namespace {

bool isSecretInput(const QObject *object) {
    // TextInput.Normal is 0; Password, NoEcho and PasswordEchoOnEdit hide it.
    return object && object->inherits("QQuickTextInput") && object->property("echoMode").toInt() != 0;
}

// Qt Quick's own interface of an item or window, placed in the screen's
// pixels: Qt Quick answers in the scaled pixels the scene is laid out in,
// which assistive tools take for the screen's own (where they point, what
// they highlight) once the screen or QT_SCALE_FACTOR scales the app.
template <typename Base> class InScreenPixels : public Base {
public:
    using Base::Base;

    QRect rect() const override { return inPixels(Base::rect()); }

    QAccessible::State state() const override {
        QAccessible::State state = Base::state();
        // Qt Quick tells an item off screen by its place against its
        // window's in the scaled pixels: here both are in the screen's.
        if constexpr (std::is_base_of_v<QAccessibleQuickItem, Base>) {
            const QRect view = inPixels(this->viewRect());
            const QRect place = rect();
            if (!view.isNull() && !place.isNull()) state.offscreen = !view.intersects(place);
        }
        return state;
    }

private:
    QRect inPixels(const QRect &scaled) const {
        const QWindow *window = windowOf(this->object());
        if (!window || scaled.isNull()) return scaled;
        return QHighDpi::toNativeGlobalPosition(scaled, window);
    }
    static const QWindow *windowOf(QObject *object) {
        if (auto *window = qobject_cast<QWindow *>(object)) return window;
        auto *item = qobject_cast<QQuickItem *>(object);
        return item ? item->window() : nullptr;
    }
};

// Qt Quick's own interface of an item, which tells no item as disabled, a
// greyed button included, and tells what lies under an open sheet or
// dialog as showing and as taking actions, though it takes no click.
class ItemAccessible : public InScreenPixels<QAccessibleQuickItem> {
public:
    using InScreenPixels::InScreenPixels;

    QAccessible::State state() const override {
        QAccessible::State state = InScreenPixels::state();
        if (!item()->isEnabled()) state.disabled = true;
        if (covered()) {
            state.invisible = true;
            state.focusable = false;
        }
        return state;
    }
    QStringList actionNames() const override { return covered() ? QStringList() : InScreenPixels::actionNames(); }
    void doAction(const QString &name) override {
        if (!covered()) InScreenPixels::doAction(name);
    }

private:
    bool covered() const { return OverlayStack::isCovered(item()); }
};

// A page (a popup's own item among them: a sheet, a dialog) as the
// templates tell it, header first and footer last, but placed as the items
// above are: their own interface tells its place in the scaled pixels.
class PageAccessible : public ItemAccessible {
public:
    using ItemAccessible::ItemAccessible;

    QAccessibleInterface *child(int index) const override {
        QQuickItem *item = orderedChildItems().value(index);
        return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        return int(orderedChildItems().indexOf(qobject_cast<QQuickItem *>(child ? child->object() : nullptr)));
    }

private:
    QList<QQuickItem *> orderedChildItems() const {
        QList<QQuickItem *> items = childItems();
        const qsizetype header = items.indexOf(qvariant_cast<QQuickItem *>(object()->property("header")));
        if (header != -1) items.move(header, 0);
        const qsizetype footer = items.indexOf(qvariant_cast<QQuickItem *>(object()->property("footer")));
        if (footer != -1) items.move(footer, items.size() - 1);
        return items;
    }
};

// Qt Quick's own interface of the input, without its text while it is
// secret.
class SecretFieldAccessible : public ItemAccessible {
public:
    using ItemAccessible::ItemAccessible;

    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Value && secret()) return {};
        return QAccessibleQuickItem::text(type);
    }
    QString text(int startOffset, int endOffset) const override {
        return secret() ? QString() : QAccessibleQuickItem::text(startOffset, endOffset);
    }
    int characterCount() const override { return secret() ? 0 : QAccessibleQuickItem::characterCount(); }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                             int *endOffset) const override {
        if (secret()) return nothing(startOffset, endOffset);
        return QAccessibleQuickItem::textBeforeOffset(offset, boundary, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                            int *endOffset) const override {
        if (secret()) return nothing(startOffset, endOffset);
        return QAccessibleQuickItem::textAfterOffset(offset, boundary, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                         int *endOffset) const override {
        if (secret()) return nothing(startOffset, endOffset);
        return QAccessibleQuickItem::textAtOffset(offset, boundary, startOffset, endOffset);
    }
    // Where its characters are and how many would tell the length.
    int cursorPosition() const override { return secret() ? 0 : QAccessibleQuickItem::cursorPosition(); }
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override {
        if (secret()) {
            nothing(startOffset, endOffset);
            return;
        }
        QAccessibleQuickItem::selection(selectionIndex, startOffset, endOffset);
    }
    int selectionCount() const override { return secret() ? 0 : QAccessibleQuickItem::selectionCount(); }

private:
    bool secret() const { return isSecretInput(object()); }
    static QString nothing(int *startOffset, int *endOffset) {
        *startOffset = 0;
        *endOffset = 0;
        return {};
    }
};

QAccessibleInterface *quickFactory(const QString &className, QObject *object) {
    // Asked once per class of the object, most derived first: answering at
    // the object's own class comes before Qt Quick's answers (at QQuickItem
    // and QQuickWindow). For an object of just those classes the factory
    // installed last is asked first: this one, installed after Qt Quick
    // loaded.
    if (!object || className != QLatin1String(object->metaObject()->className())) return nullptr;
    if (auto *window = qobject_cast<QQuickWindow *>(object)) return new InScreenPixels<QAccessibleQuickWindow>(window);
    auto *item = qobject_cast<QQuickItem *>(object);
    // Qt Quick leaves an item without Accessible properties out; the
    // templates tell every page, whether it has them yet or not.
    if (!item || !(QQuickItemPrivate::get(item)->isAccessible || object->inherits("QQuickPage"))) return nullptr;
    // A control greyed or made usable again says so at once.
    QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent event(item, changed);
        QAccessible::updateAccessibility(&event);
    });
    if (object->inherits("QQuickTextInput")) return new SecretFieldAccessible(item);
    if (object->inherits("QQuickPage")) return new PageAccessible(item);
    return new ItemAccessible(item);
}

QAccessible::UpdateHandler earlierHandler = nullptr;

// A secret input's text changes carry the text before and after: they stay
// here. So does all that an item in no window tells: it is on no screen. As
// an item leaves its window on its way out, Qt Quick tells it shown again
// (without a parent it takes its own visibility), and Qt's AT-SPI bridge,
// passing that on to a screen reader listening for state changes, left a
// dialog's buttons pointing at a freed child: the app crashed as such a
// window went or the app quit.
void filterSecretUpdates(QAccessibleEvent *event) {
    if (auto *item = qobject_cast<QQuickItem *>(event->object()); item && !item->window()) return;
    switch (event->type()) {
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
    case QAccessible::ValueChanged:
        if (isSecretInput(event->object())) return;
        break;
    default: break;
    }
    if (earlierHandler) {
        earlierHandler(event);
        return;
    }
    if (QPlatformIntegration *integration = QGuiApplicationPrivate::platformIntegration())
        if (QPlatformAccessibility *accessibility = integration->accessibility())
            accessibility->notifyAccessibilityUpdate(event);
}

}  // namespace

void installSecretFieldAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(quickFactory);
    earlierHandler = QAccessible::installUpdateHandler(filterSecretUpdates);
}

}  // namespace tessa::ui

static void installSecretFieldAccessibilityOnStart() { tessa::ui::installSecretFieldAccessibility(); }
Q_COREAPP_STARTUP_FUNCTION(installSecretFieldAccessibilityOnStart)
