#pragma once

#include <QObject>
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

}  // namespace tessa::ui
