#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tessa::platform {

// Why a folder is no place for files only this user may change (see
// folderFaults()).
struct FolderFault {
    enum class Kind {
        unseen,         // it cannot be looked at: `detail` says why
        notAFolder,     //
        othersLink,     // a link that another user, `who`, made
        otherOwner,     // `who` owns it
        othersWrite,    // every user can write in it
        othersAllowed,  // its access list (ACL) lets another user, `who`, write in it
        sharedGroup,    // a group `who` can write in it, and holds other users (`others`)
        groupUnknown,   // a group `who` can write in it, and the system tells no one in it
        groupPending,   // a group `who` (its number) can write in it: who is in it is being looked up
    };
    Kind kind = Kind::unseen;
    QString folder;
    QString who;
    QStringList others;
    QString detail;
    int error = 0;           // unseen: the errno
    QString blocker;         // unseen for want of permission: the folder above that keeps the user out
    bool belowHome = false;  // judged as a folder below the home
    // The user can mend it alone: the folder is theirs (for a link, a thing
    // that is not a folder, or a blocker: the folder it lies in, or the blocker).
    bool yours = false;
    uid_t owner = uid_t(-1);  // whose the folder (the link, the blocker) is

    // "<folder> <why>", for the log and a file's own messages; names and
    // paths escaped (printable()).
    QString text() const;
};

// The rule by which the journals' folders, and the folder a data file's link
// lies in, are judged: whether only this user (or root) can put, move or
// remove a file in `folder`, which is taken as it is, not made.
// - Below the home: it and each folder up to the home are the user's, and no
//   one else can write in them.
// - The home and the folders above it: the user's or root's, and where
//   anyone else can write in one, only with the sticky bit (they cannot move
//   what is ours then).
// A group that can write counts as anyone else unless it holds no user but
// the folder's owner: the user's private group, which a umask of 002 leaves
// the folders made from a shell writable by. Where the folder has an access
// list (ACL), the group bits are its mask: each user and group the list
// lets write counts.
// Links are followed and the folders they lead to judged; where a folder
// lies (below the home or not) is told from the paths with every link
// followed. A link another user made is a fault of its own.
// None when the folder is private; else every fault: the links' first, then
// the folders', from the root down.
QList<FolderFault> folderFaults(const QString &folder);

// `path` with every link followed, as far as it exists; what is below that
// is kept as it is.
QString resolvedPath(const QString &path);
// The faults' text, for the log; empty when there are none.
QString folderProblem(const QList<FolderFault> &faults);

// Who is in a group: the users whose primary group it is and those its entry
// lists.
struct GroupMembers {
    QString name;
    QList<uid_t> users;  // uid_t(-1) for a listed name that no user has
    QStringList names;   // of each, in the same order
};

// The system's users and groups, as the rule asks them (the passwd and group
// databases, which NSS may take from the network).
struct AccountLookups {
    std::function<std::optional<QString>(uid_t)> userName;
    std::function<std::optional<GroupMembers>(gid_t)> group;
};
AccountLookups systemAccountLookups();
// Answers the rule's lookups with `lookups` (none: the system's) and forgets
// what was answered before: for tests.
void useAccountLookups(std::optional<AccountLookups> lookups);

// A lookup runs on a thread of its own: checks wait for an answer not given
// before at most this long after it was asked, all together; after that a
// check takes the folder for not private at once (the journal's next try
// looks at it again) and says that the answer is being waited for. An
// answer is kept and used as it is while a newer one is looked up, this
// long after it came.
inline constexpr std::chrono::milliseconds accountLookupWait{250};
inline constexpr std::chrono::seconds accountAnswerKeptFor{60};

// A user's name, from what the lookups answered (the number without one).
QString userNameOf(uid_t user);

}  // namespace tessa::platform
