#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessa::platform {
class SingleInstance;
}

namespace tessa::app {

// What a start does when it may not be the first: the message for stderr
// (may be empty) and the exit code, or nothing when this start runs the app.
struct StartOutcome {
    int exitCode;
    QString message;
};

// Claims the per-user channel. When another instance runs, hands it the
// `arguments` (addresses to open) or, without any, asks it to come forward
// (reopenMessage), unless this is a start at login (`atLogin`), which asks
// nothing; this start then ends.
std::optional<StartOutcome> claimOrForward(platform::SingleInstance &channel, const QStringList &arguments,
                                           bool atLogin = false);

// The Qt platform the app asks for in the session `environment` describes,
// or nothing to leave it to Qt. In a Wayland session with Xwayland (DISPLAY
// set) that is "xcb": a Wayland client reads the clipboard only while it has
// the focus, so automatic shortening would miss what other programs copy,
// and it cannot place its windows, so the panel could not open at the tray
// icon. A platform the user chose (QT_QPA_PLATFORM) is kept.
std::optional<QByteArray> sessionQtPlatform(const QProcessEnvironment &environment);

// The whole start-up: application object, single instance, tray, event loop.
int run(int &argc, char **argv);

}  // namespace tessa::app
