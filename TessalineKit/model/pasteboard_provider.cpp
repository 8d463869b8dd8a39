#include "TessalineKit/model/pasteboard_provider.h"

#include "TessalineKit/model/link_validator.h"
#include "TessalineKit/model/pasteboard_repository_implementation.h"

namespace tessa {

PasteboardProvider::PasteboardProvider(std::shared_ptr<LinkValidator> validator, platform::Clipboard *clipboard,
                                       Clock &clock, QObject *parent)
    : PasteboardRepository(parent),
      proxy_(new PasteboardRepositoryImplementation(std::nullopt, std::move(validator), clipboard, clock, this)) {
    connect(proxy_, &PasteboardRepository::changed, this, &PasteboardRepository::changed);
    connect(proxy_, &PasteboardRepository::routeLost, this, &PasteboardRepository::routeLost);
}

QCoro::Task<PasteboardContents> PasteboardProvider::read() { return proxy_->read(); }

std::optional<QUrl> PasteboardProvider::urlToShorten(const PasteboardContents &contents) const {
    return proxy_->urlToShorten(contents);
}

void PasteboardProvider::copy(const QUrl &url) { proxy_->copy(url); }

quint64 PasteboardProvider::changeCount() const { return proxy_->changeCount(); }

std::optional<QUrl> PasteboardProvider::lastCopiedURL() const { return proxy_->lastCopiedURL(); }

QCoro::Task<PasteboardContents> PasteboardProvider::getPasteboardContent() { return proxy_->getPasteboardContent(); }

void PasteboardProvider::copyToPasteboard(const QString &text) { proxy_->copyToPasteboard(text); }

void PasteboardProvider::copyToPasteboard(const QByteArray &data, const QString &type) {
    proxy_->copyToPasteboard(data, type);
}

}  // namespace tessa
