#pragma once

#include "TessalineKit/model/pasteboard_repository.h"
#include "platform/clock/clock.h"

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
                       Clock &clock = Clock::system(), QObject *parent = nullptr);

    QCoro::Task<PasteboardContents> read() override;
    std::optional<QUrl> urlToShorten(const PasteboardContents &contents) const override;
    void copy(const QUrl &url) override;
    quint64 changeCount() const override;
    std::optional<QUrl> lastCopiedURL() const override;
    QCoro::Task<PasteboardContents> getPasteboardContent() override;
    void copyToPasteboard(const QString &text) override;
    void copyToPasteboard(const QByteArray &data, const QString &type) override;

private:
    PasteboardRepository *proxy_;  // owned as a child
};

}  // namespace tessa
