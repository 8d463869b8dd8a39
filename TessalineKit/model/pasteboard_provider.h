#pragma once

#include "TessalineKit/model/pasteboard_repository.h"

#include <memory>

namespace tessa::platform {
class Clipboard;
}

namespace tessa {

class LinkValidator;

// The process's clipboard repository, as the container hands it out.
class PasteboardProvider : public PasteboardRepository {
    Q_OBJECT
public:
    PasteboardProvider(std::shared_ptr<LinkValidator> validator, platform::Clipboard *clipboard,
                       QObject *parent = nullptr);

    std::optional<QUrl> currentURL() const override;
    std::optional<QUrl> urlToShorten() const override;
    void copy(const QUrl &url) override;
    quint64 changeCount() const override;
    std::optional<QUrl> lastCopiedURL() const override;
    bool holdsSecret() const override;
    std::optional<QString> getPasteboardContent() const override;
    void copyToPasteboard(const QString &text) override;
    void copyToPasteboard(const QByteArray &data, const QString &type) override;

private:
    PasteboardRepository *proxy_;  // owned as a child
};

}  // namespace tessa
