// What the icon, the bubble and the panel say while no journal of new links
// can be written: the folders at fault, why, and what mends each; nothing of
// folders that are fine, and nothing at all where a journal is written.
#include "TessalineKit/services/journal_notice.h"
#include "platform/cloud/file_cloud_store.h"
#include "platform/storage/change_journal.h"
#include "support/fake_accounts.h"
#include "support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

using namespace tessa;
using namespace tessa::platform;
using namespace tessa::test;

namespace {

constexpr uid_t kNobody = 65534;

// "~/…" as the words show a folder below the home.
QString shown(const QString &folder) { return "~" + folder.mid(QDir::homePath().size()); }

TEST(JournalNotice, NamesTheFoldersAtFaultWhyAndWhatMendsEachAndNoOther) {
    const uid_t me = ::geteuid();
    const gid_t myGroup = ::getegid();
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    const QString journals = ChangeJournal::journalFolder();
    const QString secondJournals = ChangeJournal::secondJournalFolder();
    ASSERT_TRUE(journals.startsWith(state + "/") && secondJournals.startsWith(cache + "/"));
    const QString appState = QFileInfo(journals).absolutePath();
    const QString first = "No journal of new links can be written in " + shown(journals) + " or " +
                          shown(secondJournals) + ", so each link is saved before it is copied.";
    // The app's folders' names hold a space: quoted for the shell.
    const auto quoted = [](const QString &folder) { return "~/'" + shown(folder).mid(2) + "'"; };
    const GroupMembers onlyMe{"me", {me}, {"me"}};
    const GroupMembers withOthers{"staff", {me, kNobody, 1001}, {"me", "nobody", "bob"}};
    const struct {
        const char *name;
        GroupMembers group;  // the user's first group, as the folders have it
        std::function<void()> spoil;
        QString said;  // empty: nothing
        bool otherOwner = false;
    } cases[] = {
        {"the state and cache folders made from a shell under a umask of 002", onlyMe,
         [&] {
             ::chmod(QFile::encodeName(state).constData(), 0775);
             ::chmod(QFile::encodeName(cache).constData(), 0775);
         },
         ""},
        {"a group with other users in it, and a folder every user can write in", withOthers,
         [&] {
             ::chmod(QFile::encodeName(state).constData(), 0775);
             ::chmod(QFile::encodeName(secondJournals).constData(), 0777);
         },
         first + " The group staff can write in " + shown(state) +
             ", and other users are in it (nobody, bob): chmod g-w " + shown(state) + " stops them." +
             " Other users can write in " + shown(secondJournals) + ": chmod o-w " + quoted(secondJournals) +
             " stops them."},
        {"another user's folder, and the cache on the user's private group", onlyMe,
         [&] {
             ::chown(QFile::encodeName(appState).constData(), kNobody, kNobody);
             ::chmod(QFile::encodeName(cache).constData(), 0775);
             ::chmod(QFile::encodeName(secondJournals).constData(), 0707);
         },
         first + " " + shown(appState) + " belongs to nobody (a run with sudo can leave a folder so): sudo chown me " +
             quoted(appState) + " gives it back. Other users can write in " + shown(secondJournals) + ": chmod o-w " +
             quoted(secondJournals) + " stops them.",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && me != 0) continue;  // only root can give a folder away
        const FakeAccounts accounts({{myGroup, c.group}}, {{me, "me"}, {kNobody, "nobody"}});
        for (const QString &folder : {journals, secondJournals}) ASSERT_TRUE(QDir().mkpath(folder));
        const auto restore = qScopeGuard([&] {
            for (const QString &folder : {state, cache, appState, journals, secondJournals}) {
                ::chown(QFile::encodeName(folder).constData(), me, myGroup);
                ::chmod(QFile::encodeName(folder).constData(), 0700);
            }
        });
        c.spoil();
        QTemporaryDir data(testHome() + "/data-XXXXXX");
        FileCloudStore store(data.filePath("cloud-store.json"));
        store.setData("k", "1");  // as a new link is added
        EXPECT_EQ(store.writesDown(), c.said.isEmpty());
        EXPECT_EQ(journalNotice(&store), c.said);
    }
}

}  // namespace
