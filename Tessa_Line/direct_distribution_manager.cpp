#include "Tessa_Line/direct_distribution_manager.h"

#include "platform/defaults/file_defaults_suite.h"

#include <QCoreApplication>
#include <QPointer>

#include <chrono>

namespace tessa::app {

using platform::updater::UpdateChecker;

namespace {
QPointer<UpdateChecker> &current() {
    static QPointer<UpdateChecker> checker;
    return checker;
}
}  // namespace

UpdateChecker &DirectDistributionManager::setUp(const QString &runningVersion, const QString &runningBuild) {
    return setUp(platform::updater::configuredFeedURL(platform::FileDefaultsSuite::standard()), runningVersion,
                 runningBuild, platform::NetworkHttpClient::shared(), Clock::system());
}

UpdateChecker &DirectDistributionManager::setUp(const QUrl &feedURL, const QString &runningVersion,
                                                const QString &runningBuild, platform::HttpClient &http, Clock &clock) {
    if (current()) return *current();
    auto *checker = new UpdateChecker(feedURL, runningVersion, runningBuild, http, clock, QCoreApplication::instance());
    current() = checker;
    checker->setAutomaticallyChecksForUpdates(true);
    checker->setAutomaticallyNotifies(true);
    checker->setUpdateCheckInterval(std::chrono::seconds(86400));
    checker->checkForUpdatesInBackground();
    return *checker;
}

UpdateChecker *DirectDistributionManager::checker() { return current(); }

void DirectDistributionManager::resetForTesting() {
    delete current().data();
    current() = nullptr;
}

}  // namespace tessa::app
