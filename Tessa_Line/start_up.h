#pragma once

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

// The whole start-up: application object, single instance, tray, event loop.
int run(int &argc, char **argv);

}  // namespace tessa::app
