// What the icon, the bubble and the panel say while no journal of new links
// can be written: the folders at fault, why, and what mends each; nothing of
// folders that are fine, and nothing at all where a journal is written.
#include "TessalineKit/services/journal_notice.h"
#include "platform/cloud/file_cloud_store.h"
#include "platform/storage/change_journal.h"
#include "platform/storage/private_folder.h"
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
         first + " " + shown(appState) +
             " belongs to another user (nobody): only the administrator can give it to you, with sudo chown me " +
             quoted(appState) + ". Other users can write in " + shown(secondJournals) + ": chmod o-w " +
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

// The words for each fault: a command the user can run where the folder
// is theirs, what only the administrator can do where it is not, nothing to
// run while nothing is known; names escaped, quoted for the shell.
TEST(JournalNotice, SaysWhatMendsEachFaultAndWhoCan) {
    using Kind = FolderFault::Kind;
    const uid_t me = ::geteuid();
    constexpr uid_t kBob = 1001;
    const FakeAccounts accounts({}, {{me, "me"}, {kBob, "bob"}});
    const QString home = QDir::homePath();
    const auto fault = [](Kind kind, QString folder, bool yours, uid_t owner, QString who = {},
                          QStringList others = {}) {
        FolderFault f;
        f.kind = kind;
        f.folder = std::move(folder);
        f.yours = yours;
        f.owner = owner;
        f.who = std::move(who);
        f.others = std::move(others);
        f.belowHome = f.folder.startsWith(QDir::homePath() + "/");
        return f;
    };
    FolderFault blocked = fault(Kind::unseen, "/home/bob/x", false, kBob);
    blocked.blocker = "/home/bob";
    blocked.error = EACCES;
    FolderFault blockedMine = fault(Kind::unseen, home + "/x/y", true, me);
    blockedMine.blocker = home + "/x";
    blockedMine.error = EACCES;
    const struct {
        const char *name;
        FolderFault fault;
        QString said;
    } cases[] = {
        {"root's folder above the home that others can write in", fault(Kind::othersWrite, "/srv/data", false, 0),
         "Other users can write in /srv/data, which is not yours: the administrator can stop them with sudo chmod "
         "o-w /srv/data."},
        {"root's folder above the home, with a shared group",
         fault(Kind::sharedGroup, "/srv", false, 0, "staff", {"bob"}),
         "The group staff can write in /srv, and other users are in it (bob); /srv is not yours: the administrator "
         "can stop them with sudo chmod g-w /srv."},
        {"the user's folder an access list opens to another user",
         fault(Kind::othersAllowed, home + "/x", true, me, "bob"),
         "The access list (ACL) of ~/x lets another user (bob) write in it: chmod g-w ~/x stops that."},
        {"another ordinary user's folder below the home", fault(Kind::otherOwner, home + "/x", false, kBob, "bob"),
         "~/x belongs to another user (bob): only the administrator can give it to you, with sudo chown me ~/x."},
        {"another ordinary user's folder above the home", fault(Kind::otherOwner, "/srv/bob", false, kBob, "bob"),
         "/srv/bob belongs to another user (bob), who can move what is in it: only the administrator can mend that."},
        {"root's folder below the home", fault(Kind::otherOwner, home + "/x", false, 0, "root"),
         "~/x belongs to root (a run with sudo can leave a folder so): sudo chown me ~/x gives it back."},
        {"another user's link in the user's folder", fault(Kind::othersLink, home + "/l", true, me, "bob"),
         "~/l is a link that another user (bob) made, who can point it anywhere: rm ~/l removes it."},
        {"another user's link in a folder not the user's", fault(Kind::othersLink, "/tmp/l", false, 0, "bob"),
         "/tmp/l is a link that another user (bob) made, who can point it anywhere; the folder it lies in is not "
         "yours: only the administrator can remove it."},
        {"a file in the user's folder", fault(Kind::notAFolder, home + "/f", true, me),
         "~/f is not a folder: mv ~/f ~/f.old moves it aside, and a folder can take its place."},
        {"a file in a folder not the user's", fault(Kind::notAFolder, "/srv/f", false, 0),
         "/srv/f is not a folder, and the folder it lies in is not yours: only the administrator can move it aside."},
        {"kept out by another user's folder", blocked,
         "/home/bob/x cannot be looked at: /home/bob, which belongs to bob, does not let you in; only its owner or "
         "the administrator can."},
        {"kept out by the user's own folder", blockedMine,
         "~/x/y cannot be looked at: ~/x does not let you in, and chmod u+x ~/x does."},
        {"a group whose members are still being looked up", fault(Kind::groupPending, home + "/x", true, me, "1000"),
         "The group 1000 can write in ~/x; whether another user is in it is still being looked up."},
        {"names that would act on a terminal",
         fault(Kind::othersAllowed, home + "/a\x1b]0;t\x07\nb c", true, me, "bo\nb"),
         "The access list (ACL) of ~/a\\x1b]0;t\\x07\\nb c lets another user (bo\\nb) write in it: chmod g-w "
         "~/$'a\\x1b]0;t\\x07\\nb c' stops that."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(folderFaultSentence(c.fault), c.said);
    }
}

}  // namespace
