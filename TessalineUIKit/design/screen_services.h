#pragma once

#include <QObject>
#include <QQuickItem>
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

// The clipboard's plain text for the paste buttons, read through the
// pasteboard repository of the container AppServices hands out.
class PasteboardReader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The plain text, or an empty string when the clipboard holds none.
    Q_INVOKABLE static QString getPasteboardContent();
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
};

}  // namespace tessa::ui
