#pragma once

#include "platform/storage/watched_json_file.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace tessa::platform {

// How a kept file is replaced with new bytes, on any thread, touching no
// object.
//
// A write is a copy beside the file (where a link to it leads), written
// and synced, that then replaces the file: the file is looked at once more,
// and the copy exchanged with it, which gives back a file another program
// renamed in at that moment, to be put back and merged. Where the file
// system cannot exchange two files, the file is looked at again right
// before the copy is renamed over it. The copy is named
// ".tessaline-write-<pid>-XXXXXX", a name nobody else gives a file: one
// left by a killed process is removed when the file is opened
// (removeStrayCopies), and no other file is ever removed.
class FileReplacement {
public:
    // How a write replaces the file.
    struct Replacing {
        // The file the bytes were made from (a missing one when it did not
        // exist); unset replaces whatever is there.
        std::optional<WatchedJsonFile::Stamp> expected;
        // Test seams, run on the writing thread: right before the copy
        // replaces the file, after the last look at it; right before a file
        // renamed in at that moment is put back; and a file system that
        // refuses to exchange two files.
        std::function<void()> beforeReplacing;
        std::function<void()> beforePuttingBack;
        bool refuseExchange = false;
    };
    // When the file is not `expected` at the last look, or when the file it
    // replaced turns out not to be (another process renamed one in at that
    // very moment), the write is abandoned and the file left as the other
    // process made it, to be merged and written again.
    struct Written {
        enum class Outcome { written, abandoned, failed } outcome = Outcome::failed;
        QString problem;               // when failed
        WatchedJsonFile::Stamp stamp;  // when written
        QByteArray digest;
        // A file that came in during the write and could be neither merged
        // nor put back, kept here (reported by the owner).
        QString keptAside;
    };

    static Written write(const QString &path, const QByteArray &bytes, const Replacing &replacing);
    static Written write(const QString &path, const QByteArray &bytes);

    // The copies killed processes left where the copies of `path` are made
    // go.
    static void removeStrayCopies(const QString &path);

private:
    // The copy, written and synced beside the file it replaces: its name.
    static std::optional<QByteArray> writeCopy(const QString &real, const QByteArray &bytes, Written &result);
    // The last look before replacing: whether `name` is the file expected.
    static bool isExpected(const QByteArray &name, const Replacing &replacing);
    // The exchange; where the file system cannot, the rename over it.
    static void exchange(const QByteArray &copy, const QByteArray &target, const Replacing &replacing, Written &result);
    static void renameOver(const QByteArray &copy, const QByteArray &target, const Replacing &replacing,
                           Written &result);
    // A file renamed in at the moment of the exchange (now at `copy`) goes
    // back where its writer put it, or aside.
    static void putBack(const QByteArray &copy, const QByteArray &target, Written &result);
    // The copy of a write that did not replace the file.
    static void removeCopy(const QByteArray &copy);
};

}  // namespace tessa::platform
