#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace tessa::ui {

// Opaque stop locations of a fade towards one edge: the view is fully
// visible up to the last stop and fades out between it and `percentage`.
// Locations are i·p/n, so the last stop lands exactly at (n−1)·p/n rather
// than a rounding step short of p; n is at least 1.
std::vector<double> fadeStopLocations(double percentage, int gradientSize);

class Effects : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Gradient stops for QML: maps of "position" and "opaque", ending with
    // the clear stop at `percentage`.
    Q_INVOKABLE static QVariantList fadeStops(double percentage, int gradientSize);
    // Black at 0.4 in dark mode, 0.1 in light mode.
    Q_INVOKABLE static double shadowOpacity(bool dark) { return dark ? 0.4 : 0.1; }
};

}  // namespace tessa::ui
