/*
 * Runs BackgroundShortener against in-memory settings, hotkeys, clipboard and link service, and
 * checks what it sends, what ends up on the clipboard and what it tells the user. A test prepares
 * the settings and the service's answer, builds a shortener, copies something, then triggers it by
 * quickShort, a hotkey or a clock step. Time passes only through the FakeClock shared by the
 * fixture, the shortener and the slow services, so ticks, latencies and retry pauses fall at exact
 * moments. Settings are read when a shortener is built or on reloadSettings, so the order of those
 * steps matters. Messages are gathered through the notificationSubject signal and compared as
 * whole lists, which catches extra or missing ones too.
 */
#include "Tessa_Line/background_shortener.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/pasteboard_repository_implementation.h"
#include "TessalineKit/services/shortening_failure.h"
#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"
#include "app/app_test_container.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/hotkeys/memory_global_hotkeys.h"
#include "platform/http/http_client.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

using tessa::FakeClock;
using tessa::localized;
using tessa::localizedFormat;
using tessa::app::AutoShortRule;
using tessa::app::BackgroundShortener;
using tessa::test::createdLink;
using tessa::test::TestContainer;
using namespace std::chrono_literals;

namespace {

// One notification as it was emitted: the text and the seconds it stays, or no duration for one
// without a time limit. Equality compares both members, so a right text with a wrong duration
// fails. The stream operator lets gtest print readable values; a missing duration prints as "for
// ever".
struct Message {
    QString text;
    std::optional<double> duration;
    friend bool operator==(const Message &, const Message &) = default;
    friend std::ostream &operator<<(std::ostream &out, const Message &m) {
        return out << '"' << m.text.toStdString() << "\" for "
                   << (m.duration ? std::to_string(*m.duration) + " s" : std::string("ever"));
    }
};

// Initialised at namespace scope, so localized is called here before any test body runs and must
// not depend on something a test sets up.
const Message inProgress{localized("background-shortener.in-progress"), std::nullopt};
const Message invalidURL{localized("background-shortener.invalid-url"), 3};

// The text is built from the short link the service answered with, so the comparison also proves
// that the right link was named to the user.
Message success(const QString &shortURL) { return {localizedFormat("background-shortener.success", {shortURL}), 3}; }

// Keeps in `shown` what `shortener` tells the user.
void recordMessages(BackgroundShortener &shortener, std::vector<Message> &shown) {
    // The lambda keeps a reference to the vector and the connection lasts as long as the
    // shortener, so the vector has to be alive whenever a notification is emitted.
    QObject::connect(&shortener, &BackgroundShortener::notificationSubject,
                     [&shown](const QString &text, std::optional<double> duration) {
                         shown.push_back({text, duration});
                     });
}

class BackgroundShortenerTest : public testing::Test {
protected:
    // Builds a shortener on the fixture's shared objects. Whatever must hold at launch, such as
    // autoShortIsActive or a block list, has to be in `standard` before this call. The
    // reachability lambda reads the member when it is asked, so a test can flip `reachable` on a
    // running shortener.
    std::unique_ptr<BackgroundShortener> make() {
        auto shortener =
            std::make_unique<BackgroundShortener>(c.container, hotkeys, standard, clock, [this] { return reachable; });
        recordMessages(*shortener, messages);
        return shortener;
    }

    // Creation answers with `shortURL` for every address.
    void createAs(const QString &shortURL) {
        // The link is captured by value because the responder runs after createAs has returned,
        // possibly long after the caller's string is gone.
        c.links->respond = [shortURL](const tessa::CreateLinkRequest &request) {
            return createdLink(shortURL, request);
        };
    }

    // Writes the setting and nothing more: a shortener built afterwards picks it up at
    // construction, while one that already exists has to be told through reloadSettings.
    void autoShortOn() { standard.setBool("autoShortIsActive", true); }

    // Declared before `c`, which takes a reference to it during construction; members are
    // initialised in declaration order.
    FakeClock clock;
    TestContainer c{{tessa::test::testDomain()}, clock};
    tessa::platform::MemoryDefaultsSuite standard;
    tessa::platform::MemoryGlobalHotkeys hotkeys;
    // Read afresh through the lambda in make, which makes it the test's network switch.
    bool reachable = true;
    std::vector<Message> messages;
};

TEST_F(BackgroundShortenerTest, QuickShortPutsTheShortLinkOnTheClipboardAndSaysSo) {
    createAs("https://short.test/abc");
    auto shortener = make();
    c.clipboard.setText("https://example.com/a/long/path?q=1");

    // No clock step follows: the fake service has no latency here, so the whole path from
    // clipboard to request and back has run when the call returns.
    shortener->quickShort();

    ASSERT_EQ(c.links->requests.size(), 1);
    const tessa::CreateLinkRequest &request = c.links->requests.first();
    EXPECT_EQ(request.destinationURL(), "https://example.com/a/long/path?q=1");
    EXPECT_EQ(request.slug(), "");
    // The container offers a single domain, and quick shortening picks it without being told.
    EXPECT_EQ(request.domain(), tessa::test::testDomain());
    EXPECT_TRUE(request.tags().isEmpty());
    EXPECT_EQ(c.clipboard.text(), "https://short.test/abc");
    EXPECT_EQ(messages, (std::vector<Message>{inProgress, success("https://short.test/abc")}));

    // The clipboard now holds our own output: nothing to shorten.
    messages.clear();
    shortener->quickShort();
    // Still the one request from the first call: the refusal happens before the service is asked,
    // and so without an in-progress message.
    EXPECT_EQ(c.links->requests.size(), 1);
    EXPECT_EQ(messages, std::vector<Message>{invalidURL});
}

TEST_F(BackgroundShortenerTest, QuickShortWithoutAnAddressLeavesTheClipboardAlone) {
    createAs("https://short.test/abc");
    auto shortener = make();
    const std::optional<QString> contents[] = {
        std::nullopt,
        QString("just some words"),
        QString("example.com/no-scheme"),
        QString("ftp://example.com/file"),
        QString("https://short.test/already-short"),  // on a known short domain
    };
    for (const auto &content : contents) {
        if (content)
            c.clipboard.setText(*content);
        else
            c.clipboard.clear();
        // Counted after the setup, so only a write by quickShort can change it. Comparing the text
        // alone would miss a write that put the same content back.
        const int writes = c.clipboard.writeCount();
        messages.clear();

        shortener->quickShort();

        const char *what = content ? qPrintable(*content) : "nothing";
        EXPECT_EQ(messages, std::vector<Message>{invalidURL}) << what;
        EXPECT_EQ(c.clipboard.writeCount(), writes) << what;
        EXPECT_EQ(c.clipboard.text(), content) << what;
    }
    // Checked after the loop, so it covers all five contents at once.
    EXPECT_TRUE(c.links->requests.isEmpty());
}

// Every failure names the service (here the domain, as no service owns it)
// and says that the address was not shortened; an account the user needs
// says what to do instead.
TEST_F(BackgroundShortenerTest, AFailureShowsItsTextForThreeSecondsAndKeepsTheAddress) {
    // A failing service as seen from outside: how it answers, which domains exist, and the text
    // the user should read. The last member has a default so that only the case needing an account
    // has to name it.
    struct Case {
        const char *what;
        std::function<tessa::ShortLink(const tessa::CreateLinkRequest &)> respond;
        QList<tessa::Domain> domains;
        QString expected;
        bool signInRequired = false;
    };
    // Wraps a reason in the general failure sentence, with the domain's name in the place of a
    // service name.
    auto failed = [](const QString &text) { return localizedFormat("shortening-error.failed", {"short.test", text}); };
    const QString unreachable = localizedFormat("shortening-error.unreachable", {"short.test"});
    const QList<tessa::Domain> someDomain{tessa::test::testDomain()};
    // Both transport errors expect the same unreachable text, not their own messages. The sign-in
    // responder throws an unrelated error, so asking the service despite the missing account would
    // produce another text. A thrown int carries no message, which leaves the generic one. With no
    // domain there is nobody to ask, hence the null responder.
    const Case cases[] = {
        {"a service's own error",
         [](const tessa::CreateLinkRequest &) -> tessa::ShortLink {
             throw tessa::LocalizedErrorWithKey("custom-domains.error.domain-taken", std::nullopt);
         },
         someDomain, failed(localized("custom-domains.error.domain-taken"))},
        {"no network",
         [](const tessa::CreateLinkRequest &) -> tessa::ShortLink {
             throw tessa::platform::HttpTransportError(tessa::platform::HttpTransportError::Kind::HostNotFound,
                                                       "Host api.short.test not found");
         },
         someDomain, unreachable},
        {"a time-out",
         [](const tessa::CreateLinkRequest &) -> tessa::ShortLink {
             throw tessa::platform::HttpTransportError(tessa::platform::HttpTransportError::Kind::TimedOut,
                                                       "The request to api.short.test timed out.");
         },
         someDomain, unreachable},
        {"a new user's link service, which needs an account",
         [](const tessa::CreateLinkRequest &) -> tessa::ShortLink { throw std::logic_error("never asked"); },
         someDomain, localized("shortening-error.sign-in-required"), true},
        {"an error that is no exception at all", [](const tessa::CreateLinkRequest &) -> tessa::ShortLink { throw 42; },
         someDomain, failed(localized("generic-error"))},
        {"no service offers a domain", nullptr, {}, localized("background-shortener.no-domain")},
    };
    for (const Case &testCase : cases) {
        // A new container for each case keeps clipboard writes and the last copied link from
        // leaking into the next; settings, hotkeys and clock stay shared.
        TestContainer failing(testCase.domains);
        failing.links->respond = testCase.respond;
        if (testCase.signInRequired) failing.domains->signInRequired = {someDomain.first().id()};
        BackgroundShortener shortener(failing.container, hotkeys, standard, clock, [] { return true; });
        std::vector<Message> shown;
        recordMessages(shortener, shown);
        const QUrl address("https://example.com/page");

        // Called directly instead of through the clipboard, so the clipboard starts unwritten and
        // the write count of 0 below means that the failure path copied nothing.
        shortener.shortenURL(address);

        // Exactly two messages, also where no domain exists: progress is announced before the
        // domain is looked for, and the result then follows it for 3 seconds.
        EXPECT_EQ(shown, (std::vector<Message>{inProgress, {testCase.expected, 3}})) << testCase.what;
        EXPECT_EQ(failing.clipboard.writeCount(), 0) << testCase.what;
        EXPECT_FALSE(failing.pasteboard->lastCopiedURL()) << testCase.what;
    }
    // The expectations above are built with the same lookup as the messages, so a missing entry
    // would match itself and go unnoticed. This line and the next one check the string table on
    // its own.
    EXPECT_NE(localized("background-shortener.no-domain"), "background-shortener.no-domain");
    EXPECT_EQ(unreachable, "short.test could not be reached; the address was not shortened.");
}

// The service made the link but could not keep it: the link is copied all
// the same (unless the user copied something else meanwhile), and the bubble
// says both what became of the link and what went wrong.
TEST_F(BackgroundShortenerTest, ALinkMadeButNotStoredIsToldBothMadeAndNotSaved) {
    // The reasons are functions, so a new exception object is made for each throw.
    const auto unread = [] { return std::make_exception_ptr(tessa::UnreadableCloudHistoryError("s-history")); };
    const auto refused = [] { return std::make_exception_ptr(tessa::UnsavedLinkError()); };
    // The problem shown to the user is the description and the recovery advice joined by one
    // space, so both strings have to appear in the bubble.
    const QString unreadText = localized("service-cache.unreadable-history-error") + " " +
                               localized("service-cache.unreadable-history-error.recovery");
    const QString refusedText =
        localized("service-cache.unsaved-link-error") + " " + localized("service-cache.unsaved-link-error.recovery");
    const struct {
        const char *what;
        std::function<std::exception_ptr()> reason;
        QString problem;
        bool copiedMeanwhile;
    } cases[] = {
        {"history unreadable", unread, unreadText, false},
        {"the disk refused the link", refused, refusedText, false},
        {"the disk refused it, and the user copied text meanwhile", refused, refusedText, true},
    };
    for (const auto &testCase : cases) {
        TestContainer t;
        // The error carries the finished link as well as the cause. That is how the shortener can
        // still copy a link whose creation ended in an exception. The captured testCase lives as
        // long as the loop pass, which is as long as this service is used.
        t.links->respond = [&](const tessa::CreateLinkRequest &request) -> tessa::ShortLink {
            throw tessa::LinkNotStoredError(createdLink("https://short.test/made", request), testCase.reason());
        };
        t.links->clock = &clock;
        // Leaves a second between the request and its answer, in which the test can act as the
        // user and copy something else.
        t.links->latency = 1s;
        BackgroundShortener shortener(t.container, hotkeys, standard, clock, [] { return true; });
        std::vector<Message> shown;
        recordMessages(shortener, shown);
        t.clipboard.setText("https://example.com/page");

        shortener.quickShort();
        if (testCase.copiedMeanwhile) t.clipboard.setText("meeting at ten, room 4");
        // Delivers the answer that has been outstanding since quickShort returned.
        clock.advance(1s);

        const QString expected = testCase.copiedMeanwhile
                                     ? localizedFormat("background-shortener.success-not-copied-not-saved",
                                                       {"https://short.test/made", testCase.problem})
                                     : localizedFormat("background-shortener.success-not-saved",
                                                       {"https://short.test/made", testCase.problem});
        // The text copied meanwhile wins over the made link; the link then reaches the user only
        // through the message.
        EXPECT_EQ(t.clipboard.text(), testCase.copiedMeanwhile ? "meeting at ten, room 4" : "https://short.test/made")
            << testCase.what;
        EXPECT_EQ(shown, (std::vector<Message>{inProgress, {expected, 3}})) << testCase.what;
    }
    // Pins the order of the two arguments, link first and problem second, which the comparisons
    // above could not tell if both sides had them swapped.
    EXPECT_EQ(localizedFormat("background-shortener.success-not-saved", {"https://s.test/a", "It failed."}),
              "Copied https://s.test/a. It failed.");
}

// The decision to overwrite is taken when the answer arrives, by what the clipboard holds at that
// moment. The late link may replace the address it was made from or a link the app itself copied;
// anything else belongs to the user, and so does an emptied clipboard.
TEST_F(BackgroundShortenerTest, ALateShortLinkLeavesWhatTheUserCopiedMeanwhile) {
    const QString address = "https://example.com/slow";
    const struct {
        const char *what;
        // Runs while the request is outstanding, and gets the container so that it can copy either
        // as the user, through the clipboard, or as the app, through the pasteboard.
        std::function<void(TestContainer &)> meanwhile;
        bool replaced;
    } cases[] = {
        {"nothing copied", [](TestContainer &) {}, true},
        {"the same address copied again", [&](TestContainer &t) { t.clipboard.setText(address); }, true},
        {"our own link copied from the list",
         [](TestContainer &t) { t.pasteboard->copy(QUrl("https://short.test/from-the-list")); }, true},
        {"some text", [](TestContainer &t) { t.clipboard.setText("meeting at ten, room 4"); }, false},
        {"another address", [](TestContainer &t) { t.clipboard.setText("https://example.com/other"); }, false},
        {"an address the validator would not take", [](TestContainer &t) { t.clipboard.setText("notes.txt"); }, false},
        {"the clipboard emptied", [](TestContainer &t) { t.clipboard.clear(); }, false},
    };
    for (const auto &testCase : cases) {
        TestContainer slow;
        slow.links->respond = [](const tessa::CreateLinkRequest &request) {
            return createdLink("https://short.test/late", request);
        };
        slow.links->clock = &clock;
        // Long enough for `meanwhile` to happen before the answer; the clock is later advanced by
        // the same 5 seconds, which is just when the answer falls due.
        slow.links->latency = 5s;
        BackgroundShortener shortener(slow.container, hotkeys, standard, clock, [] { return true; });
        std::vector<Message> shown;
        recordMessages(shortener, shown);
        slow.clipboard.setText(address);

        shortener.quickShort();
        testCase.meanwhile(slow);
        // Snapshot of what the user left behind. For the emptied clipboard it is an empty
        // optional, so the later comparison also proves that the link was not put into an empty
        // clipboard.
        const std::optional<QString> copied = slow.clipboard.text();
        clock.advance(5s);

        ASSERT_EQ(slow.links->requests.size(), 1) << testCase.what;
        if (testCase.replaced) {
            EXPECT_EQ(slow.clipboard.text(), "https://short.test/late") << testCase.what;
            EXPECT_EQ(shown, (std::vector<Message>{inProgress, success("https://short.test/late")})) << testCase.what;
        } else {
            EXPECT_EQ(slow.clipboard.text(), copied) << testCase.what;
            // The request still succeeded, so the link is told to the user although it was not
            // copied; otherwise it would be lost to them at this point.
            EXPECT_EQ(
                shown,
                (std::vector<Message>{
                    inProgress,
                    {localizedFormat("background-shortener.success-not-copied", {"https://short.test/late"}), 3}}))
                << testCase.what;
        }
    }
    EXPECT_NE(localized("background-shortener.success-not-copied"), "background-shortener.success-not-copied");
}

TEST_F(BackgroundShortenerTest, AutoShortSendsTheValidatorsAddress) {
    createAs("https://short.test/abc");
    autoShortOn();
    auto shortener = make();
    c.clipboard.setText("www.example.org/page");

    // One second is the watcher's interval, so the copy is examined within this step.
    clock.advance(1s);

    ASSERT_EQ(c.links->requests.size(), 1);
    EXPECT_EQ(c.links->requests.first().destinationURL(), "http://www.example.org/page");
    EXPECT_EQ(c.clipboard.text(), "https://short.test/abc");
}

TEST_F(BackgroundShortenerTest, AutoShortShortensANewAddressOnceAndNeverItsOwnOutput) {
    // The short link on the domain's own host, and on another host (a custom
    // service whose links live elsewhere than its domain's name).
    for (const QString shortURL : {"https://short.test/abc", "https://links.elsewhere.test/abc"}) {
        // With links.elsewhere.test the host is not a known short domain, so a check by host would
        // take the new link for a fresh address and shorten it again and again. Only remembering
        // its own output stops that loop.
        TestContainer fresh;
        fresh.links->respond = [shortURL](const tessa::CreateLinkRequest &request) {
            return createdLink(shortURL, request);
        };
        autoShortOn();
        BackgroundShortener shortener(fresh.container, hotkeys, standard, clock, [] { return true; });
        ASSERT_TRUE(shortener.isWatching());
        fresh.clipboard.setText("https://example.com/article");

        clock.advance(1s);
        ASSERT_EQ(fresh.links->requests.size(), 1) << qPrintable(shortURL);
        EXPECT_EQ(fresh.clipboard.text(), shortURL);

        // Five more intervals, so a watcher that mistook its output for a new address would have
        // had time to send it.
        clock.advance(5s);
        EXPECT_EQ(fresh.links->requests.size(), 1) << qPrintable(shortURL) << ": shortened its own output";
        EXPECT_EQ(fresh.clipboard.text(), shortURL);

        // Copying the long address again shortens it once more.
        fresh.clipboard.setText("https://example.com/article");
        // Three intervals yet exactly one more request, 2 in all: the repeated copy counts as new
        // once, not on every tick.
        clock.advance(3s);
        EXPECT_EQ(fresh.links->requests.size(), 2) << qPrintable(shortURL);
    }

    // A link the app copied from its lists counts as its own output too.
    TestContainer listCopy;
    // Automatic shortening is still switched on in the shared settings from the loop above, so
    // this shortener starts out watching.
    BackgroundShortener shortener(listCopy.container, hotkeys, standard, clock, [] { return true; });
    // Copied through the pasteboard rather than set on the clipboard, since that is the path by
    // which the app's own copies are recognised.
    listCopy.pasteboard->copy(QUrl("https://links.elsewhere.test/from-the-list"));
    clock.advance(3s);
    EXPECT_TRUE(listCopy.links->requests.isEmpty());
}

TEST_F(BackgroundShortenerTest, AutoShortLeavesAPasswordManagersCopyAlone) {
    createAs("https://short.test/abc");
    autoShortOn();
    auto shortener = make();
    const QByteArray address = "https://news.example.com/account/reset?token=SECRET123";
    // Offers the address as plain text together with the hint that marks it as secret. The text
    // alone would be shortened, as the second half of the test shows.
    c.clipboard.setContents({{"text/plain", address}, {"x-kde-passwordManagerHint", "secret"}});

    clock.advance(3s);
    EXPECT_TRUE(c.links->requests.isEmpty());
    EXPECT_EQ(c.clipboard.text(), QString::fromUtf8(address));
    // The one write is the test's own setContents, so the shortener wrote nothing.
    EXPECT_EQ(c.clipboard.writeCount(), 1);
    EXPECT_TRUE(messages.empty());

    // Not kept as the address looked at last either: the same address,
    // copied from somewhere else, goes out.
    c.clipboard.setText(QString::fromUtf8(address));
    clock.advance(1s);
    ASSERT_EQ(c.links->requests.size(), 1);
    EXPECT_EQ(c.links->requests.first().destinationURL(), QString::fromUtf8(address));
}

TEST_F(BackgroundShortenerTest, AutoShortLooksAtARejectedAddressOnceAndWaitsForTheNetwork) {
    createAs("https://short.test/abc");
    // Stored before make, because the list is read at construction. No autoShortRule is set, and
    // an absent rule means the block list applies.
    standard.setStringList("autoShortBlacklist", {"blocked.test"});
    autoShortOn();
    reachable = false;
    auto shortener = make();
    c.clipboard.setText("https://example.com/offline");

    // Three ticks offline send nothing, but they must not mark the address as dealt with either,
    // or it would be lost once the network is back.
    clock.advance(3s);
    EXPECT_TRUE(c.links->requests.isEmpty());
    reachable = true;  // the same copy, now online
    clock.advance(1s);
    ASSERT_EQ(c.links->requests.size(), 1);

    c.clipboard.setText("https://blocked.test/page");
    // The refused address gets three ticks as well; the count staying at 1 shows that it is not
    // sent on a later one.
    clock.advance(3s);
    EXPECT_EQ(c.links->requests.size(), 1);
    EXPECT_EQ(c.clipboard.text(), "https://blocked.test/page");
}

// An address copied before automatic shortening started (minutes ago, for
// some other purpose) is neither sent nor replaced, however it starts; what
// is copied afterwards is.
TEST_F(BackgroundShortenerTest, TheAddressOnTheClipboardWhenAutoShortStartsIsLeftAlone) {
    hotkeys.registerHotkey(tessa::platform::toggleAutoShortHotkey, QKeySequence("Ctrl+Alt+A"));
    const struct {
        const char *how;
        // Starts the watching after construction; left empty where the setting is already on when
        // the shortener is built.
        std::function<void(BackgroundShortener &)> start;
    } cases[] = {
        {"on at launch", nullptr},
        {"the toggle hotkey", [this](BackgroundShortener &) { hotkeys.press(QKeySequence("Ctrl+Alt+A")); }},
        {"switched on in Settings",
         [this](BackgroundShortener &shortener) {
             autoShortOn();
             shortener.reloadSettings();
         }},
    };
    for (const auto &testCase : cases) {
        TestContainer fresh;
        fresh.links->respond = [](const tessa::CreateLinkRequest &request) {
            return createdLink("https://short.test/abc", request);
        };
        // An empty function converts to false, so the setting is on only for the launch case. The
        // other two begin switched off and are started by their function.
        standard.setBool("autoShortIsActive", !testCase.start);
        // Copied before the shortener exists, so in all three cases the address is older than the
        // start of watching.
        fresh.clipboard.setText("https://example.com/copied-earlier");
        BackgroundShortener shortener(fresh.container, hotkeys, standard, clock, [] { return true; });
        if (testCase.start) testCase.start(shortener);
        ASSERT_TRUE(shortener.isWatching()) << testCase.how;

        // Three ticks, so the old address is shown to be left alone for good and not just skipped
        // by the first look.
        clock.advance(3s);
        EXPECT_TRUE(fresh.links->requests.isEmpty()) << testCase.how;
        EXPECT_EQ(fresh.clipboard.text(), "https://example.com/copied-earlier") << testCase.how;

        // A change after the start is what makes an address eligible; from here on the three ways
        // of starting have to behave alike.
        fresh.clipboard.setText("https://example.com/copied-now");
        clock.advance(1s);
        ASSERT_EQ(fresh.links->requests.size(), 1) << testCase.how;
        EXPECT_EQ(fresh.links->requests.first().destinationURL(), "https://example.com/copied-now") << testCase.how;
        EXPECT_EQ(fresh.clipboard.text(), "https://short.test/abc") << testCase.how;
        standard.setBool("autoShortIsActive", false);
    }
}

TEST_F(BackgroundShortenerTest, TheWatcherReadsTheClipboardOnlyAfterItChangedOnItsOneSecondCadence) {
    createAs("https://short.test/abc");
    c.clipboard.setText("some copied words");
    autoShortOn();
    // Counts reads, not writes: reading can make another program deliver its data, so the test
    // keeps track of how often it happens.
    const int beforeStart = c.clipboard.contentsRequests();
    auto shortener = make();
    EXPECT_EQ(c.clipboard.contentsRequests() - beforeStart, 1) << "at start: what is there counts as examined";
    // Returns how many reads a stretch of time caused, as the difference of the counter before and
    // after the clock step.
    const auto readsOver = [this](std::chrono::milliseconds duration) {
        const int before = c.clipboard.contentsRequests();
        clock.advance(duration);
        return c.clipboard.contentsRequests() - before;
    };
    // Nothing is due while the clipboard is quiet: an idle watcher never wakes.
    const auto idle = [this] { return clock.pendingCount() == 0; };

    // The tick finds no change since the start, reads nothing and schedules no successor, which is
    // why nothing is pending afterwards.
    EXPECT_EQ(readsOver(1s), 0) << "the first tick after start";
    EXPECT_TRUE(idle());
    EXPECT_TRUE(shortener->isWatching());
    EXPECT_EQ(readsOver(10s), 0) << "nothing changed";

    // A copy 300 ms past a whole second is looked at on the next one.
    clock.advance(300ms);
    c.clipboard.setText("https://example.com/article");
    EXPECT_FALSE(idle());
    // Ticks stay on whole seconds counted from the start. So far 1 s and 10 s have passed, so the
    // copy falls at 11.3 s and is due at 12 s: after 699 ms the clock stands at 11.999 s and
    // nothing has gone out, and the last millisecond sends it.
    clock.advance(699ms);
    EXPECT_TRUE(c.links->requests.isEmpty());
    clock.advance(1ms);
    ASSERT_EQ(c.links->requests.size(), 1);
    // Our own output is read once and left alone.
    EXPECT_EQ(readsOver(1s), 1) << "after our own copy";
    EXPECT_TRUE(idle());
    EXPECT_EQ(readsOver(10s), 0);
    EXPECT_EQ(c.links->requests.size(), 1);

    // Offline, every tick looks again, without any change, until the address
    // can go out; the change is read once.
    reachable = false;
    c.clipboard.setText("https://example.com/offline");
    // Three ticks but a single read: the address found by the first is kept, and the later ticks
    // only ask again whether the network is there.
    EXPECT_EQ(readsOver(3s), 1);
    EXPECT_FALSE(idle());
    EXPECT_EQ(c.links->requests.size(), 1);
    // No new copy is made, so the request that follows comes from the kept address.
    reachable = true;
    clock.advance(1s);
    ASSERT_EQ(c.links->requests.size(), 2);
    EXPECT_EQ(c.links->requests.last().destinationURL(), "https://example.com/offline");
    // This tick reads the short link just written, finds its own output and lets the watcher fall
    // idle.
    clock.advance(1s);
    EXPECT_TRUE(idle());
    EXPECT_EQ(readsOver(10s), 0);

    // Switched off, a change schedules nothing; switched on again, the
    // clipboard is read once as it starts, and what it holds stays done.
    standard.setBool("autoShortIsActive", false);
    shortener->reloadSettings();
    c.clipboard.setText("https://short.test/abc");
    EXPECT_TRUE(idle());
    autoShortOn();
    const int beforeRestart = c.clipboard.contentsRequests();
    shortener->reloadSettings();
    // The start itself performs the read and marks the content as done, so the ticks after it have
    // nothing to look at.
    EXPECT_EQ(c.clipboard.contentsRequests() - beforeRestart, 1);
    EXPECT_EQ(readsOver(1s), 0);
    EXPECT_EQ(readsOver(10s), 0);
    EXPECT_EQ(c.links->requests.size(), 2);
}

TEST_F(BackgroundShortenerTest, OnlyTheExactAllowListValueSelectsTheAllowList) {
    // The stored value that selects the allow list is spelled AutoShortRuleWhilelist. The usual
    // spelling counts as unknown and, like an absent value, falls back to the block list. Changing
    // the accepted spelling would turn a stored allow list into a block list.
    const struct {
        std::optional<QString> stored;
        AutoShortRule rule;
    } cases[] = {
        {QString("AutoShortRuleWhilelist"), AutoShortRule::whitelist},
        {QString("AutoShortRuleWhitelist"), AutoShortRule::blacklist},
        {QString("AutoShortRuleBlacklist"), AutoShortRule::blacklist},
        {std::nullopt, AutoShortRule::blacklist},
    };
    auto shortener = make();
    for (const auto &testCase : cases) {
        if (testCase.stored)
            standard.setString("autoShortRule", *testCase.stored);
        else
            standard.remove("autoShortRule");
        // The same shortener is used for all cases, so this also shows that a changed rule
        // replaces the earlier one and does not stick.
        shortener->reloadSettings();
        EXPECT_EQ(shortener->autoShortRule(), testCase.rule) << qPrintable(testCase.stored.value_or("absent"));
    }

    // The allow list then decides: only its hosts are shortened.
    createAs("https://short.test/abc");
    standard.setString("autoShortRule", "AutoShortRuleWhilelist");
    standard.setStringList("autoShortWhitelist", {"allowed.test"});
    autoShortOn();
    shortener->reloadSettings();
    c.clipboard.setText("https://other.test/page");
    // The tick at which other.test is examined and refused, since the allow list holds nothing but
    // allowed.test.
    clock.advance(1s);
    EXPECT_TRUE(c.links->requests.isEmpty());
    c.clipboard.setText("https://allowed.test/page");
    clock.advance(1s);
    EXPECT_EQ(c.links->requests.size(), 1);
}

TEST_F(BackgroundShortenerTest, HotkeysToggleAutoShortAndQuickShort) {
    hotkeys.registerHotkey(tessa::platform::toggleAutoShortHotkey, QKeySequence("Ctrl+Alt+A"));
    hotkeys.registerHotkey(tessa::platform::quickShortHotkey, QKeySequence("Ctrl+Alt+K"));
    auto shortener = make();
    // Nothing has been stored yet, and without the setting automatic shortening is off.
    ASSERT_FALSE(shortener->isWatching());

    hotkeys.press(QKeySequence("Ctrl+Alt+A"));
    // The hotkey changes the stored setting as well as the running watcher, so the two agree and
    // the choice is there for the next shortener built on these settings.
    EXPECT_TRUE(standard.boolValue("autoShortIsActive"));
    EXPECT_TRUE(shortener->isWatching());
    hotkeys.press(QKeySequence("Ctrl+Alt+A"));
    EXPECT_FALSE(standard.boolValue("autoShortIsActive"));
    EXPECT_FALSE(shortener->isWatching());
    EXPECT_EQ(messages, (std::vector<Message>{{localized("auto-short.toggle-notification.on"), 3},
                                              {localized("auto-short.toggle-notification.off"), 3}}));

    // Automatic shortening was toggled off again above and the clock does not move, so the short
    // link can only come from the quick hotkey.
    createAs("https://short.test/abc");
    c.clipboard.setText("https://example.com/hotkey");
    hotkeys.press(QKeySequence("Ctrl+Alt+K"));
    EXPECT_EQ(c.clipboard.text(), "https://short.test/abc");
}

}  // namespace

namespace {

using ReadMode = tessa::platform::MemoryClipboard::ReadMode;
// Both times are taken from the implementation, so the clock steps below keep matching its retries
// and its deadline if those are changed.
constexpr auto retryPause = tessa::PasteboardRepositoryImplementation::retryPause;
constexpr auto answerBound = tessa::PasteboardRepositoryImplementation::answerBound;

}  // namespace

// "No address" only where the clipboard was read and holds none; where it
// could not be read, the bubble says so and what to do (an owner that
// answered, too slowly, is not said to be silent); a copy its program
// marked secret is left alone, in words of its own.
TEST_F(BackgroundShortenerTest, QuickShortSaysWhetherTheClipboardCouldBeRead) {
    createAs("https://short.test/abc");
    auto shortener = make();
    const QByteArray secretAddress = "https://news.example.com/account/reset?token=SECRET123";
    const struct {
        // How the fake clipboard reacts to a read, independently of the formats it holds. Three of
        // the cases hold a proper address and still must not report it as missing.
        ReadMode mode;
        QList<QPair<QString, QByteArray>> formats;
        QString text;
    } cases[] = {
        {ReadMode::answer, {{"text/plain", "just words"}}, localized("background-shortener.invalid-url")},
        {ReadMode::unanswered,
         {{"text/plain", "https://a.test/x"}},
         localized("background-shortener.clipboard-no-answer")},
        {ReadMode::answeredLate,
         {{"text/plain", "https://a.test/x"}},
         localized("background-shortener.clipboard-too-slow")},
        {ReadMode::unreachable,
         {{"text/plain", "https://a.test/x"}},
         localized("background-shortener.clipboard-unreachable")},
        {ReadMode::answer,
         {{"text/plain", secretAddress}, {"x-kde-passwordManagerHint", "secret"}},
         localized("background-shortener.clipboard-secret")},
    };
    // The loop variable hides the fixture's container of the same name, hence this->c inside the
    // loop.
    for (const auto &c : cases) {
        // Back to a normal answer first, so the mode of the previous case does not carry over into
        // the change of content.
        this->c.clipboard.setReadMode(ReadMode::answer);
        // Puts the content there as another program would, without counting as a write, which is
        // why the write count can be expected to stay 0.
        this->c.clipboard.takeByOther(c.formats);
        this->c.clipboard.setReadMode(c.mode);
        messages.clear();
        shortener->quickShort();
        // A silent owner is given up only when its time is used up; the other outcomes are known
        // by then as well, so one step serves all cases.
        clock.advance(answerBound);
        // The keys begin with "background-shortener", which is 20 characters long. A text with
        // that beginning would be the key itself, returned for want of an entry.
        EXPECT_NE(c.text.left(20), "background-shortener") << "not in the string table";
        // One message only: in-progress is not shown, because no address was obtained to work on.
        EXPECT_EQ(messages, (std::vector<Message>{{c.text, 3}})) << c.text.toStdString();
        EXPECT_EQ(this->c.clipboard.writeCount(), 0);
    }
    EXPECT_TRUE(c.links->requests.isEmpty());
}

// An owner that answers only after the first asks (as a slow one does, its
// answer missing the read's deadline): the copy is read when it answers,
// the text and its secret mark together. A plain address is shortened once,
// by the hotkey as by the watcher; a secret one is never sent by either,
// and the clipboard keeps it.
TEST_F(BackgroundShortenerTest, ASlowOwnersCopyIsReadWhenItAnswersAndASecretNeverGoesOut) {
    const QByteArray address = "https://news.example.com/account/reset?token=SECRET123";
    const struct {
        const char *what;
        // Number of asks that go unanswered before the owner delivers; 4 means that the fifth ask
        // succeeds.
        int silentAsks;
        bool secret;
        bool byWatcher;
    } cases[] = {
        {"answers at once, hotkey", 0, false, false},
        {"answers the second ask, hotkey", 1, false, false},
        {"answers the fifth ask, hotkey", 4, false, false},
        {"answers at once, watcher", 0, false, true},
        {"answers the second ask, watcher", 1, false, true},
        {"answers the fifth ask, watcher", 4, false, true},
        {"secret, answers at once, hotkey", 0, true, false},
        {"secret, answers the fifth ask, hotkey", 4, true, false},
        {"secret, answers at once, watcher", 0, true, true},
        {"secret, answers the second ask, watcher", 1, true, true},
        {"secret, answers the fifth ask, watcher", 4, true, true},
    };
    for (const auto &testCase : cases) {
        TestContainer fresh({tessa::test::testDomain()}, clock);
        fresh.links->respond = [](const tessa::CreateLinkRequest &request) {
            return createdLink("https://short.test/abc", request);
        };
        // Switched off for the hotkey cases, so the watcher cannot take the address first and hide
        // a failure of quickShort.
        standard.setBool("autoShortIsActive", testCase.byWatcher);
        BackgroundShortener shortener(fresh.container, hotkeys, standard, clock, [] { return true; });
        QList<QPair<QString, QByteArray>> formats{{"text/plain", address}};
        if (testCase.secret) formats.append(qMakePair(QString("x-kde-passwordManagerHint"), QByteArray("secret")));
        fresh.clipboard.setReadMode(testCase.silentAsks > 0 ? ReadMode::unanswered : ReadMode::answer);
        fresh.clipboard.takeByOther(formats);

        // The watcher makes its first ask at its next tick, a second later, while the hotkey asks
        // at once. From here both follow the same retries.
        if (testCase.byWatcher)
            clock.advance(1s);
        else
            shortener.quickShort();
        // Each pass lets one pause go by, after which the clipboard is asked again. With 4 silent
        // asks, passes 1 to 3 leave the second to fourth ask unanswered, and the fourth switches
        // to answering just before its pause, so the fifth ask succeeds. With 0 the loop is
        // skipped.
        for (int ask = 1; ask <= testCase.silentAsks; ++ask) {
            EXPECT_TRUE(fresh.links->requests.isEmpty()) << testCase.what;
            if (ask == testCase.silentAsks) fresh.clipboard.setReadMode(ReadMode::answer);
            clock.advance(retryPause);
        }
        // Extra ticks after the answer, so a watcher that sent the address twice, or sent a secret
        // late, would be caught by the exact counts below.
        clock.advance(3s);

        EXPECT_EQ(fresh.links->requests.size(), testCase.secret ? 0 : 1) << testCase.what;
        EXPECT_EQ(fresh.clipboard.text(),
                  testCase.secret ? QString::fromUtf8(address) : QString("https://short.test/abc"))
            << testCase.what;
        // The one write is the short link; a secret copy is left as its owner put it.
        EXPECT_EQ(fresh.clipboard.writeCount(), testCase.secret ? 0 : 1) << testCase.what;
    }
}

// While the watcher's read waits for a slow owner, copies come and go: no
// second read starts, and only the newest copy is shortened.
TEST_F(BackgroundShortenerTest, TheWatcherReadsOneChangeAtATimeAndTheNewestWins) {
    createAs("https://short.test/abc");
    autoShortOn();
    auto shortener = make();
    // Reads stay open until the test answers them, so the test decides how many copies happen
    // while one is waiting.
    c.clipboard.setReadMode(ReadMode::hold);
    const int before = c.clipboard.contentsRequests();
    c.clipboard.takeByOther({{"text/plain", "https://example.com/first"}});
    // The tick that opens the read of the first copy; the ticks in the loop find it still open.
    clock.advance(1s);
    for (int i = 0; i < 5; ++i) {
        // Numbered 0 to 4, so the newest copy, and the only one to be shortened, ends in /4.
        c.clipboard.takeByOther({{"text/plain", "https://example.com/" + QByteArray::number(i)}});
        clock.advance(1s);
    }
    EXPECT_EQ(c.clipboard.contentsRequests() - before, 1);
    ASSERT_TRUE(c.clipboard.answerHeldRead());  // the first copy: no longer the newest
    // Lets the event loop deliver what the answer set off before the result is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.links->requests.isEmpty());
    // A second read is already waiting although the clock has not moved: dropping the outdated
    // answer leads straight to a fresh read and does not wait for another tick.
    ASSERT_TRUE(c.clipboard.answerHeldRead());
    QCoreApplication::processEvents();
    // Two reads for six copies: the outdated one and the one that found the newest.
    EXPECT_EQ(c.clipboard.contentsRequests() - before, 2);
    ASSERT_EQ(c.links->requests.size(), 1);
    EXPECT_EQ(c.links->requests.first().destinationURL(), "https://example.com/4");
}

// An owner that never answers: its change counts as looked at once its
// time is up, and the next copy is read as usual.
TEST_F(BackgroundShortenerTest, AnOwnerThatNeverAnswersIsGivenUpForThatChangeOnly) {
    createAs("https://short.test/abc");
    autoShortOn();
    auto shortener = make();
    c.clipboard.setReadMode(ReadMode::unanswered);
    c.clipboard.takeByOther({{"text/plain", "https://example.com/stuck"}});
    clock.advance(1s);
    // Lets the whole time allowed for an answer run out, counted from the tick that started the
    // read.
    clock.advance(answerBound);
    // Taken after giving up, since the retries until then raise the counter themselves; only asks
    // after this point would be wrong.
    const int asked = c.clipboard.contentsRequests();
    clock.advance(10s);
    EXPECT_EQ(c.clipboard.contentsRequests(), asked) << "asked again without a change";
    EXPECT_TRUE(c.links->requests.isEmpty());
    // Unlike quickShort, which the user called and which reports an unanswered clipboard, the
    // watcher gives up silently.
    EXPECT_TRUE(messages.empty()) << "the watcher speaks only of what it shortened";

    c.clipboard.setReadMode(ReadMode::answer);
    // The new copy is a change of its own, so the earlier failure does not stop it from being read
    // at the next tick.
    c.clipboard.takeByOther({{"text/plain", "https://example.com/next"}});
    clock.advance(1s);
    ASSERT_EQ(c.links->requests.size(), 1);
    EXPECT_EQ(c.links->requests.first().destinationURL(), "https://example.com/next");
}
