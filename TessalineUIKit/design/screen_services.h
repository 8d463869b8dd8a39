#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tessa {
class DependencyContainer;
}

namespace tessa::ui {

// The container whose repositories the screens of this process use: the
// process's shared container, unless C++ put another in its place (the
// preview container in screen tests and the gallery). Main thread only.
class ScreenDependencies {
public:
    ScreenDependencies() = delete;

    static DependencyContainer &container();
    // `container` must outlive its use; null goes back to the shared one.
    // Returns the container set before (null for the shared one).
    static DependencyContainer *setContainer(DependencyContainer *container);
};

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
// screens' pasteboard repository.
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
