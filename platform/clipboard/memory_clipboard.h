#pragma once

#include "platform/clipboard/clipboard.h"

#include <QList>
#include <QPair>

namespace tessa::platform {

// In-memory clipboard for tests and previews.
class MemoryClipboard : public Clipboard {
    Q_OBJECT
public:
    using Clipboard::Clipboard;

    std::optional<QString> text() const override;
    void setText(const QString &text) override;
    void setData(const QString &mimeType, const QByteArray &data) override;
    std::optional<QByteArray> data(const QString &mimeType) const override;

    // Several types at once, as another program may offer them; the first
    // is the one mimeType() names.
    void setContents(const QList<QPair<QString, QByteArray>> &formats);
    // Another program's copy: the change count moves without a write of ours.
    void takeByOther(const QList<QPair<QString, QByteArray>> &formats);
    void clear();
    QString mimeType() const { return formats_.isEmpty() ? QString() : formats_.first().first; }
    int writeCount() const { return writes_; }
    // How often text() or data() looked at the contents.
    int readCount() const { return reads_; }

    // How requestContents() answers, so that tests can play slow and silent
    // owners: at once, only when answerHeldRead() is called, never
    // (unanswered), never in time though the owner answered part of it, or
    // as out of reach.
    enum class ReadMode { answer, hold, unanswered, answeredLate, unreachable };
    void requestContents(const QStringList &mimeTypes) override;
    void setReadMode(ReadMode mode) { readMode_ = mode; }
    // Answers the read held back with the contents as they were when it was
    // asked, as a slow owner does; false when none is held.
    bool answerHeldRead();
    bool holdsRead() const { return held_.has_value(); }
    // How often requestContents() was called.
    int contentsRequests() const { return requests_; }

private:
    QList<QPair<QString, QByteArray>> formats_;
    int writes_ = 0;
    mutable int reads_ = 0;
    ReadMode readMode_ = ReadMode::answer;
    std::optional<ClipboardContents> held_;
    int requests_ = 0;
};

}  // namespace tessa::platform
