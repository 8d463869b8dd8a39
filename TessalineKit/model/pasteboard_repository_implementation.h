#pragma once

#include "TessalineKit/model/pasteboard_repository.h"

#include <QPointer>

#include <memory>

namespace tessa::platform {
class Clipboard;
}

namespace tessa {

class LinkValidator;

// The clipboard repository over the desktop clipboard. Created by
// PasteboardProvider.
class PasteboardRepositoryImplementation : public PasteboardRepository {
    Q_OBJECT
public:
    PasteboardRepositoryImplementation(std::optional<QUrl> lastCopiedURL, std::shared_ptr<LinkValidator> validator,
                                       platform::Clipboard *clipboard, QObject *parent = nullptr);

    std::optional<QUrl> currentURL() const override;
    std::optional<QUrl> urlToShorten() const override;
    void copy(const QUrl &url) override;
    std::optional<QString> getPasteboardContent() const override;
    void copyToPasteboard(const QString &text) override;
    void copyToPasteboard(const QByteArray &data, const QString &type) override;
    quint64 changeCount() const override;
    bool holdsSecret() const override;

    // The last address written by copy(); in memory only.
    std::optional<QUrl> lastCopiedURL() const override { return lastCopiedURL_; }
    void setLastCopiedURL(const std::optional<QUrl> &url) { lastCopiedURL_ = url; }

private:
    std::optional<QUrl> lastCopiedURL_;
    std::shared_ptr<LinkValidator> validator_;
    QPointer<platform::Clipboard> clipboard_;
};

}  // namespace tessa
