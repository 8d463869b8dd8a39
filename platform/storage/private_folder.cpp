#include "platform/storage/private_folder.h"

#include "platform/text/printable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tessa::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Calls `lookup` with a buffer that grows while the answer does not fit.
template <typename Lookup> int withBuffer(std::vector<char> &buffer, Lookup lookup) {
    for (;;) {
        const int error = lookup(buffer.data(), buffer.size());
        if (error != ERANGE || buffer.size() >= (std::size_t(1) << 24)) return error;
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<QString> systemUserName(uid_t user) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd *found = nullptr;
    withBuffer(buffer, [&](char *text, std::size_t size) { return ::getpwuid_r(user, &entry, text, size, &found); });
    if (!found) return std::nullopt;
    return QString::fromLocal8Bit(found->pw_name);
}

std::optional<GroupMembers> systemGroup(gid_t gid) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group *found = nullptr;
    withBuffer(buffer, [&](char *text, std::size_t size) { return ::getgrgid_r(gid, &entry, text, size, &found); });
    if (!found) return std::nullopt;
    GroupMembers members;
    members.name = QString::fromLocal8Bit(found->gr_name);
    std::vector<char> userBuffer(16384);
    for (char **name = found->gr_mem; name && *name; ++name) {
        struct passwd user {};
        struct passwd *known = nullptr;
        withBuffer(userBuffer,
                   [&](char *text, std::size_t size) { return ::getpwnam_r(*name, &user, text, size, &known); });
        members.users.append(known ? known->pw_uid : uid_t(-1));
        members.names.append(QString::fromLocal8Bit(*name));
    }
    // Those whose primary group it is are in no list: only a walk through
    // every user finds them. Its place in the database is the process's.
    static std::mutex walking;
    const std::lock_guard walk(walking);
    ::setpwent();
    for (;;) {
        struct passwd user {};
        struct passwd *next = nullptr;
        if (withBuffer(userBuffer,
                       [&](char *text, std::size_t size) { return ::getpwent_r(&user, text, size, &next); }) != 0 ||
            !next)
            break;
        if (next->pw_gid == gid && !members.users.contains(next->pw_uid)) {
            members.users.append(next->pw_uid);
            members.names.append(QString::fromLocal8Bit(next->pw_name));
        }
    }
    ::endpwent();
    return members;
}

// The answers of the lookups, each looked up on a thread of its own so that
// a slow one (NSS over the network) holds no check longer than the bound.
class Accounts {
public:
    std::optional<std::optional<QString>> userName(uid_t user) {
        return answer(users_, user, [](const AccountLookups &lookups, uid_t key) { return lookups.userName(key); });
    }
    std::optional<std::optional<GroupMembers>> group(gid_t gid) {
        return answer(groups_, gid, [](const AccountLookups &lookups, gid_t key) { return lookups.group(key); });
    }
    void use(AccountLookups lookups) {
        const std::lock_guard lock(mutex_);
        lookups_ = std::move(lookups);
        ++generation_;
        users_.clear();
        groups_.clear();
        changed_.notify_all();
    }

private:
    template <typename Value> struct Entry {
        bool answered = false;
        bool asking = false;
        Value value{};
        Clock::time_point at{};
        Clock::time_point asked{};
    };

    // What the lookup answered for `key`: none when it has not answered
    // within the bound since it was asked. A lookup that hangs holds the
    // checks only that long, not each of them.
    template <typename Key, typename Value, typename Ask>
    std::optional<Value> answer(std::map<Key, Entry<Value>> &entries, Key key, Ask ask) {
        std::unique_lock lock(mutex_);
        const auto entry = [&]() -> Entry<Value> & { return entries[key]; };
        if (!entry().asking && (!entry().answered || Clock::now() - entry().at >= accountAnswerKeptFor)) {
            entry().asking = true;
            entry().asked = Clock::now();
            try {
                std::thread([this, &entries, key, ask, lookups = lookups_, generation = generation_] {
                    Value value{};
                    try {
                        value = ask(lookups, key);
                    } catch (...) {
                        // No answer: the folder is not taken for private.
                    }
                    const std::lock_guard done(mutex_);
                    if (generation != generation_) return;
                    entries[key] = {true, false, std::move(value), Clock::now()};
                    changed_.notify_all();
                }).detach();
            } catch (const std::system_error &) {
                entry().asking = false;  // asked again at the next check
                entry().asked = {};
            }
        }
        // An older answer stands while a newer one is looked up.
        changed_.wait_until(lock, entry().asked + accountLookupWait, [&] { return entry().answered; });
        if (!entry().answered) return std::nullopt;
        return entry().value;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    AccountLookups lookups_ = systemAccountLookups();
    quint64 generation_ = 0;
    std::map<uid_t, Entry<std::optional<QString>>> users_;
    std::map<gid_t, Entry<std::optional<GroupMembers>>> groups_;
};

// Never destroyed: a lookup still running at the exit may finish.
Accounts &accounts() {
    static Accounts *const all = new Accounts;
    return *all;
}

// Whether `gid`, which can write in a folder `owner` owns, lets anyone else
// write there: a fault unless it holds no user but the owner.
std::optional<FolderFault> groupFault(gid_t gid, uid_t owner, FolderFault fault) {
    const std::optional<std::optional<GroupMembers>> answer = accounts().group(gid);
    fault.who = answer && *answer ? (*answer)->name : QString::number(gid);
    if (!answer) {
        fault.kind = FolderFault::Kind::groupPending;
        return fault;
    }
    if (!*answer) {
        fault.kind = FolderFault::Kind::groupUnknown;
        return fault;
    }
    const GroupMembers &members = **answer;
    for (qsizetype i = 0; i < members.users.size(); ++i)
        if (members.users[i] != owner) fault.others << members.names.value(i);
    // A group no user is in is one a program runs with (setgid).
    if (!members.users.isEmpty() && fault.others.isEmpty()) return std::nullopt;
    fault.kind = FolderFault::Kind::sharedGroup;
    return fault;
}

struct AccessEntry {
    quint16 tag = 0;
    quint16 perm = 0;
    quint32 id = 0;
};

// The folder's access list (ACL), read as the kernel keeps it (a version,
// then tag, permissions and id for each entry): none where it has none; a
// list that cannot be read or is not understood sets `error`.
std::optional<QList<AccessEntry>> accessListOf(const QByteArray &name, int &error) {
    error = 0;
    QByteArray bytes(256, Qt::Uninitialized);
    ssize_t size = -1;
    for (int tries = 0; tries < 4; ++tries) {
        size = ::lgetxattr(name.constData(), "system.posix_acl_access", bytes.data(), size_t(bytes.size()));
        if (size >= 0 || errno != ERANGE) break;
        const ssize_t needed = ::lgetxattr(name.constData(), "system.posix_acl_access", nullptr, 0);
        if (needed < 0) break;
        bytes.resize(needed + 64);
    }
    if (size < 0) {
        if (errno == ENODATA || errno == ENOTSUP) return std::nullopt;
        error = errno;
        return std::nullopt;
    }
    constexpr qsizetype header = sizeof(posix_acl_xattr_header), entry = sizeof(posix_acl_xattr_entry);
    if (size < header || (size - header) % entry != 0 ||
        qFromLittleEndian<quint32>(bytes.constData()) != POSIX_ACL_XATTR_VERSION) {
        error = EINVAL;
        return std::nullopt;
    }
    QList<AccessEntry> entries;
    for (qsizetype at = header; at < size; at += entry) {
        const char *data = bytes.constData() + at;
        entries.append({qFromLittleEndian<quint16>(data), qFromLittleEndian<quint16>(data + 2),
                        qFromLittleEndian<quint32>(data + 4)});
    }
    return entries;
}

// Who but the owner can write in a folder whose group bits let someone:
// its group, or with an access list each user and group that the list lets
// write past its mask (the group bits).
QList<FolderFault> groupWriters(const QByteArray &name, const struct stat &info, const FolderFault &fault) {
    int error = 0;
    const std::optional<QList<AccessEntry>> list = accessListOf(name, error);
    QList<FolderFault> faults;
    if (error != 0) {
        FolderFault unread = fault;
        unread.detail = QStringLiteral("its access list: %1").arg(qt_error_string(error));
        unread.error = error;
        return {unread};
    }
    if (!list) {
        if (std::optional<FolderFault> group = groupFault(info.st_gid, info.st_uid, fault)) faults << *group;
        return faults;
    }
    quint16 mask = ACL_READ | ACL_WRITE | ACL_EXECUTE;
    for (const AccessEntry &entry : *list)
        if (entry.tag == ACL_MASK) mask = entry.perm;
    for (const AccessEntry &entry : *list) {
        if (!(entry.perm & mask & ACL_WRITE)) continue;
        switch (entry.tag) {
        case ACL_USER:
            // The owner is judged by the owner's entry; root can write anyway.
            if (entry.id == info.st_uid || entry.id == 0) break;
            faults << fault;
            faults.last().kind = FolderFault::Kind::othersAllowed;
            faults.last().who = userNameOf(uid_t(entry.id));
            break;
        case ACL_GROUP_OBJ:
            if (std::optional<FolderFault> group = groupFault(info.st_gid, info.st_uid, fault)) faults << *group;
            break;
        case ACL_GROUP:
            if (std::optional<FolderFault> group = groupFault(gid_t(entry.id), info.st_uid, fault)) faults << *group;
            break;
        default: break;
        }
    }
    return faults;
}

uid_t ownerOf(const QString &path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_uid : uid_t(-1);
}

QString parentOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// `path` (absolute) with its links followed as the kernel would, as far as
// it exists; a link another user made goes to `faults` when given.
QString resolve(const QString &path, QList<FolderFault> *faults) {
    const uid_t me = ::geteuid();
    QStringList left = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString done;  // empty: the root
    int links = 0;
    while (!left.isEmpty()) {
        const QString part = left.takeFirst();
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            done = done.isEmpty() ? done : parentOf(done);
            if (done == QLatin1String("/")) done.clear();
            continue;
        }
        const QString next = done + QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(next);
        struct stat link {};
        const bool seen = ::lstat(name.constData(), &link) == 0;
        if (!seen || !S_ISLNK(link.st_mode) || ++links > 40) {
            // Below what is not there, or not a folder, nothing is followed:
            // the rule tells why.
            if (!seen || !S_ISDIR(link.st_mode)) return (QStringList{next} + left).join(QLatin1Char('/'));
            done = next;
            continue;
        }
        if (faults && link.st_uid != me && link.st_uid != 0) {
            FolderFault fault;
            fault.kind = FolderFault::Kind::othersLink;
            fault.folder = next;
            fault.who = userNameOf(link.st_uid);
            fault.owner = ownerOf(done.isEmpty() ? QStringLiteral("/") : done);
            fault.yours = fault.owner == me;
            *faults << fault;
        }
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t size = ::readlink(name.constData(), target.data(), size_t(target.size()));
        if (size < 0) return (QStringList{next} + left).join(QLatin1Char('/'));
        target.truncate(size);
        const QString to = QFile::decodeName(target);
        if (to.startsWith(QLatin1Char('/'))) done.clear();
        left = to.split(QLatin1Char('/'), Qt::SkipEmptyParts) + left;
    }
    return done.isEmpty() ? QStringLiteral("/") : done;
}

// The folder above `path` that the user may not search, keeping them out.
QString blockerOf(const QString &path) {
    for (QString above = parentOf(path);; above = parentOf(above)) {
        struct stat info {};
        if (::lstat(QFile::encodeName(above).constData(), &info) == 0)
            return ::access(QFile::encodeName(above).constData(), X_OK) == 0 ? QString() : above;
        if (above == QLatin1String("/")) return {};
    }
}

}  // namespace

QString resolvedPath(const QString &path) { return resolve(QFileInfo(path).absoluteFilePath(), nullptr); }

AccountLookups systemAccountLookups() { return {systemUserName, systemGroup}; }

void useAccountLookups(std::optional<AccountLookups> lookups) {
    accounts().use(lookups ? std::move(*lookups) : systemAccountLookups());
}

QString userNameOf(uid_t user) {
    const std::optional<std::optional<QString>> name = accounts().userName(user);
    return name && *name ? **name : QString::number(user);
}

QString FolderFault::text() const {
    const QString place = printable(folder), name = printable(who);
    switch (kind) {
    case Kind::unseen: return QStringLiteral("%1 cannot be looked at (%2)").arg(place, printable(detail));
    case Kind::notAFolder: return QStringLiteral("%1 is not a folder").arg(place);
    case Kind::othersLink: return QStringLiteral("%1 is a link that another user (%2) made").arg(place, name);
    case Kind::otherOwner: return QStringLiteral("%1 belongs to another user (%2)").arg(place, name);
    case Kind::othersWrite: return QStringLiteral("other users can write in %1").arg(place);
    case Kind::othersAllowed:
        return QStringLiteral("the access list of %1 lets another user (%2) write in it").arg(place, name);
    case Kind::sharedGroup:
        return others.isEmpty() ? QStringLiteral("its group %1 can write in %2, and no user has it").arg(name, place)
                                : QStringLiteral("its group %1 can write in %2, and other users are in it (%3)")
                                      .arg(name, place, printable(others.join(QLatin1String(", "))));
    case Kind::groupUnknown:
        return QStringLiteral("its group %1 can write in %2, and who is in it could not be looked up").arg(name, place);
    case Kind::groupPending:
        return QStringLiteral("its group %1 can write in %2, and who is in it is still being looked up")
            .arg(name, place);
    }
    return place;
}

QString folderProblem(const QList<FolderFault> &faults) {
    QStringList texts;
    for (const FolderFault &fault : faults) texts << fault.text();
    return texts.join(QLatin1String("; "));
}

QList<FolderFault> folderFaults(const QString &folder) {
    // Below the home or not, told by where the links lead: a home reached
    // through a link is still the home.
    const QString home = resolve(QDir::homePath(), nullptr);
    const uid_t me = ::geteuid();
    QList<FolderFault> links;
    const QString resolved = resolve(QFileInfo(folder).absoluteFilePath(), &links);
    QList<FolderFault> faults;
    for (QString path = resolved;;) {
        const bool belowHome = path != home &&
                               path.startsWith(home == QLatin1String("/") ? home : home + QLatin1Char('/'));
        const QByteArray name = QFile::encodeName(path);
        FolderFault fault;
        fault.folder = path;
        fault.belowHome = belowHome;
        struct stat link {
        }, info{};
        if (::lstat(name.constData(), &link) != 0 || ::stat(name.constData(), &info) != 0) {
            fault.error = errno;
            fault.detail = qt_error_string(fault.error);
            if (fault.error == EACCES) {
                fault.blocker = blockerOf(path);
                fault.owner = ownerOf(fault.blocker);
                fault.yours = fault.owner == me;
            }
            faults.prepend(fault);
        } else if (S_ISLNK(link.st_mode) && link.st_uid != me && link.st_uid != 0) {
            // Put in after the links were followed.
            fault.kind = FolderFault::Kind::othersLink;
            fault.who = userNameOf(link.st_uid);
            fault.owner = ownerOf(parentOf(path));
            fault.yours = fault.owner == me;
            faults.prepend(fault);
        } else if (!S_ISDIR(info.st_mode)) {
            fault.kind = FolderFault::Kind::notAFolder;
            fault.owner = ownerOf(parentOf(path));
            fault.yours = fault.owner == me;
            faults.prepend(fault);
        } else {
            fault.owner = info.st_uid;
            fault.yours = info.st_uid == me;
            if (belowHome ? info.st_uid != me : info.st_uid != me && info.st_uid != 0) {
                fault.kind = FolderFault::Kind::otherOwner;
                fault.who = userNameOf(info.st_uid);
                faults.prepend(fault);
            } else if (belowHome || !(info.st_mode & S_ISVTX)) {
                // The sticky bit keeps others to their own files above the home.
                if (info.st_mode & S_IWOTH) {
                    fault.kind = FolderFault::Kind::othersWrite;
                    faults.prepend(fault);
                } else if (info.st_mode & S_IWGRP) {
                    const QList<FolderFault> writers = groupWriters(name, info, fault);
                    for (auto it = writers.rbegin(); it != writers.rend(); ++it) faults.prepend(*it);
                }
            }
        }
        if (path == QLatin1String("/")) return links + faults;
        path = parentOf(path);
    }
}

}  // namespace tessa::platform
