#pragma once

#include <QObject>

namespace tessa::platform {

// Whether the desktop has a tray for status icons: a StatusNotifier host
// (org.kde.StatusNotifierWatcher with a host registered) or an XEmbed tray
// (the owner of the _NET_SYSTEM_TRAY_S<screen> selection). At login the
// desktop's panel can register its tray after the apps have started.
class SystemTray : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isAvailable() const = 0;
    // The desktop has been asked whether it has a tray and has not answered
    // yet: isAvailable() may still turn, and availabilityChanged tells when
    // the answer is in.
    virtual bool isDeciding() const { return false; }

signals:
    // A tray may have come or gone: isAvailable() tells which.
    void availabilityChanged();
};

}  // namespace tessa::platform
