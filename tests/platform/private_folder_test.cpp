// Which folders a journal is written in and a data file's link is followed
// from: one rule for both, where a group that holds only the folder's owner
// (a user's private group, under a umask of 002) is no other user.
#include "platform/storage/journal.h"
#include "platform/storage/private_folder.h"
#include "platform/storage/watched_json_file.h"
#include "platform/store_files.h"
#include "support/fake_accounts.h"
#include "support/sync_wait.h"
#include "support/test_environment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <pwd.h>

using namespace tessa::platform;
using namespace tessa::test;

namespace {

constexpr uid_t kNobody = 65534;

int chmodTo(const QString &path, mode_t mode) { return ::chmod(QFile::encodeName(path).constData(), mode); }

// Gives `path` the access list entries `entries` (as setfacl -m takes them),
// the way a user would.
void setAccessList(const QString &path, const QString &entries) {
    QProcess setfacl;
    setfacl.start("setfacl", {"-m", entries, path});
    ASSERT_TRUE(setfacl.waitForFinished()) << "setfacl (package acl) is needed";
    ASSERT_EQ(setfacl.exitCode(), 0) << setfacl.readAllStandardError().constData();
}

void clearAccessList(const QString &path) { QProcess::execute("setfacl", {"-b", path}); }

// Waits until the lookups have answered what judging `folder` asks, as the
// journal's next try would: on a loaded machine an answer can take longer
// than a check waits for it, and the check then says it is still pending.
void awaitLookups(const QString &folder, std::initializer_list<uid_t> users) {
    QElapsedTimer waited;
    waited.start();
    const auto pending = [&] {
        for (const uid_t user : users)
            if (userNameOf(user) == QString::number(user)) return true;
        for (const FolderFault &fault : folderFaults(folder))
            if (fault.kind == FolderFault::Kind::groupPending) return true;
        return false;
    };
    while (pending() && waited.elapsed() < 30'000) QThread::msleep(20);
}

bool hasUnprintable(const QString &text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    return false;
}

TEST(PrivateFolder, TheJournalAndTheDataFileTakeAFolderWritableOnlyByItsOwnersGroupAndNoOther) {
    const uid_t me = ::geteuid();
    const gid_t myGroup = ::getegid();
    const QMap<uid_t, QString> users{{me, "me"}, {kNobody, "nobody"}};
    const GroupMembers onlyMe{"me", {me}, {"me"}};
    const GroupMembers withNobody{"staff", {me, kNobody}, {"me", "nobody"}};
    const GroupMembers noOne{"games", {}, {}};
    constexpr gid_t kStaff = 4242;  // a group of the access lists
    enum class Where { folder, home };
    const struct {
        const char *name;
        mode_t mode;
        std::optional<GroupMembers> group;  // the folder's group; none: one the system does not know
        bool isPrivate;
        QStringList said = {};  // in the words of a refusal, beside the folder
        Where where = Where::folder;
        bool otherOwner = false;
        QString acl = {};  // entries of its access list
    } cases[] = {
        {"the user's alone, its group another user's too", 0700, withNobody, true},
        {"writable by the user's private group", 0775, onlyMe, true},
        {"writable by a group another user is in", 0775, withNobody, false, {"staff", "nobody"}},
        {"writable by a group no user is in", 0775, noOne, false, {"games", "no user"}},
        {"writable by a group the system does not know", 0775, std::nullopt, false, {"could not be looked up"}},
        {"writable by every user", 0777, onlyMe, false, {"other users can write"}},
        {"writable by others but not its group", 0707, onlyMe, false, {"other users can write"}},
        {"another user's", 0700, onlyMe, false, {"another user", "nobody"}, Where::folder, true},
        {"the home writable by the user's private group", 0775, onlyMe, true, {}, Where::home},
        {"the home writable by a group another user is in", 0775, withNobody, false, {"staff", "nobody"}, Where::home},
        {"the home writable by a shared group, with the sticky bit", 01775, withNobody, true, {}, Where::home},
        // The group bits of a folder with an access list are its mask.
        {"an access list that lets another user write",
         0755,
         onlyMe,
         false,
         {"access list", "nobody"},
         Where::folder,
         false,
         "u:65534:rwx"},
        {"an access list that lets a group with another user write",
         0755,
         onlyMe,
         false,
         {"staff", "nobody"},
         Where::folder,
         false,
         "g:4242:rwx"},
        {"the home with an access list that lets another user write",
         0755,
         onlyMe,
         false,
         {"access list", "nobody"},
         Where::home,
         false,
         "u:65534:rwx"},
        {"an access list that lets another user only read", 0755, onlyMe, true, {}, Where::folder, false, "u:65534:rx"},
        {"an access list whose mask keeps another user from writing",
         0755,
         onlyMe,
         true,
         {},
         Where::folder,
         false,
         "u:65534:rwx,m::rx"},
        {"an access list that lets the user's private group write",
         0755,
         onlyMe,
         true,
         {},
         Where::folder,
         false,
         "u:65534:rx,g::rwx"},
        {"an access list of the user and root", 0755, onlyMe, true, {}, Where::folder, false, "u:0:rwx"},
    };
    const mode_t homeMode = modeOf(testHome());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && me != 0) continue;  // only root can give a folder away
        QMap<gid_t, GroupMembers> groups;
        if (c.group) groups.insert(myGroup, *c.group);
        groups.insert(kStaff, withNobody);
        const FakeAccounts accounts(groups, users);
        QTemporaryDir dir(testHome() + "/judged-XXXXXX");
        const QString place = dir.filePath("place");
        ASSERT_TRUE(QDir().mkpath(place));
        ASSERT_EQ(chmodTo(place, 0700), 0);
        // The file a data file's link leads to, in the data folder.
        const QString real = place + "/real.json";
        writeFile(real, "{}");
        ASSERT_TRUE(QFile::link(real, place + "/cloud-store.json"));
        const QString judged = c.where == Where::home ? testHome() : place;
        ASSERT_EQ(chmodTo(judged, c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(QFile::encodeName(judged).constData(), kNobody, kNobody), 0);
        }
        const auto restore = qScopeGuard([&] {
            if (!c.acl.isEmpty()) clearAccessList(judged);
            ::chown(QFile::encodeName(judged).constData(), me, myGroup);
            chmodTo(judged, c.where == Where::home ? homeMode : 0700);
        });
        if (!c.acl.isEmpty()) setAccessList(judged, c.acl);
        awaitLookups(judged, {me, kNobody});

        QString journalProblem;
        EXPECT_EQ(Journal(place + "/j").append(QJsonObject{{"k", 1}}, &journalProblem), c.isPrivate)
            << qPrintable(journalProblem);
        QString linkProblem;
        EXPECT_EQ(WatchedJsonFile::resolveLinks(place + "/cloud-store.json", &linkProblem).has_value(), c.isPrivate)
            << qPrintable(linkProblem);
        if (c.isPrivate) {
            EXPECT_EQ(readFile(place + "/j"), "{\"k\":1}\n");
            continue;
        }
        EXPECT_FALSE(QFile::exists(place + "/j"));
        // Each names the folder at fault and why.
        for (const QString &problem : {journalProblem, linkProblem}) {
            EXPECT_TRUE(problem.contains(judged)) << qPrintable(problem);
            for (const QString &words : c.said) EXPECT_TRUE(problem.contains(words)) << qPrintable(problem);
        }
    }
}

// A folder is judged where its links lead: below the home is told from the
// paths with every link followed, and a link met on the way that another
// user made is a fault whoever made the link before it.
TEST(PrivateFolder, LinksAreFollowedAndWhereTheyLeadIsJudged) {
    const uid_t me = ::geteuid();
    const FakeAccounts accounts({{::getegid(), GroupMembers{"me", {me}, {"me"}}}}, {{me, "me"}, {kNobody, "nobody"}});
    QTemporaryDir dir(testHome() + "/links-XXXXXX");
    const QString real = dir.filePath("real"), link = dir.filePath("link");
    ASSERT_TRUE(QDir().mkpath(real + "/home/open"));
    ASSERT_TRUE(QFile::link(real, link));
    // Open to every user, with the sticky bit: enough above the home only.
    ASSERT_EQ(chmodTo(real + "/home/open", 01777), 0);
    ASSERT_TRUE(QDir().mkpath(dir.filePath("mine/x")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("shared/x")));
    ASSERT_EQ(chmodTo(dir.filePath("shared"), 0777), 0);
    ASSERT_TRUE(QFile::link("mine", dir.filePath("theirs")));
    ASSERT_EQ(::lchown(QFile::encodeName(dir.filePath("theirs")).constData(), kNobody, kNobody), 0);
    ASSERT_TRUE(QFile::link("theirs/x", dir.filePath("through-theirs")));
    ASSERT_TRUE(QFile::link("shared/x", dir.filePath("into-shared")));
    const QByteArray home = qgetenv("HOME");
    const auto restore = qScopeGuard([&] { qputenv("HOME", home); });
    const struct {
        const char *name;
        QString home;
        QString folder;
        QString said;  // with the folder at fault
    } cases[] = {
        {"a home reached through a link, the folder by its own path", link + "/home", real + "/home/open",
         "other users can write in " + real + "/home/open"},
        {"the folder reached through a link to the home", real + "/home", link + "/home/open",
         "other users can write in " + real + "/home/open"},
        {"through the user's link to another user's", testHome(), dir.filePath("through-theirs"),
         dir.filePath("theirs") + " is a link that another user (nobody) made"},
        {"through the user's link into a folder every user can write in", testHome(), dir.filePath("into-shared"),
         "other users can write in " + dir.filePath("shared")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("HOME", QFile::encodeName(c.home));
        const Journal journal(c.folder + "/j");
        QString problem;
        EXPECT_FALSE(journal.append(QJsonObject{{"k", 1}}, &problem));
        EXPECT_TRUE(problem.contains(c.said)) << qPrintable(problem);
        EXPECT_FALSE(journal.exists());
    }
}

// Names reach the log as they are read: each character that would act on a
// terminal is escaped.
TEST(PrivateFolder, TheProblemEscapesWhatWouldActOnATerminal) {
    const FakeAccounts accounts({{::getegid(), GroupMembers{"me", {::geteuid()}, {"me"}}}});
    QTemporaryDir dir(testHome() + "/escaped-XXXXXX");
    const QString place = dir.filePath("a\x1b]0;title\x07\nFAKE: line");
    ASSERT_TRUE(QDir().mkpath(place));
    ASSERT_EQ(chmodTo(place, 0777), 0);
    QString problem;
    EXPECT_FALSE(Journal(place + "/j").append(QJsonObject{{"k", 1}}, &problem));
    EXPECT_FALSE(hasUnprintable(problem)) << qPrintable(problem);
    EXPECT_TRUE(problem.contains(dir.filePath("a\\x1b]0;title\\x07\\nFAKE: line"))) << qPrintable(problem);
}

// Where the system's users come from the network, a lookup may hang: a check
// waits for it only so long, takes the folder for not private meanwhile,
// says that it is being looked up, and takes the answer once it comes.
TEST(PrivateFolder, ALookupThatHangsHoldsNoCheckAndItsAnswerIsTakenOnceItComes) {
    const uid_t me = ::geteuid();
    auto answer = std::make_shared<std::promise<void>>();
    std::shared_future<void> answered = answer->get_future().share();
    const auto release = qScopeGuard([&] {
        if (answer) answer->set_value();
    });
    const FakeAccounts accounts(AccountLookups{[](uid_t) { return std::optional<QString>(); },
                                               [answered, me](gid_t) -> std::optional<GroupMembers> {
                                                   answered.wait();
                                                   return GroupMembers{"me", {me}, {"me"}};
                                               }});
    QTemporaryDir dir(testHome() + "/hanging-XXXXXX");
    const QString place = dir.filePath("place");
    ASSERT_TRUE(QDir().mkpath(place));
    ASSERT_EQ(chmodTo(place, 0775), 0);
    const Journal journal(place + "/j");
    QString problem;
    EXPECT_FALSE(journal.append(QJsonObject{{"k", 1}}, &problem));
    EXPECT_TRUE(problem.contains("still being looked up")) << qPrintable(problem);
    EXPECT_FALSE(journal.append(QJsonObject{{"k", 1}}, &problem)) << "still no answer";
    std::exchange(answer, nullptr)->set_value();
    EXPECT_TRUE(waitUntil([&] { return journal.append(QJsonObject{{"k", 2}}, &problem); })) << qPrintable(problem);
    EXPECT_EQ(readFile(journal.path()), "{\"k\":2}\n");
}

// The machine's own databases: the user is in their primary group, which no
// group entry lists.
TEST(PrivateFolder, TheSystemsGroupHoldsTheUsersWhoseFirstGroupItIs) {
    struct passwd *me = ::getpwuid(::geteuid());
    if (!me) GTEST_SKIP() << "this user has no entry";
    const std::optional<GroupMembers> group = systemAccountLookups().group(me->pw_gid);
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->users.contains(me->pw_uid));
    EXPECT_TRUE(group->names.contains(QString::fromLocal8Bit(me->pw_name)));
    EXPECT_EQ(systemAccountLookups().userName(me->pw_uid), QString::fromLocal8Bit(me->pw_name));
}

}  // namespace
