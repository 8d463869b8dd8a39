#pragma once

#include "platform/tray/system_tray.h"

#include <QDBusConnection>

#include <memory>

namespace tessa::platform {

// The session's tray as Qt's tray icon finds it: the StatusNotifier watcher
// on `bus` with a host registered (followed through the watcher's owner and
// its StatusNotifierHostRegistered signal), or, on X11, an XEmbed tray
// (whose manager announces itself to the root window). Nothing here starts
// a service that is not running, and nothing waits for the watcher: it is
// asked in the background (isDeciding() until it answers or its bound has
// passed; one that does not answer is no tray).
class DesktopSystemTray : public SystemTray {
    Q_OBJECT
public:
    static constexpr char watcherService[] = "org.kde.StatusNotifierWatcher";
    static constexpr char watcherPath[] = "/StatusNotifierWatcher";

    explicit DesktopSystemTray(QDBusConnection bus, QObject *parent = nullptr);
    ~DesktopSystemTray() override;

    bool isAvailable() const override;
    bool isDeciding() const override { return asking_ > 0; }

private slots:
    void hostRegistered();

private:
    class XEmbedTray;
    void askWatcher();
    void setStatusNotifierHost(bool registered);

    QDBusConnection bus_;
    bool statusNotifierHost_ = false;
    int asking_ = 0;  // questions to the watcher on their way
    std::unique_ptr<XEmbedTray> xembed_;
};

}  // namespace tessa::platform
