#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <optional>

namespace tessa::platform {

// What another program's clipboard offered to one read.
struct SelectionContents {
    // The owner answered every request in time (a refusal is an answer).
    // True when nobody owns the clipboard: it holds nothing.
    bool answered = false;
    // Nobody owned the clipboard.
    bool ownerless = false;
    // Not answered, though the owner did answer a request of this copy, only
    // after the read that made it had given up: it answers too slowly.
    bool answeredLate = false;
    // The text, when the owner offers one.
    std::optional<QString> text;
    // Each asked MIME type the owner offers, with its bytes.
    QHash<QString, QByteArray> data;
};

// Another program's clipboard, reached over a connection of its own so that
// a slow owner holds only the thread that reads. One thread reads at a time.
class ForeignSelection {
public:
    virtual ~ForeignSelection() = default;
    // What the owner offers now: its text when `text`, and the data of each
    // of `mimeTypes`. Gives up at `deadline`, or soon after `stop` turns
    // true, with what it has read so far.
    virtual SelectionContents read(bool text, const QStringList &mimeTypes,
                                   std::chrono::steady_clock::time_point deadline, const std::atomic_bool &stop) = 0;
    // A route that keeps what an unanswered read got, for the next read of
    // the same copy, drops it: the clipboard changed, or no read came for it.
    // From the thread that reads.
    virtual void forget() {}
};

}  // namespace tessa::platform
