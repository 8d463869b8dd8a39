#pragma once

#include <QObject>
#include <QStringList>

namespace tessa::platform {
class LoginItem;
}

namespace tessa::app {

// Whether the application starts when the user logs in. The state is the
// login item's own; nothing else stores it.
namespace LaunchAtLogin {

// The XDG autostart entry is named after this.
inline constexpr char appID[] = "tessa-line";
// The autostart entry starts the app with this argument, which is how a start
// at login is told from any other.
inline constexpr char launchedAtLoginArgument[] = "--launched-at-login";

bool isEnabled();
// Whether this process was started by the login item; the second form asks
// of a command line without the program (QCoreApplication::arguments().mid(1)).
bool wasLaunchedAtLogin();
bool wasLaunchedAtLogin(const QStringList &arguments);
// Turning it on when it is already on does nothing: the registration is never
// dropped to be made again. A failure is printed to standard output as
// "Failed to enable launch at login: <reason>" (or "disable"); nothing is
// thrown, and the state is whatever the login item then reports.
void setEnabled(bool enabled);

// The process's login item: the XDG autostart entry unless one was set.
platform::LoginItem &loginItem();
// For tests: `item` (not owned) replaces the autostart entry; nullptr goes
// back to it.
void setLoginItem(platform::LoginItem *item);

}  // namespace LaunchAtLogin

// The state for a settings switch: reads and writes LaunchAtLogin, and
// announces every change made through either, so every switch re-reads it.
class LaunchAtLoginObservable : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
public:
    // One per process, created on first use.
    static LaunchAtLoginObservable &shared();

    bool isEnabled() const { return LaunchAtLogin::isEnabled(); }
    void setEnabled(bool enabled) { LaunchAtLogin::setEnabled(enabled); }

signals:
    void isEnabledChanged();

private:
    LaunchAtLoginObservable() = default;
};

namespace LaunchAtLogin {
using Observable = LaunchAtLoginObservable;
}

}  // namespace tessa::app
