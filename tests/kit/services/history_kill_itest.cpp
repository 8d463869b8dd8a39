// A link the app has shown is a link it keeps: a process that makes links
// into a large stored history is killed (SIGKILL) at many moments after a
// link was handed on, and the next start has every one of them.
#include "kit/services/fake_shortener_service.h"

#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"
#include "platform/cloud/file_cloud_store.h"
#include "platform/storage/change_journal.h"
#include "support/sync_wait.h"
#include "support/test_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdio>

using namespace tessa;
using tessa::platform::FileCloudStore;
using tessa::platform::ChangeJournal;
using namespace tessa::test;

namespace {

const Domain makerDomain("custom", "short.test", DomainFeatures(3), "abc", std::nullopt, std::nullopt);
const char *const makerFolderVariable = "TESSALINE_LINK_MAKER_FOLDER";
const char *const roundVariable = "TESSALINE_LINK_MAKER_ROUND";
// The state and cache folders of the test's user: the journals live there.
const char *const makerStateVariable = "TESSALINE_LINK_MAKER_STATE";
const char *const makerCacheVariable = "TESSALINE_LINK_MAKER_CACHE";
// How many links it makes before it only waits (none: no end).
const char *const linksVariable = "TESSALINE_LINK_MAKER_LINKS";

// How long a link maker may go without a word before it counts as stopped:
// it reads and writes a large history, which takes an instrumented build
// far longer.
int makerBound() { return 20000 * timeFactor(); }

ShortLink link(const QString &id, const QDateTime &date) {
    return FakeShortenerService::makeLink(id, makerDomain, id, "https://example.com/" + id, date);
}

QString storePath(const QString &folder) { return folder + "/cloud-store.json"; }

}  // namespace

// The process the test kills: it opens the store as the app does, then
// makes a link every few milliseconds, each added to the history as a new
// link is, and says so once the cache has it, as the app then copies
// it. Only run by the test below.
TEST(LinkMakingProcess, MakesLinksUntilKilled) {
    const QString folder = qEnvironmentVariable(makerFolderVariable);
    if (folder.isEmpty()) GTEST_SKIP() << "started by KilledAfterALinkIsShown";
    const QString round = qEnvironmentVariable(roundVariable);
    // The same user as the test's, not a home of its own.
    qputenv("XDG_STATE_HOME", qgetenv(makerStateVariable));
    qputenv("XDG_CACHE_HOME", qgetenv(makerCacheVariable));
    FileCloudStore store(storePath(folder));
    UbiquitousShortenerServiceCache cache("abc", store);
    std::printf("ready\n");
    std::fflush(stdout);
    const int links = qEnvironmentVariableIsSet(linksVariable) ? qEnvironmentVariableIntValue(linksVariable) : -1;
    for (int i = 0;; ++i) {
        if (i == links) {
            // Its writes end, and its journal is marked.
            std::printf("idle\n");
            std::fflush(stdout);
            for (;;) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
        const QString id = QStringLiteral("r%1-%2").arg(round).arg(i);
        cache.addLink(link(id, QDateTime::currentDateTimeUtc()));
        // Shown as the app shows it: once the store has it where nothing but
        // its file would outlive a kill.
        syncWait(cache.whenStored());
        std::printf("made %s\n", qPrintable(id));
        std::fflush(stdout);
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 3) QCoreApplication::processEvents(QEventLoop::AllEvents, 3);
    }
}

namespace {

// A link maker the test starts, reads and kills.
struct Maker {
    void start(const QString &folder, const QString &round, int links = -1) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (links >= 0) environment.insert(linksVariable, QString::number(links));
        environment.insert(makerFolderVariable, folder);
        environment.insert(roundVariable, round);
        environment.insert(makerStateVariable, qEnvironmentVariable("XDG_STATE_HOME"));
        environment.insert(makerCacheVariable, qEnvironmentVariable("XDG_CACHE_HOME"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(),
                      {"--gtest_filter=LinkMakingProcess.MakesLinksUntilKilled"});
    }
    // The links it showed since the last look; waits for one at least when
    // `wait`.
    QStringList shown(bool wait) {
        QStringList made;
        do {
            if (wait && !process.waitForReadyRead(makerBound())) return made;
            pending += process.readAll();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 1);
                if (line.startsWith("made ")) made << QString::fromUtf8(line.mid(5));
                idle = idle || line == "idle";
            }
        } while (wait && made.isEmpty() && !idle);
        return made;
    }
    QStringList kill() {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
        // Shown before the kill, read only now.
        pending += process.readAll();
        pending += '\n';
        return shown(false);
    }

    QProcess process;
    QByteArray pending;
    bool idle = false;
};

void seed(const QString &folder) {
    FileCloudStore seeding(storePath(folder));
    UbiquitousShortenerServiceCache cache("abc", seeding);
    QList<ShortLink> history;
    const QDateTime newest(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());
    for (int i = 0; i < 10000; ++i) history.append(link(QStringLiteral("old-%1").arg(i), newest.addSecs(-60 * i)));
    cache.setHistory(std::move(history));
}

}  // namespace

// Two processes on one data folder (a home shared by two machines, or a
// second start whose single-instance claim failed), each with a journal of
// its own, killed in turn: neither takes the other's records for its own,
// and the next start has every link either showed.
TEST(LinkMaking, TwoProcessesOnOneFolderKilledInTurnLoseNoLink) {
    const struct {
        const char *name;
        bool firstKilledFirst;
    } cases[] = {{"the second killed first", false}, {"the first killed first", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir(testHome() + "/two-XXXXXX");
        seed(dir.path());
        QStringList shown;
        // The one killed next makes its links and then waits, its journal
        // marked: it has appended more records than the other by then.
        Maker makers[2];
        makers[0].start(dir.path(), "a", c.firstKilledFirst ? -1 : 80);
        makers[1].start(dir.path(), "b", c.firstKilledFirst ? 80 : -1);
        for (Maker &maker : makers) ASSERT_TRUE(maker.process.waitForStarted());
        for (int i = 0; i < 3; ++i)
            for (Maker &maker : makers) shown << maker.shown(true);
        Maker &killedFirst = makers[c.firstKilledFirst ? 0 : 1];
        Maker &killedNext = makers[c.firstKilledFirst ? 1 : 0];
        shown << killedFirst.kill();
        // The other goes on making links, writes them, and marks its journal.
        while (!killedNext.idle) {
            const QStringList made = killedNext.shown(true);
            ASSERT_TRUE(!made.isEmpty() || killedNext.idle) << "the process stopped making links";
            shown << made;
        }
        QThread::msleep(1500);
        shown << killedNext.kill();
        for (int start = 0; start < 2; ++start) {
            FileCloudStore next(storePath(dir.path()));
            UbiquitousShortenerServiceCache cache("abc", next);
            QSet<QString> kept;
            for (const ShortLink &l : cache.history()) kept.insert(l.id());
            for (const QString &id : std::as_const(shown)) EXPECT_TRUE(kept.contains(id)) << qPrintable(id);
            EXPECT_EQ(kept.size(), cache.history().size()) << "no link twice";
        }
    }
}

namespace {

// A process that makes links into a large history is killed twelve times,
// after one to four links, right after the last was shown or some tens of
// milliseconds later.
void killedAfterLinksShown() {
    QTemporaryDir dir(testHome() + "/kill-XXXXXX");
    // Large enough that the store's write of a new link takes a while.
    {
        FileCloudStore seeding(storePath(dir.path()));
        UbiquitousShortenerServiceCache cache("abc", seeding);
        QList<ShortLink> history;
        const QDateTime newest(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());
        for (int i = 0; i < 10000; ++i) history.append(link(QStringLiteral("old-%1").arg(i), newest.addSecs(-60 * i)));
        cache.setHistory(std::move(history));
    }
    QStringList shown;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        QProcess maker;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(makerFolderVariable, dir.path());
        environment.insert(roundVariable, QString::number(round));
        environment.insert(makerStateVariable, qEnvironmentVariable("XDG_STATE_HOME"));
        environment.insert(makerCacheVariable, qEnvironmentVariable("XDG_CACHE_HOME"));
        maker.setProcessEnvironment(environment);
        maker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        maker.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=LinkMakingProcess.MakesLinksUntilKilled"});
        ASSERT_TRUE(maker.waitForStarted());
        // Killed after the round's number of links, at a moment from right
        // after the last was shown to some tens of milliseconds later.
        const int links = 1 + round % 4;
        int made = 0;
        QByteArray pending;
        while (made < links) {
            ASSERT_TRUE(maker.waitForReadyRead(makerBound())) << "the process stopped making links";
            pending += maker.readAll();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                const QByteArray line = pending.left(end);
                pending.remove(0, end + 1);
                if (!line.startsWith("made ")) continue;
                shown << QString::fromUtf8(line.mid(5));
                ++made;
            }
        }
        QThread::usleep((round * 7919 % 40) * 1000);
        ::kill(pid_t(maker.processId()), SIGKILL);
        maker.waitForFinished();
        // Shown before the kill, read only now.
        pending += maker.readAll();
        for (const QByteArray &line : pending.split('\n'))
            if (line.startsWith("made ")) shown << QString::fromUtf8(line.mid(5));

        FileCloudStore next(storePath(dir.path()));
        UbiquitousShortenerServiceCache cache("abc", next);
        QSet<QString> kept;
        for (const ShortLink &l : cache.history()) kept.insert(l.id());
        for (const QString &id : std::as_const(shown)) EXPECT_TRUE(kept.contains(id)) << qPrintable(id);
        EXPECT_EQ(kept.size(), cache.history().size()) << "no link twice";
        // A link made but not shown yet when the kill came may be kept too;
        // from now on it is stored, and must stay.
        shown.clear();
        for (const QString &id : std::as_const(kept))
            if (!id.startsWith("old-")) shown << id;
        EXPECT_EQ(kept.size() - shown.size(), 10000) << "the links stored before";
    }
}

}  // namespace

TEST(LinkMaking, EveryLinkShownBeforeAKillIsThereAtTheNextStart) { killedAfterLinksShown(); }

// No journal can be written (the state and cache folders' journals folders
// left to root by a sudo run, or open to others, as here): each link is in
// the store's file before it is handed on.
TEST(LinkMaking, WhereNoJournalCanBeWrittenEveryLinkShownBeforeAKillIsThereAtTheNextStart) {
    const QStringList folders{ChangeJournal::journalFolder(), ChangeJournal::secondJournalFolder()};
    for (const QString &folder : folders) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    }
    const auto restore = qScopeGuard([&] {
        for (const QString &folder : folders) ::chmod(QFile::encodeName(folder).constData(), 0700);
    });
    killedAfterLinksShown();
}
