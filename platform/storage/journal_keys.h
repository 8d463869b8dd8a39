#pragma once

#include <QLatin1StringView>

namespace tessa::platform::journal_keys {

// The words of a journal's records, here once: journals outlive the build
// that wrote them, and a peer or an older build reads them.
//
// A record is one object a line, key -> entry. An entry holds:
// - a value set: "value" (stored data, or null when removed) and, for an
//   update, "base" (the value it was made on, null when there was none);
inline constexpr QLatin1StringView value{"value"};
inline constexpr QLatin1StringView base{"base"};
// - or a change made by a registered replay: "kind" and "change" (its data);
inline constexpr QLatin1StringView kind{"kind"};
inline constexpr QLatin1StringView change{"change"};
// - when it was made: "at", ms since the epoch (older journals lack it);
inline constexpr QLatin1StringView at{"at"};
// - its place among its writer's changes, from 1, in the order made (older
//   journals lack it); a file says up to which place it holds each
//   writer's changes;
inline constexpr QLatin1StringView sequence{"n"};
// - in an entry taken in from another journal: the one it was written down
//   in first.
inline constexpr QLatin1StringView writer{"by"};

// A mark, appended after a write: the journal's first "records" records
// are in the file, whose size, modification time and inode were then
// "file". It has the form of a store's update that made nothing, under the
// empty key, which a reader that does not know marks passes over.
inline constexpr QLatin1StringView markFile{"file"};
inline constexpr QLatin1StringView markRecords{"records"};

// How every journal's name ends, the one beside a file ("<file>" and this)
// and those in the machine's state folder.
inline constexpr char nameEnd[] = ".tessaline-pending";

}  // namespace tessa::platform::journal_keys
