#include "TessalineKit/model/pasteboard_repository_implementation.h"

#include "TessalineKit/model/link_validator.h"
#include "platform/clipboard/clipboard.h"

#include <QCoroSignal>

namespace tessa {

namespace {
QString addressText(const QUrl &url) { return QString::fromUtf8(url.toEncoded()); }
}  // namespace

std::optional<QUrl> PasteboardContents::url() const {
    if (!isRead() || !text || text->isEmpty() || text->size() > longestAddress) return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

PasteboardRepositoryImplementation::PasteboardRepositoryImplementation(std::optional<QUrl> lastCopiedURL,
                                                                       std::shared_ptr<LinkValidator> validator,
                                                                       platform::Clipboard *clipboard, Clock &clock,
                                                                       QObject *parent)
    : PasteboardRepository(parent),
      lastCopiedURL_(std::move(lastCopiedURL)),
      validator_(std::move(validator)),
      clipboard_(clipboard),
      clock_(clock) {
    if (!clipboard) return;
    connect(clipboard, &platform::Clipboard::changed, this, [this] {
        lastRead_.reset();
        emit changed();
    });
    connect(clipboard, &platform::Clipboard::routeLost, this, &PasteboardRepository::routeLost);
}

namespace {
QCoro::Task<PasteboardContents> ready(PasteboardContents contents) { co_return contents; }
}  // namespace

QCoro::Task<PasteboardContents> PasteboardRepositoryImplementation::read() {
    if (lastRead_ && lastRead_->changeCount == changeCount()) return ready(*lastRead_);
    // The factory captures a plain pointer: g++ 12 destroys a temporary
    // QPointer in a coroutine's frame twice.
    return reading_.get([this] { return readUntilAnswered(this, false); });
}

QCoro::Task<PasteboardContents> PasteboardRepositoryImplementation::getPasteboardContent() {
    return readUntilAnswered(this, true);
}

QCoro::Task<platform::ClipboardContents> PasteboardRepositoryImplementation::requestOnce() {
    // Contents at hand (our own, the in-memory clipboard) are reported
    // before the request returns; another program's later.
    std::optional<platform::ClipboardContents> atOnce;
    const QMetaObject::Connection listening =
        connect(clipboard_, &platform::Clipboard::contentsRead, this,
                [&atOnce](const platform::ClipboardContents &contents) { atOnce = contents; });
    clipboard_->requestContents({secretHintType});
    disconnect(listening);
    if (atOnce) co_return *atOnce;
    co_return co_await qCoro(clipboard_.data(), &platform::Clipboard::contentsRead);
}

QCoro::Task<PasteboardContents> PasteboardRepositoryImplementation::readUntilAnswered(
    PasteboardRepositoryImplementation *repository, bool whole) {
    using State = platform::ClipboardContents::State;
    QPointer<PasteboardRepositoryImplementation> self(repository);
    if (!self || !self->clipboard_) co_return PasteboardContents{};
    const Clock::TimePoint started = self->clock_.now();
    int stale = 0;
    for (;;) {
        const platform::ClipboardContents got = co_await self->requestOnce();
        if (!self || !self->clipboard_) co_return PasteboardContents{};
        const bool newest = got.changeCount == self->clipboard_->changeCount();
        if (got.state == State::unanswered) {
            if (self->clock_.now() - started >= answerBound) {
                PasteboardContents none;
                none.changeCount = got.changeCount;
                none.answeredLate = got.answeredLate;
                co_return none;
            }
            // A change meanwhile is asked at once; the same owner after a pause.
            if (newest) {
                co_await self->clock_.sleep(retryPause);
                if (!self || !self->clipboard_) co_return PasteboardContents{};
            }
            continue;
        }
        if (!newest && ++stale <= staleRereads) continue;
        PasteboardContents contents;
        contents.changeCount = got.changeCount;
        if (got.state == State::unreachable) {
            contents.state = PasteboardContents::State::unreachable;
        } else {
            contents.state = PasteboardContents::State::read;
            contents.text = got.text;
            contents.secret = got.data.value(secretHintType) == QByteArrayLiteral("secret");
            if (whole) co_return contents;
            // Nothing needs the text of these to find an address, and a
            // secret one is not to be kept.
            if (contents.secret || (contents.text && contents.text->size() > PasteboardContents::longestAddress))
                contents.text.reset();
            if (newest) self->lastRead_ = contents;
        }
        co_return contents;
    }
}

std::optional<QUrl> PasteboardRepositoryImplementation::urlToShorten(const PasteboardContents &contents) const {
    if (!validator_ || !contents.isRead() || contents.secret || !contents.text ||
        contents.text->size() > PasteboardContents::longestAddress)
        return std::nullopt;
    QUrl url;
    try {
        url = validator_->normalize(URLValidation(*contents.text, URLValidation::Mode::longURL(), true, false,
                                                  URLValidation::IgnoreList::shortenerDomains()));
    } catch (const LinkValidator::ValidationError &) {
        return std::nullopt;
    }
    // Never offer our own output for shortening again.
    if (lastCopiedURL_ && addressText(*lastCopiedURL_) == addressText(url)) return std::nullopt;
    return url;
}

quint64 PasteboardRepositoryImplementation::changeCount() const { return clipboard_ ? clipboard_->changeCount() : 0; }

void PasteboardRepositoryImplementation::copy(const QUrl &url) {
    lastCopiedURL_ = url;
    if (clipboard_) clipboard_->setText(addressText(url));
}

void PasteboardRepositoryImplementation::copyToPasteboard(const QString &text) {
    if (clipboard_) clipboard_->setText(text);
}

void PasteboardRepositoryImplementation::copyToPasteboard(const QByteArray &data, const QString &type) {
    if (clipboard_) clipboard_->setData(type, data);
}

}  // namespace tessa
