#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace tessa::platform {
class Clipboard;
}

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

// The clipboard's plain text for the paste buttons. Reads the given
// clipboard layer, or the application clipboard when none was set.
class PasteboardReader : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    static void setClipboard(platform::Clipboard *clipboard);

    // The plain text, or an empty string when the clipboard holds none.
    Q_INVOKABLE static QString getPasteboardContent();

private:
    static QPointer<platform::Clipboard> &source();
};

}  // namespace tessa::ui
