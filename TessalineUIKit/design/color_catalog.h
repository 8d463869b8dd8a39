#pragma once

#include <QColor>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace tessa::ui {

// The named colours of the interface, each with a light and a dark value.
// Screens read them through the Theme singleton's tokens; the three names
// without a token ("popup-background", "popup-background-highlighted",
// "popup-border") are read by name.
class ColorCatalog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The colour of `name` in the given scheme; invalid for an unknown name.
    Q_INVOKABLE static QColor color(const QString &name, bool dark);
    Q_INVOKABLE static QStringList names();
};

}  // namespace tessa::ui
