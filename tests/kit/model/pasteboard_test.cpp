#include "TessalineKit/account/domain_repository.h"
#include "TessalineKit/model/link_validator.h"
#include "TessalineKit/model/pasteboard_provider.h"
#include "kit/support/fixed_domain_repository.h"
#include "platform/clipboard/memory_clipboard.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

using namespace tessa;

namespace {

class ShortenerDomains : public test::FixedDomainRepository {
public:
    ShortenerDomains()
        : FixedDomainRepository({Domain("tsslne", "tslne.tessaline.example", DomainFeatures(0), "tessaline",
                                        std::nullopt, std::nullopt)}) {}
};

std::optional<QString> text(const std::optional<QUrl> &url) {
    if (!url) return std::nullopt;
    return QString::fromUtf8(url->toEncoded());
}

class PasteboardTest : public ::testing::Test {
protected:
    platform::MemoryClipboard clipboard;
    PasteboardProvider pasteboard{std::make_shared<LinkValidator>(std::make_shared<ShortenerDomains>()), &clipboard};
};

TEST_F(PasteboardTest, OffersValidatedAddresses) {
    const struct {
        const char *clipboard;
        std::optional<QString> toShorten;
        std::optional<QString> current;
    } cases[] = {
        {"www.a.bc", "http://www.a.bc", "www.a.bc"},
        {"https://a.bc", "https://a.bc", "https://a.bc"},  // bare domains are offered here
        {"https://a.bc/x?q=%20", "https://a.bc/x?q=%20", "https://a.bc/x?q=%20"},
        {"a.bc", std::nullopt, "a.bc"},  // needs a scheme or "www."
        {" https://a.bc/x ", std::nullopt, std::nullopt},
        {"https://tslne.tessaline.example/abc", std::nullopt, "https://tslne.tessaline.example/abc"},
        {"hello world", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        clipboard.setText(QString::fromUtf8(c.clipboard));
        EXPECT_EQ(text(pasteboard.urlToShorten()), c.toShorten) << c.clipboard;
        EXPECT_EQ(text(pasteboard.currentURL()), c.current) << c.clipboard;
    }

    clipboard.setData("image/png", QByteArray("\x89PNG", 4));
    EXPECT_EQ(pasteboard.urlToShorten(), std::nullopt);
    EXPECT_EQ(pasteboard.currentURL(), std::nullopt);
}

TEST_F(PasteboardTest, KnowsAPasswordManagersSecretCopy) {
    const QByteArray address = "https://news.example.com/account/reset?token=SECRET123";
    const struct {
        const char *what;
        QList<QPair<QString, QByteArray>> formats;
        bool secret;
    } cases[] = {
        {"marked secret", {{"text/plain", address}, {"x-kde-passwordManagerHint", "secret"}}, true},
        {"the mark first", {{"x-kde-passwordManagerHint", "secret"}, {"text/plain", address}}, true},
        {"another mark", {{"text/plain", address}, {"x-kde-passwordManagerHint", "public"}}, false},
        {"no mark", {{"text/plain", address}}, false},
        {"nothing at all", {}, false},
    };
    for (const auto &c : cases) {
        clipboard.setContents(c.formats);
        EXPECT_EQ(pasteboard.holdsSecret(), c.secret) << c.what;
    }
}

TEST_F(PasteboardTest, NeverOffersItsOwnOutput) {
    const QUrl shortLink("https://tslne2.tessaline.example/abc");
    pasteboard.copy(shortLink);
    EXPECT_EQ(clipboard.text(), "https://tslne2.tessaline.example/abc");
    EXPECT_EQ(clipboard.mimeType(), "text/plain");
    EXPECT_EQ(pasteboard.urlToShorten(), std::nullopt);
    EXPECT_EQ(pasteboard.currentURL(), shortLink);

    // Copied again by hand: still ours.
    clipboard.setText("https://tslne2.tessaline.example/abc");
    EXPECT_EQ(pasteboard.urlToShorten(), std::nullopt);

    clipboard.setText("https://a.bc/long");
    EXPECT_EQ(text(pasteboard.urlToShorten()), "https://a.bc/long");
}

TEST_F(PasteboardTest, ChangeCountMovesWithEveryWriteAndNoRead) {
    const struct {
        const char *what;
        std::function<void()> write;
    } writes[] = {
        {"text", [&] { clipboard.setText("https://a.bc/long"); }},
        {"the same text again", [&] { clipboard.setText("https://a.bc/long"); }},
        {"our own copy", [&] { pasteboard.copy(QUrl("https://tslne.tessaline.example/abc")); }},
        {"an image", [&] { clipboard.setData("image/png", QByteArray("\x89PNG", 4)); }},
        {"clearing", [&] { clipboard.clear(); }},
    };
    QSignalSpy changed(&pasteboard, &PasteboardRepository::changed);
    for (const auto &w : writes) {
        const quint64 before = pasteboard.changeCount();
        changed.clear();
        w.write();
        EXPECT_EQ(pasteboard.changeCount(), before + 1) << w.what;
        EXPECT_EQ(changed.count(), 1) << w.what;
        pasteboard.currentURL();
        pasteboard.urlToShorten();
        EXPECT_EQ(pasteboard.changeCount(), before + 1) << w.what << ", then read";
        EXPECT_EQ(changed.count(), 1) << w.what << ", then read";
    }
}

TEST_F(PasteboardTest, PlainReadsAndWrites) {
    EXPECT_EQ(pasteboard.getPasteboardContent(), std::nullopt);
    pasteboard.copyToPasteboard(QStringLiteral("CNAME value"));
    EXPECT_EQ(pasteboard.getPasteboardContent(), "CNAME value");
    EXPECT_EQ(clipboard.mimeType(), "text/plain");

    const QByteArray png("\x89PNG\r\n", 6);
    pasteboard.copyToPasteboard(png, QStringLiteral("image/png"));
    EXPECT_EQ(clipboard.mimeType(), "image/png");  // one type only
    EXPECT_EQ(clipboard.data("image/png"), png);
    EXPECT_EQ(pasteboard.getPasteboardContent(), std::nullopt);

    // A plain copy of an address is not the repository's own output.
    pasteboard.copyToPasteboard(QStringLiteral("https://a.bc/long"));
    EXPECT_EQ(pasteboard.lastCopiedURL(), std::nullopt);
    EXPECT_EQ(text(pasteboard.urlToShorten()), "https://a.bc/long");
}

}  // namespace
