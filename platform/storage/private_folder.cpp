#include "platform/storage/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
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
    };

    // What the lookup answered for `key`: none when it has not answered
    // within the bound.
    template <typename Key, typename Value, typename Ask>
    std::optional<Value> answer(std::map<Key, Entry<Value>> &entries, Key key, Ask ask) {
        std::unique_lock lock(mutex_);
        const auto entry = [&]() -> Entry<Value> & { return entries[key]; };
        if (!entry().asking && (!entry().answered || Clock::now() - entry().at >= accountAnswerKeptFor)) {
            entry().asking = true;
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
            }
        }
        // An older answer stands while a newer one is looked up.
        changed_.wait_for(lock, accountLookupWait, [&] { return entry().answered; });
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

enum class Group { onlyOwner, others, unknown };

// Whether `gid` holds no user but `owner`; `fault` gets who else.
Group groupOf(gid_t gid, uid_t owner, FolderFault &fault) {
    const std::optional<std::optional<GroupMembers>> answer = accounts().group(gid);
    fault.who = answer && *answer ? (*answer)->name : QString::number(gid);
    if (!answer || !*answer) return Group::unknown;
    const GroupMembers &members = **answer;
    for (qsizetype i = 0; i < members.users.size(); ++i)
        if (members.users[i] != owner) fault.others << members.names.value(i);
    // A group no user is in is one a program runs with (setgid).
    return members.users.isEmpty() || !fault.others.isEmpty() ? Group::others : Group::onlyOwner;
}

}  // namespace

AccountLookups systemAccountLookups() { return {systemUserName, systemGroup}; }

void useAccountLookups(std::optional<AccountLookups> lookups) {
    accounts().use(lookups ? std::move(*lookups) : systemAccountLookups());
}

QString userNameOf(uid_t user) {
    const std::optional<std::optional<QString>> name = accounts().userName(user);
    return name && *name ? **name : QString::number(user);
}

QString FolderFault::text() const {
    switch (kind) {
    case Kind::unseen: return QStringLiteral("%1 cannot be looked at (%2)").arg(folder, detail);
    case Kind::notAFolder: return QStringLiteral("%1 is not a folder").arg(folder);
    case Kind::othersLink: return QStringLiteral("%1 is a link that another user (%2) made").arg(folder, who);
    case Kind::otherOwner: return QStringLiteral("%1 belongs to another user (%2)").arg(folder, who);
    case Kind::othersWrite: return QStringLiteral("other users can write in %1").arg(folder);
    case Kind::sharedGroup:
        return others.isEmpty() ? QStringLiteral("its group %1 can write in %2, and no user has it").arg(who, folder)
                                : QStringLiteral("its group %1 can write in %2, and other users are in it (%3)")
                                      .arg(who, folder, others.join(QLatin1String(", ")));
    case Kind::groupUnknown:
        return QStringLiteral("its group %1 can write in %2, and who is in it could not be looked up").arg(who, folder);
    }
    return folder;
}

QString folderProblem(const QList<FolderFault> &faults) {
    QStringList texts;
    for (const FolderFault &fault : faults) texts << fault.text();
    return texts.join(QLatin1String("; "));
}

QList<FolderFault> folderFaults(const QString &folder) {
    const QString home = QDir::cleanPath(QDir::homePath());
    const uid_t me = ::geteuid();
    QList<FolderFault> faults;
    for (QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());;) {
        const bool belowHome = path != home && path.startsWith(home + QLatin1Char('/'));
        const QByteArray name = QFile::encodeName(path);
        FolderFault fault;
        fault.folder = path;
        struct stat link {
        }, info{};
        if (::lstat(name.constData(), &link) != 0 || ::stat(name.constData(), &info) != 0) {
            fault.detail = qt_error_string(errno);
            faults.prepend(fault);
        } else if (S_ISLNK(link.st_mode) && link.st_uid != me && link.st_uid != 0) {
            fault.kind = FolderFault::Kind::othersLink;
            fault.who = userNameOf(link.st_uid);
            faults.prepend(fault);
        } else if (!S_ISDIR(info.st_mode)) {
            fault.kind = FolderFault::Kind::notAFolder;
            faults.prepend(fault);
        } else if (belowHome ? info.st_uid != me : info.st_uid != me && info.st_uid != 0) {
            fault.kind = FolderFault::Kind::otherOwner;
            fault.who = userNameOf(info.st_uid);
            faults.prepend(fault);
        } else if (belowHome || !(info.st_mode & S_ISVTX)) {
            // The sticky bit keeps others to their own files above the home.
            if (info.st_mode & S_IWOTH) {
                fault.kind = FolderFault::Kind::othersWrite;
                faults.prepend(fault);
            } else if (info.st_mode & S_IWGRP) {
                const Group group = groupOf(info.st_gid, info.st_uid, fault);
                fault.kind = group == Group::unknown ? FolderFault::Kind::groupUnknown : FolderFault::Kind::sharedGroup;
                if (group != Group::onlyOwner) faults.prepend(fault);
            }
        }
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path) return faults;
        path = parent;
    }
}

}  // namespace tessa::platform
