#include "TessalineKit/account/domain_repository.h"
#include "TessalineKit/model/link_validator.h"
#include "TessalineKit/model/pasteboard_provider.h"
#include "TessalineKit/model/pasteboard_repository_implementation.h"
#include "kit/support/fixed_domain_repository.h"
#include "platform/clipboard/memory_clipboard.h"
#include "platform/clock/clock.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>

#include <functional>

using namespace tessa;
using namespace std::chrono_literals;
using ReadMode = platform::MemoryClipboard::ReadMode;
using State = PasteboardContents::State;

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
    // The read of the clipboard as it is; an in-memory clipboard answers
    // at once.
    PasteboardContents readNow() { return test::syncWait(pasteboard.read()); }
    std::optional<QUrl> toShorten() { return pasteboard.urlToShorten(readNow()); }
    std::optional<QUrl> current() { return readNow().url(); }

    platform::MemoryClipboard clipboard;
    FakeClock clock;
    PasteboardProvider pasteboard{std::make_shared<LinkValidator>(std::make_shared<ShortenerDomains>()), &clipboard,
                                  clock};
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
    // Far longer than any service takes: no address, however it starts.
    const QString huge = "https://a.bc/" + QString(PasteboardContents::longestAddress, QLatin1Char('x'));
    clipboard.setText(huge);
    EXPECT_EQ(toShorten(), std::nullopt);
    EXPECT_EQ(current(), std::nullopt);
    EXPECT_EQ(readNow().text, std::nullopt) << "kept for nothing";
    EXPECT_EQ(test::syncWait(pasteboard.getPasteboardContent()).text, huge) << "a paste takes it whole";

    for (const auto &c : cases) {
        clipboard.setText(QString::fromUtf8(c.clipboard));
        EXPECT_EQ(text(toShorten()), c.toShorten) << c.clipboard;
        EXPECT_EQ(text(current()), c.current) << c.clipboard;
    }

    clipboard.setData("image/png", QByteArray("\x89PNG", 4));
    EXPECT_EQ(toShorten(), std::nullopt);
    EXPECT_EQ(current(), std::nullopt);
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
        const PasteboardContents contents = readNow();
        EXPECT_EQ(contents.state, State::read) << c.what;
        EXPECT_EQ(contents.secret, c.secret) << c.what;
    }
}

TEST_F(PasteboardTest, NeverOffersItsOwnOutput) {
    const QUrl shortLink("https://tslne2.tessaline.example/abc");
    pasteboard.copy(shortLink);
    EXPECT_EQ(clipboard.text(), "https://tslne2.tessaline.example/abc");
    EXPECT_EQ(clipboard.mimeType(), "text/plain");
    EXPECT_EQ(toShorten(), std::nullopt);
    EXPECT_EQ(current(), shortLink);

    // Copied again by hand: still ours.
    clipboard.setText("https://tslne2.tessaline.example/abc");
    EXPECT_EQ(toShorten(), std::nullopt);

    clipboard.setText("https://a.bc/long");
    EXPECT_EQ(text(toShorten()), "https://a.bc/long");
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
        readNow();
        EXPECT_EQ(pasteboard.changeCount(), before + 1) << w.what << ", then read";
        EXPECT_EQ(changed.count(), 1) << w.what << ", then read";
    }
}

TEST_F(PasteboardTest, PlainReadsAndWrites) {
    const auto pasted = [&] { return test::syncWait(pasteboard.getPasteboardContent()).text; };
    EXPECT_EQ(pasted(), std::nullopt);
    pasteboard.copyToPasteboard(QStringLiteral("CNAME value"));
    EXPECT_EQ(pasted(), "CNAME value");
    EXPECT_EQ(clipboard.mimeType(), "text/plain");

    const QByteArray png("\x89PNG\r\n", 6);
    pasteboard.copyToPasteboard(png, QStringLiteral("image/png"));
    EXPECT_EQ(clipboard.mimeType(), "image/png");  // one type only
    EXPECT_EQ(clipboard.data("image/png"), png);
    EXPECT_EQ(pasted(), std::nullopt);

    // A plain copy of an address is not the repository's own output.
    pasteboard.copyToPasteboard(QStringLiteral("https://a.bc/long"));
    EXPECT_EQ(pasteboard.lastCopiedURL(), std::nullopt);
    EXPECT_EQ(text(toShorten()), "https://a.bc/long");
}

// The text and its secret mark come from one read of one change, and a
// change read to an end is not read again. A secret copy's text is given to
// a paste only, and kept by nobody: a read after it reads again.
TEST_F(PasteboardTest, TheTextAndTheSecretMarkAreOneRead) {
    clipboard.setContents({{"text/plain", "https://a.bc/plain"}});
    EXPECT_EQ(readNow(), (PasteboardContents{State::read, clipboard.changeCount(), "https://a.bc/plain", false}));
    EXPECT_EQ(clipboard.contentsRequests(), 1);
    readNow();
    EXPECT_EQ(clipboard.contentsRequests(), 1) << "the same change was read again";

    clipboard.setContents({{"text/plain", "https://a.bc/reset?token=1"}, {"x-kde-passwordManagerHint", "secret"}});
    EXPECT_EQ(readNow(), (PasteboardContents{State::read, clipboard.changeCount(), std::nullopt, true}));
    EXPECT_EQ(clipboard.contentsRequests(), 2);
    EXPECT_EQ(test::syncWait(pasteboard.getPasteboardContent()),
              (PasteboardContents{State::read, clipboard.changeCount(), "https://a.bc/reset?token=1", true}));
    EXPECT_EQ(clipboard.contentsRequests(), 3);
    EXPECT_EQ(test::syncWait(pasteboard.getPasteboardContent()).text, "https://a.bc/reset?token=1");
    EXPECT_EQ(clipboard.contentsRequests(), 4) << "a paste's read was kept";
    clipboard.setText("https://a.bc/next");
    EXPECT_EQ(readNow().secret, false);
    EXPECT_EQ(clipboard.contentsRequests(), 5);
}

// An owner that does not answer is asked again after a pause until it
// answers, or until its time is up; what was not read offers nothing to
// shorten, whatever text it may hold.
TEST_F(PasteboardTest, AnUnansweredReadIsAskedAgainWithinItsBound) {
    const auto pause = PasteboardRepositoryImplementation::retryPause;
    const auto bound = PasteboardRepositoryImplementation::answerBound;
    const struct {
        const char *what;
        int silentAsks;  // unanswered requests before it answers
        State state;
        std::optional<QString> text;
    } cases[] = {
        {"answers at once", 0, State::read, "https://a.bc/long"},
        {"answers the third ask", 2, State::read, "https://a.bc/long"},
        {"answers just within the bound", int(bound / pause), State::read, "https://a.bc/long"},
        {"never answers", 1000, State::noAnswer, std::nullopt},
    };
    for (const auto &c : cases) {
        clipboard.setReadMode(ReadMode::answer);
        clipboard.takeByOther({{"text/plain", "https://a.bc/long"}});
        const int before = clipboard.contentsRequests();
        const Clock::TimePoint start = clock.now();
        clipboard.setReadMode(c.silentAsks > 0 ? ReadMode::unanswered : ReadMode::answer);
        QCoro::Task<PasteboardContents> reading = pasteboard.read();
        for (int ask = 1; ask <= c.silentAsks && !reading.isReady(); ++ask) {
            if (ask == c.silentAsks) clipboard.setReadMode(ReadMode::answer);
            clock.advance(pause);
        }
        ASSERT_TRUE(reading.isReady()) << c.what;
        const PasteboardContents contents = test::syncWait(std::move(reading));
        EXPECT_EQ(contents.state, c.state) << c.what;
        EXPECT_EQ(contents.text, c.text) << c.what;
        EXPECT_EQ(contents.changeCount, clipboard.changeCount()) << c.what;
        EXPECT_EQ(clipboard.contentsRequests() - before, std::min(c.silentAsks, int(bound / pause)) + 1) << c.what;
        EXPECT_LE(clock.now() - start, bound) << c.what;
        EXPECT_EQ(pasteboard.urlToShorten(contents).has_value(), c.state == State::read) << c.what;
    }
}

TEST_F(PasteboardTest, ACopyOutOfReachIsSaidSoAndNotAskedAgain) {
    clipboard.takeByOther({{"text/plain", "https://a.bc/long"}});
    clipboard.setReadMode(ReadMode::unreachable);
    const PasteboardContents contents = readNow();
    EXPECT_EQ(contents.state, State::unreachable);
    EXPECT_EQ(contents.text, std::nullopt);
    EXPECT_EQ(clipboard.contentsRequests(), 1);
    EXPECT_EQ(pasteboard.urlToShorten(contents), std::nullopt);
}

// Callers at the same time share the read in flight; a change while it runs
// is read instead, and only that newest change is reported.
TEST_F(PasteboardTest, OneReadInFlightAndTheNewestChangeWins) {
    clipboard.takeByOther({{"text/plain", "https://a.bc/first"}});
    clipboard.setReadMode(ReadMode::hold);
    QCoro::Task<PasteboardContents> panel = pasteboard.read();
    QCoro::Task<PasteboardContents> watcher = pasteboard.read();
    EXPECT_EQ(clipboard.contentsRequests(), 1);
    for (int i = 0; i < 5; ++i) clipboard.takeByOther({{"text/plain", "https://a.bc/" + QByteArray::number(i)}});
    ASSERT_TRUE(clipboard.answerHeldRead());  // with the first change's contents
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel.isReady());
    EXPECT_EQ(clipboard.contentsRequests(), 2);
    ASSERT_TRUE(clipboard.answerHeldRead());
    const PasteboardContents contents = test::syncWait(std::move(panel));
    EXPECT_EQ(contents.text, "https://a.bc/4");
    EXPECT_EQ(contents.changeCount, clipboard.changeCount());
    EXPECT_EQ(test::syncWait(std::move(watcher)), contents);
    EXPECT_EQ(clipboard.contentsRequests(), 2);
}

// A program that takes the clipboard on every read still gets an answer:
// a stale read is read again only a few times.
TEST_F(PasteboardTest, AnOwnerTakingTheClipboardAllTheTimeStillGetsAnAnswer) {
    clipboard.takeByOther({{"text/plain", "https://a.bc/0"}});
    clipboard.setReadMode(ReadMode::hold);
    QCoro::Task<PasteboardContents> reading = pasteboard.read();
    int takes = 0;
    while (!reading.isReady() && takes < 100) {
        clipboard.takeByOther({{"text/plain", "https://a.bc/" + QByteArray::number(++takes)}});
        clipboard.answerHeldRead();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(reading.isReady());
    EXPECT_EQ(takes, PasteboardRepositoryImplementation::staleRereads + 1);
    const PasteboardContents contents = test::syncWait(std::move(reading));
    EXPECT_EQ(contents.state, State::read);
    // The last one read, a change before the newest.
    EXPECT_EQ(contents.text, "https://a.bc/" + QString::number(takes - 1));
    EXPECT_EQ(contents.changeCount, clipboard.changeCount() - 1);
}

}  // namespace
