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
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <pwd.h>

using namespace tessa::platform;
using namespace tessa::test;

namespace {

constexpr uid_t kNobody = 65534;

int chmodTo(const QString &path, mode_t mode) { return ::chmod(QFile::encodeName(path).constData(), mode); }

TEST(PrivateFolder, TheJournalAndTheDataFileTakeAFolderWritableOnlyByItsOwnersGroupAndNoOther) {
    const uid_t me = ::geteuid();
    const gid_t myGroup = ::getegid();
    const QMap<uid_t, QString> users{{me, "me"}, {kNobody, "nobody"}};
    const GroupMembers onlyMe{"me", {me}, {"me"}};
    const GroupMembers withNobody{"staff", {me, kNobody}, {"me", "nobody"}};
    const GroupMembers noOne{"games", {}, {}};
    enum class Where { folder, home };
    const struct {
        const char *name;
        mode_t mode;
        std::optional<GroupMembers> group;  // the folder's group; none: one the system does not know
        bool isPrivate;
        QStringList said = {};  // in the words of a refusal, beside the folder
        Where where = Where::folder;
        bool otherOwner = false;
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
    };
    const mode_t homeMode = modeOf(testHome());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && me != 0) continue;  // only root can give a folder away
        QMap<gid_t, GroupMembers> groups;
        if (c.group) groups.insert(myGroup, *c.group);
        const FakeAccounts accounts(groups, users);
        QTemporaryDir dir(testHome() + "/judged-XXXXXX");
        const QString place = dir.filePath("place");
        ASSERT_TRUE(QDir().mkpath(place));
        ASSERT_EQ(chmodTo(place, 0700), 0);
        // The file a data file's link leads to, where only the user can write.
        const QString real = dir.filePath("real.json");
        writeFile(real, "{}");
        ASSERT_TRUE(QFile::link(real, place + "/cloud-store.json"));
        const QString judged = c.where == Where::home ? testHome() : place;
        ASSERT_EQ(chmodTo(judged, c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(QFile::encodeName(judged).constData(), kNobody, kNobody), 0);
        }
        const auto restore = qScopeGuard([&] {
            ::chown(QFile::encodeName(judged).constData(), me, myGroup);
            chmodTo(judged, c.where == Where::home ? homeMode : 0700);
        });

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

// Where the system's users come from the network, a lookup may hang: a check
// waits for it only so long, takes the folder for not private meanwhile, and
// takes the answer once it comes.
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
    EXPECT_TRUE(problem.contains("could not be looked up")) << qPrintable(problem);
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
