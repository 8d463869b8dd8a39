#include "TessalineUIKit/accessibility/secret_field_accessibility.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QQuickItem>

#include <QtGui/private/qguiapplication_p.h>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickitem_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace tessa::ui {

namespace {

bool isSecretInput(const QObject *object) {
    // TextInput.Normal is 0; Password, NoEcho and PasswordEchoOnEdit hide it.
    return object && object->inherits("QQuickTextInput") && object->property("echoMode").toInt() != 0;
}

// Qt Quick's own interface of the input, without its text while it is
// secret.
class SecretFieldAccessible : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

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

QAccessibleInterface *secretFieldFactory(const QString &className, QObject *object) {
    // Asked once per class of the object, most derived first: answering at
    // the input's own class comes before Qt Quick's answer for every item.
    if (className != QLatin1String("QQuickTextInput")) return nullptr;
    auto *item = qobject_cast<QQuickItem *>(object);
    // Qt Quick leaves an item without Accessible properties out.
    if (!item || !QQuickItemPrivate::get(item)->isAccessible) return nullptr;
    return new SecretFieldAccessible(item);
}

QAccessible::UpdateHandler earlierHandler = nullptr;

// A secret input's text changes carry the text before and after: they stay
// here.
void filterSecretUpdates(QAccessibleEvent *event) {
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
    QAccessible::installFactory(secretFieldFactory);
    earlierHandler = QAccessible::installUpdateHandler(filterSecretUpdates);
}

}  // namespace tessa::ui

static void installSecretFieldAccessibilityOnStart() { tessa::ui::installSecretFieldAccessibility(); }
Q_COREAPP_STARTUP_FUNCTION(installSecretFieldAccessibilityOnStart)
