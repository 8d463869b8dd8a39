#pragma once

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QStringList>

namespace tessa::test {

// Assistive tools on while it lives, as when a screen reader starts over
// the screens shown: each control then tells them its role and state as it
// does under one. The test platform has no accessibility bridge of its own,
// so controls made later (a popup's rows) hear of it from on() again.
class AssistiveTools {
public:
    AssistiveTools() { on(); }
    ~AssistiveTools() { QAccessible::setActive(false); }
    AssistiveTools(const AssistiveTools &) = delete;
    AssistiveTools &operator=(const AssistiveTools &) = delete;

    void on() { QAccessible::setActive(true); }

    // What assistive tools read of `item`.
    static QAccessibleInterface *read(QQuickItem *item) {
        return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    }
    // Runs the action `name` (QAccessibleActionInterface::pressAction(), ...)
    // on `item` as a screen reader does; false when it offers none such.
    static bool act(QQuickItem *item, const QString &name) {
        QAccessibleInterface *accessible = read(item);
        QAccessibleActionInterface *actions = accessible ? accessible->actionInterface() : nullptr;
        if (!actions || !actions->actionNames().contains(name)) return false;
        actions->doAction(name);
        return true;
    }
};

// Assistive tools on, and what a screen reader is told unasked while it
// lives: the name of each notification of the window's items (made by the
// time of listen()) as it appears, which screen readers speak. (The test
// platform has no accessibility bridge to send the events to; the desktop
// tests hear them over AT-SPI.)
class Announcements : public AssistiveTools {
public:
    Announcements() = default;
    ~Announcements() {
        for (const QMetaObject::Connection &connection : connections_) QObject::disconnect(connection);
    }

    void listen(QQuickWindow *window) {
        QList<QQuickItem *> items{window->contentItem()};
        for (qsizetype i = 0; i < items.size(); ++i) {
            QQuickItem *item = items.at(i);
            items.append(item->childItems());
            QAccessibleInterface *told = read(item);
            if (!told || told->role() != QAccessible::Notification || watched_.contains(item)) continue;
            watched_.insert(item);
            connections_ << QObject::connect(item, &QQuickItem::visibleChanged, item, [this, item] {
                if (item->isVisible()) heard << read(item)->text(QAccessible::Name);
            });
        }
    }

    QStringList heard;

private:
    QSet<QQuickItem *> watched_;
    QList<QMetaObject::Connection> connections_;
};

// Assistive tools on, and how often `item` tells them that its check changed
// while this lives: what a screen reader would say of it, change by change.
// (Qt tells assistive tools of a control's check as its `checked` changes;
// the test platform has no bridge to carry the event, so the change itself
// is what is counted here.)
class CheckedStates : public AssistiveTools {
public:
    explicit CheckedStates(QQuickItem *item)
        : item_(item),
          changes_(item, item->metaObject()->property(item->metaObject()->indexOfProperty("checked")).notifySignal()) {}

    int told() const { return int(changes_.count()); }
    bool checked() const { return read(item_)->state().checked; }

private:
    QQuickItem *item_;
    QSignalSpy changes_;
};

}  // namespace tessa::test
