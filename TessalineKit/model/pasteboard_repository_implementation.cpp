#include "TessalineKit/model/pasteboard_repository_implementation.h"

#include "TessalineKit/model/link_validator.h"
#include "platform/clipboard/clipboard.h"

namespace tessa {

namespace {
QString addressText(const QUrl &url) { return QString::fromUtf8(url.toEncoded()); }
}  // namespace

PasteboardRepositoryImplementation::PasteboardRepositoryImplementation(std::optional<QUrl> lastCopiedURL,
                                                                       std::shared_ptr<LinkValidator> validator,
                                                                       platform::Clipboard *clipboard, QObject *parent)
    : PasteboardRepository(parent),
      lastCopiedURL_(std::move(lastCopiedURL)),
      validator_(std::move(validator)),
      clipboard_(clipboard) {
    if (clipboard) connect(clipboard, &platform::Clipboard::changed, this, &PasteboardRepository::changed);
}

std::optional<QUrl> PasteboardRepositoryImplementation::currentURL() const {
    if (!clipboard_) return std::nullopt;
    const auto text = clipboard_->text();
    if (!text || text->isEmpty()) return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

std::optional<QUrl> PasteboardRepositoryImplementation::urlToShorten() const {
    if (!clipboard_ || !validator_) return std::nullopt;
    const auto text = clipboard_->text();
    if (!text) return std::nullopt;
    QUrl url;
    try {
        url = validator_->normalize(URLValidation(*text, URLValidation::Mode::longURL(), true, false,
                                                  URLValidation::IgnoreList::shortenerDomains()));
    } catch (const LinkValidator::ValidationError &) {
        return std::nullopt;
    }
    // Never offer our own output for shortening again.
    if (lastCopiedURL_ && addressText(*lastCopiedURL_) == addressText(url)) return std::nullopt;
    return url;
}

bool PasteboardRepositoryImplementation::holdsSecret() const {
    // The mark clipboard managers (Klipper, CopyQ) honour too.
    return clipboard_ && clipboard_->data(QStringLiteral("x-kde-passwordManagerHint")) == QByteArrayLiteral("secret");
}

quint64 PasteboardRepositoryImplementation::changeCount() const { return clipboard_ ? clipboard_->changeCount() : 0; }

void PasteboardRepositoryImplementation::copy(const QUrl &url) {
    lastCopiedURL_ = url;
    if (clipboard_) clipboard_->setText(addressText(url));
}

std::optional<QString> PasteboardRepositoryImplementation::getPasteboardContent() const {
    if (!clipboard_) return std::nullopt;
    return clipboard_->text();
}

void PasteboardRepositoryImplementation::copyToPasteboard(const QString &text) {
    if (clipboard_) clipboard_->setText(text);
}

void PasteboardRepositoryImplementation::copyToPasteboard(const QByteArray &data, const QString &type) {
    if (clipboard_) clipboard_->setData(type, data);
}

}  // namespace tessa
