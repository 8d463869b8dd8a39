/*
 * Plays the clipboard from a list of type and bytes pairs held in memory, with counters beside it.
 * Our setters all end in setContents(), which replaces the whole list and counts one write;
 * takeByOther() and clear() change the list without counting one. Requests are answered according
 * to the read mode.
 */
#include "platform/clipboard/memory_clipboard.h"

#include <utility>

namespace tessa::platform {

std::optional<QString> MemoryClipboard::text() const {
    // Exact match: a copy offered only as "text/plain;charset=utf-8" has no text here. Goes
    // through data(), so it counts as one read.
    const std::optional<QByteArray> bytes = data(QStringLiteral("text/plain"));
    if (!bytes) return std::nullopt;
    return QString::fromUtf8(*bytes);
}

void MemoryClipboard::setText(const QString &text) { setData(QStringLiteral("text/plain"), text.toUtf8()); }

void MemoryClipboard::setData(const QString &mimeType, const QByteArray &data) { setContents({{mimeType, data}}); }

void MemoryClipboard::setContents(const QList<QPair<QString, QByteArray>> &formats) {
    formats_ = formats;
    ++writes_;
    noteChange();
}

std::optional<QByteArray> MemoryClipboard::data(const QString &mimeType) const {
    ++reads_;
    // The first entry wins when a type is listed twice.
    for (const auto &[type, bytes] : formats_)
        if (type == mimeType) return bytes;
    return std::nullopt;
}

void MemoryClipboard::takeByOther(const QList<QPair<QString, QByteArray>> &formats) {
    formats_ = formats;
    noteChange();
}

void MemoryClipboard::requestContents(const QStringList &mimeTypes) {
    ++requests_;
    switch (readMode_) {
    case ReadMode::answer: Clipboard::requestContents(mimeTypes); return;
    case ReadMode::hold:
        // One read at a time: a newer request replaces the one held.
        held_ = contentsNow(mimeTypes);
        return;
    case ReadMode::unanswered:
    case ReadMode::answeredLate:
    case ReadMode::unreachable: break;
    }
    // These modes report from inside this call, without any wait, and carry no contents.
    ClipboardContents contents;
    contents.changeCount = changeCount();
    contents.state = readMode_ == ReadMode::unreachable ? ClipboardContents::State::unreachable
                                                        : ClipboardContents::State::unanswered;
    contents.answeredLate = readMode_ == ReadMode::answeredLate;
    emit contentsRead(contents);
}

bool MemoryClipboard::answerHeldRead() {
    if (!held_) return false;
    // Emptied before the signal, so a slot that asks again can have its new request held.
    emit contentsRead(*std::exchange(held_, std::nullopt));
    return true;
}

void MemoryClipboard::clear() {
    formats_.clear();
    noteChange();
}

}  // namespace tessa::platform
