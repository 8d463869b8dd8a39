#pragma once

#include "TessalineKit/async/shared_task.h"
#include "TessalineKit/model/pasteboard_repository.h"
#include "platform/clock/clock.h"

#include <QPointer>

#include <memory>

namespace tessa::platform {
class Clipboard;
struct ClipboardContents;
}  // namespace tessa::platform

namespace tessa {

class LinkValidator;

// The clipboard repository over the desktop clipboard. Created by
// PasteboardProvider.
//
// read() asks the clipboard for the text and the secret mark together. An
// unanswered read is asked again after `retryPause` until `answerBound` has
// passed since the read began (a live owner answers within it: Qt itself
// waits five seconds), then the change reads as unanswered. A read answered
// for a change that is no longer the newest is done again, at most
// `staleRereads` times in a row, so that a program taking the clipboard all
// the time still gets an answer.
class PasteboardRepositoryImplementation : public PasteboardRepository {
    Q_OBJECT
public:
    static constexpr Clock::Duration answerBound{5000};
    static constexpr Clock::Duration retryPause{250};
    static constexpr int staleRereads = 3;
    // The mark clipboard managers (Klipper, CopyQ) honour too.
    static inline const QString secretHintType = QStringLiteral("x-kde-passwordManagerHint");

    PasteboardRepositoryImplementation(std::optional<QUrl> lastCopiedURL, std::shared_ptr<LinkValidator> validator,
                                       platform::Clipboard *clipboard, Clock &clock = Clock::system(),
                                       QObject *parent = nullptr);

    QCoro::Task<PasteboardContents> read() override;
    std::optional<QUrl> urlToShorten(const PasteboardContents &contents) const override;
    void copy(const QUrl &url) override;
    QCoro::Task<PasteboardContents> getPasteboardContent() override;
    void copyToPasteboard(const QString &text) override;
    void copyToPasteboard(const QByteArray &data, const QString &type) override;
    quint64 changeCount() const override;

    // The last address written by copy(); in memory only.
    std::optional<QUrl> lastCopiedURL() const override { return lastCopiedURL_; }
    void setLastCopiedURL(const std::optional<QUrl> &url) { lastCopiedURL_ = url; }

private:
    // `whole`: the text as it is, for a paste; otherwise as read() gives it.
    static QCoro::Task<PasteboardContents> readUntilAnswered(PasteboardRepositoryImplementation *repository,
                                                             bool whole);
    // One request to the clipboard and its report.
    QCoro::Task<platform::ClipboardContents> requestOnce();

    std::optional<QUrl> lastCopiedURL_;
    std::shared_ptr<LinkValidator> validator_;
    QPointer<platform::Clipboard> clipboard_;
    Clock &clock_;
    SharedTask<PasteboardContents> reading_;
    // The last change read to an end, as read() gives it; forgotten once
    // the clipboard changes.
    std::optional<PasteboardContents> lastRead_;
};

}  // namespace tessa
