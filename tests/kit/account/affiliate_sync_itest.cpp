// The affiliate accounts on two machines whose store folders a sync tool
// keeps in step without merging, and across a crash: what either machine
// did to its accounts reaches both, an account removed on one stays removed
// on both, and an account the app showed outlives a kill.
#include "TessalineKit/account/affiliate_repository.h"

#include "platform/clock/clock.h"
#include "platform/cloud/file_cloud_store.h"
#include "support/sync_wait.h"
#include "support/synced_files.h"
#include "support/test_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

using namespace tessa;
using tessa::platform::CloudStore;
using tessa::platform::FileCloudStore;
using namespace tessa::test;
using namespace std::chrono_literals;
using M = AffiliateMerchant;

namespace {

// An account known by its token.
AffiliateAccount account(const QString &token) { return AffiliateAccount(M::amazonDE, true, {}, token, {}); }

struct Machine {
    Machine(const QString &folder, Clock &clock) : path(folder + "/cloud-store.json") {
        store = std::make_unique<FileCloudStore>(path, nullptr, FileCloudStore::Loading::background, clock);
        QObject::connect(store.get(), &CloudStore::storageError, store.get(),
                         [this](const QString &message) { errors << message; });
        repository = std::make_unique<AffiliateRepositoryImplementation>(*store);
    }
    // The tokens of the accounts shown, sorted.
    QString tokens() const {
        QStringList out;
        for (const AffiliateAccount &shown : repository->accounts()) out << shown.token();
        out.sort();
        return out.join(',');
    }
    // Whether the file comes to hold `token` with no write under way.
    bool written(const QString &token) const {
        return waitUntil([&] { return !store->isWriting() && contentsOf(path).contains(token.toUtf8()); });
    }

    QString path;
    std::unique_ptr<FileCloudStore> store;
    std::unique_ptr<AffiliateRepositoryImplementation> repository;
    QStringList errors;
};

}  // namespace

// The sync is cut for minutes, longer than either machine keeps its own
// changes to make again on a file from outside. Meanwhile each adds an
// account, and one removes an account both had and edits another; then
// either side's file reaches the other first. What a file lacks of the
// other side's accounts is not taken for removed, nor its older account for
// newer: both end with both new accounts, the edit, and without the
// removed one, and the other side's next write does not bring it back.
TEST(AffiliateAccountsSync, AccountsAddedApartAreKeptOnBothAndOneRemovedStaysRemoved) {
    for (const Apart &c : apartCases) {
        SCOPED_TRACE(c.name());
        FakeClock clock(true);
        MachineFolders folders;
        ASSERT_TRUE(folders.made());
        Machine machines[2] = {Machine(folders.filePath("one"), clock), Machine(folders.filePath("two"), clock)};
        ASSERT_TRUE(bothLoaded(machines));
        Machine &a = machines[0], &b = machines[1];
        const AffiliateAccount gone = account("gone"), both = account("both");
        a.repository->addAccount(both);
        a.repository->addAccount(gone);
        ASSERT_TRUE(a.written("gone"));
        ASSERT_TRUE(carried(a, b, [&] { return b.tokens() == "both,gone"; }));

        // Apart.
        a.repository->addAccount(account("on-a"));
        a.repository->removeAccount(gone);
        a.repository->updateAccount(AffiliateAccount(both.id(), M::amazonDE, true, {}, "both-edited", {}));
        b.repository->addAccount(account("on-b"));
        ASSERT_TRUE(waitUntil([&] { return !a.store->isWriting() && !contentsOf(a.path).contains("gone"); }));
        ASSERT_TRUE(a.written("on-a") && b.written("on-b"));
        clock.advance(std::chrono::minutes(c.minutes));

        Machine &first = machines[c.reachesFirst], &second = machines[1 - c.reachesFirst];
        const QString firstLacks = c.reachesFirst ? "on-a" : "on-b", secondLacks = c.reachesFirst ? "on-b" : "on-a";
        ASSERT_TRUE(carried(second, first, [&] { return first.tokens().contains(firstLacks); }))
            << qPrintable(first.tokens());
        ASSERT_TRUE(carried(first, second, [&] { return second.tokens().contains(secondLacks); }))
            << qPrintable(second.tokens());
        for (const Machine &machine : machines) {
            SCOPED_TRACE(qPrintable(machine.path));
            EXPECT_EQ(machine.tokens().toStdString(), "both-edited,on-a,on-b");
            EXPECT_FALSE(contentsOf(machine.path).contains("\"gone\""));
        }

        // B's next write, and its file back on A.
        b.repository->addAccount(account("later"));
        ASSERT_TRUE(b.written("later"));
        ASSERT_TRUE(carried(b, a, [&] { return a.tokens().contains("later"); })) << qPrintable(a.tokens());
        for (const Machine &machine : machines) {
            SCOPED_TRACE(qPrintable(machine.path));
            EXPECT_EQ(machine.tokens().toStdString(), "both-edited,later,on-a,on-b");
            EXPECT_FALSE(contentsOf(machine.path).contains("\"gone\""));
            EXPECT_TRUE(machine.errors.isEmpty()) << qPrintable(machine.errors.join('\n'));
        }
    }
}

namespace {

const char *const folderVariable = "TESSALINE_ACCOUNT_ADDER_FOLDER";
// The state and cache folders of the test's user: the journals live there.
const char *const stateVariable = "TESSALINE_ACCOUNT_ADDER_STATE";
const char *const cacheVariable = "TESSALINE_ACCOUNT_ADDER_CACHE";

}  // namespace

// The process the test kills: it opens the store as the app does, adds an
// account whose write never gets to replace the file, and says so once the
// repository shows it. Only run by the test below.
TEST(AffiliateAccountAddingProcess, AddsAnAccountUntilKilled) {
    const QString folder = qEnvironmentVariable(folderVariable);
    if (folder.isEmpty()) GTEST_SKIP() << "started by AnAccountShownOutlivesAKillBeforeItsWrite";
    // The same user as the test's, not a home of its own.
    qputenv("XDG_STATE_HOME", qgetenv(stateVariable));
    qputenv("XDG_CACHE_HOME", qgetenv(cacheVariable));
    FileCloudStore store(folder + "/cloud-store.json");
    ASSERT_TRUE(store.writesDown());
    // Bounded, so that a test that never kills it does not leave it behind.
    store.setBeforeReplacing([] { std::this_thread::sleep_for(60s); });
    AffiliateRepositoryImplementation repository(store);
    repository.addAccount(account("added"));
    std::printf("added\n");
    std::fflush(stdout);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

// The app shows a new account and is killed before the store's write of it
// replaces the file: the next start has it, from what was written down.
TEST(AffiliateAccountsSync, AnAccountShownOutlivesAKillBeforeItsWrite) {
    QTemporaryDir folder(testHome() + "/kill-XXXXXX");
    const QString path = folder.filePath("cloud-store.json");
    {
        FileCloudStore seeding(path);
        AffiliateRepositoryImplementation(seeding).addAccount(account("kept"));
    }
    ASSERT_TRUE(contentsOf(path).contains("\"kept\""));

    QProcess adder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(folderVariable, folder.path());
    environment.insert(stateVariable, qEnvironmentVariable("XDG_STATE_HOME"));
    environment.insert(cacheVariable, qEnvironmentVariable("XDG_CACHE_HOME"));
    adder.setProcessEnvironment(environment);
    adder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    adder.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=AffiliateAccountAddingProcess.AddsAnAccountUntilKilled"});
    ASSERT_TRUE(adder.waitForStarted());
    QByteArray said;
    while (!said.contains("added\n")) {
        ASSERT_TRUE(adder.waitForReadyRead(scaledWait(20000))) << "the process never added its account";
        said += adder.readAll();
    }
    ::kill(pid_t(adder.processId()), SIGKILL);
    adder.waitForFinished();
    ASSERT_FALSE(contentsOf(path).contains("\"added\"")) << "the write was to be cut short by the kill";

    FileCloudStore next(path);
    AffiliateRepositoryImplementation repository(next);
    QStringList tokens;
    for (const AffiliateAccount &shown : repository.accounts()) tokens << shown.token();
    EXPECT_EQ(tokens.join(',').toStdString(), "kept,added");
    EXPECT_TRUE(next.synchronize());
    EXPECT_TRUE(contentsOf(path).contains("\"added\""));
}
