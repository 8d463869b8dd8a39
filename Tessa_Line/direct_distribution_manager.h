#pragma once

#include "platform/clock/clock.h"
#include "platform/http/http_client.h"
#include "platform/updater/update_checker.h"

#include <QString>
#include <QUrl>

namespace tessa::app {

// Sets up the process's update checker: automatic checks every day, the
// user told of a newer release (nothing is downloaded), and a first check
// in the background now. Connect to the checker's updateAvailable to show it.
class DirectDistributionManager {
public:
    DirectDistributionManager() = delete;

    // The configured feed (update_checker.h), the shared HTTP client, the
    // system clock. Calling it again returns the same checker.
    static platform::updater::UpdateChecker &setUp(const QString &runningVersion, const QString &runningBuild);
    // The same with everything given (tests). The checker is owned by the
    // application object.
    static platform::updater::UpdateChecker &setUp(const QUrl &feedURL, const QString &runningVersion,
                                                   const QString &runningBuild, platform::HttpClient &http,
                                                   Clock &clock);

    // The checker set up, or null before setUp().
    static platform::updater::UpdateChecker *checker();
    // Forgets the checker. For tests only.
    static void resetForTesting();
};

}  // namespace tessa::app
