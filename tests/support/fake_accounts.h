#pragma once

#include "platform/storage/private_folder.h"

#include <QMap>

#include <functional>
#include <optional>

namespace tessa::test {

// The users and groups a test tells of, in place of the machine's, for as
// long as it lives: a folder's group is judged by them. A group or user
// left out is one the machine does not know.
class FakeAccounts {
public:
    explicit FakeAccounts(QMap<gid_t, platform::GroupMembers> groups, QMap<uid_t, QString> users = {}) {
        platform::useAccountLookups(
            platform::AccountLookups{[users](uid_t user) -> std::optional<QString> {
                                         if (!users.contains(user)) return std::nullopt;
                                         return users.value(user);
                                     },
                                     [groups](gid_t gid) -> std::optional<platform::GroupMembers> {
                                         if (!groups.contains(gid)) return std::nullopt;
                                         return groups.value(gid);
                                     }});
    }
    // Lookups of its own (one that takes its time).
    explicit FakeAccounts(platform::AccountLookups lookups) { platform::useAccountLookups(std::move(lookups)); }
    ~FakeAccounts() { platform::useAccountLookups(std::nullopt); }
    FakeAccounts(const FakeAccounts &) = delete;
    FakeAccounts &operator=(const FakeAccounts &) = delete;
};

}  // namespace tessa::test
