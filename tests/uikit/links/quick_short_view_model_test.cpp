// The quick-shortening panel's model without a display: what it sends, what
// it shows, and when it lets the host close the panel.
#include "support/sync_wait.h"
#include "uikit/links/links_fixture.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/localized_error.h"
#include "TessalineKit/services/shortening_failure.h"
#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"
#include "TessalineUIKit/links/quick_short_view_model.h"
#include "platform/clock/clock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <stdexcept>

namespace tessa::test {
namespace {

using ui::QuickShortViewModel;
using QuickState = QuickShortViewModel::State;

// Runs the quick-shortening model over in-memory doubles, with no window. A request goes from the
// model into the fixture's link repository, and its answer or exception comes back as the model's
// state, its texts, the clipboard and the dismissed signal, which a spy counts. Time moves only
// when a test advances the fake clock, so the three-second wait costs no real time. The members
// are declared in order of need: the model takes the container and the clock, and the spy watches
// the model.
class QuickShortViewModelTest : public ::testing::Test {
protected:
    // Reads the signal's only checked argument, an optional link that is empty when the panel
    // closed on an error. The index must be below dismissals.count(), so tests assert the count
    // first.
    std::optional<ShortLink> dismissedLink(int i) const {
        return dismissals.at(i).first().value<std::optional<ShortLink>>();
    }

    // The first domain is the default, so requests go to is.example unless a test changes it.
    LinksFixture fixture{{plainDomain(), tagsDomain()}};
    FakeClock clock;
    QuickShortViewModel model{fixture.container, clock};
    QSignalSpy dismissals{&model, &QuickShortViewModel::dismissed};
};

TEST_F(QuickShortViewModelTest, ShortensOnTheDefaultDomainAndDismissesOnceAfterThreeSeconds) {
    EXPECT_EQ(model.state(), QuickState::Idle);
    // Changed after the model was built: bit.example in the request shows that the default is read
    // when shortening.
    fixture.domains->setDefaultDomain(tagsDomain());
    // The capital host and the %20 tell the two forms apart: the request carries the text as
    // typed, while the panel shows "example.com/a b?q=1", without the scheme.
    const QString typed = QStringLiteral("https://Example.com/a%20b?q=1");
    syncWait(model.shorten(typed));

    ASSERT_EQ(fixture.links->requests.size(), 1);
    const CreateLinkRequest &sent = fixture.links->requests.first();
    EXPECT_EQ(sent.destinationURL(), typed);
    EXPECT_EQ(sent.slug(), "");
    EXPECT_TRUE(sent.tags().isEmpty());
    EXPECT_EQ(sent.domain(), tagsDomain());

    EXPECT_EQ(model.state(), QuickState::Success);
    EXPECT_EQ(fixture.clipboard.text(), "https://bit.example/abc");
    EXPECT_EQ(model.shortURLText(), "bit.example/abc");
    EXPECT_EQ(model.destinationURLText(), "example.com/a b?q=1");
    EXPECT_TRUE(fixture.analytics->described.isEmpty());

    // 2999 ms and then 1 ms more pin the dismissal to exactly 3000 ms.
    clock.advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(dismissals.count(), 0);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(dismissals.count(), 1);
    EXPECT_EQ(dismissedLink(0)->shortURL(), QUrl("https://bit.example/abc"));
    // Close after the panel was dismissed says nothing more.
    model.close();
    EXPECT_EQ(dismissals.count(), 1);
}

TEST_F(QuickShortViewModelTest, CloseDismissesAtOnceAndTheTimerNoMore) {
    syncWait(model.shorten(QStringLiteral("https://example.com/x")));
    model.close();
    ASSERT_EQ(dismissals.count(), 1);
    EXPECT_TRUE(dismissedLink(0).has_value());
    // Well past the three seconds, so a timer still running after close() would raise the count to
    // 2.
    clock.advance(std::chrono::seconds(5));
    model.close();
    EXPECT_EQ(dismissals.count(), 1);
}

TEST_F(QuickShortViewModelTest, AFailureWaitsForCloseAndDismissesWithoutALink) {
    struct Case {
        const char *name;
        std::function<ShortLink(const CreateLinkRequest &)> respond;
        QString text;
    };
    // The first case's message must appear as it is, while "boom" must give way to the generic
    // text. Both are wrapped with is.example, the default domain's name.
    const std::vector<Case> cases{
        {"localised error",
         [](const CreateLinkRequest &) -> ShortLink { throw LocalizedErrorWithKey("sign-up.cta", std::nullopt); },
         localizedFormat("shortening-error.failed", {"is.example", localized("sign-up.cta")})},
        // Any other error would leave the panel working for good.
        {"other error", [](const CreateLinkRequest &) -> ShortLink { throw std::runtime_error("boom"); },
         localizedFormat("shortening-error.failed", {"is.example", localized("generic-error")})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one model and spy, so the count of 1 and index 0 below must belong to
        // this case alone.
        dismissals.clear();
        fixture.links->respond = c.respond;
        syncWait(model.shorten(QStringLiteral("https://example.com/x")));
        EXPECT_EQ(model.state(), QuickState::Error);
        EXPECT_EQ(model.errorDescription(), c.text);
        EXPECT_EQ(model.shortURLText(), "");
        // Longer than a success stays up: an error has no timed dismissal.
        clock.advance(std::chrono::seconds(5));
        EXPECT_EQ(dismissals.count(), 0);
        model.close();
        ASSERT_EQ(dismissals.count(), 1);
        EXPECT_FALSE(dismissedLink(0).has_value());
    }
}

// Made but not kept in the history: the link is copied, and the panel tells
// only the storage problem.
TEST_F(QuickShortViewModelTest, ALinkMadeButNotStoredIsCopiedAndOnlyTheStorageProblemIsTold) {
    // A copy, because the new lambda replaces the member it calls; going through the member itself
    // would recurse without end.
    const auto answer = fixture.links->respond;
    fixture.links->respond = [answer](const CreateLinkRequest &request) -> ShortLink {
        throw LinkNotStoredError(answer(request), std::make_exception_ptr(UnreadableCloudHistoryError("s-history")));
    };
    syncWait(model.shorten(QStringLiteral("https://example.com/x")));
    EXPECT_EQ(fixture.clipboard.text(), "https://is.example/abc");
    EXPECT_EQ(model.state(), QuickState::Error);
    // The error and its recovery advice stand alone, without the "shortening-error.failed"
    // wrapping, since the link was made.
    EXPECT_EQ(model.errorDescription(), localized("service-cache.unreadable-history-error") + " " +
                                            localized("service-cache.unreadable-history-error.recovery"));
}

TEST_F(QuickShortViewModelTest, ANewerShorteningWins) {
    fixture.links->gated = true;
    // Started without waiting, as syncWait would block on an answer that comes only after
    // release().
    model.shortenURL(QStringLiteral("https://example.com/first"));
    EXPECT_EQ(model.state(), QuickState::Working);
    // The gate is checked when a creation starts, so this lets the second through while the first
    // stays suspended.
    fixture.links->gated = false;
    syncWait(model.shorten(QStringLiteral("https://example.com/second")));
    ASSERT_EQ(model.state(), QuickState::Success);
    EXPECT_EQ(model.link()->destinationURL(), QUrl("https://example.com/second"));

    // The first answers late: neither shown nor dismissed.
    fixture.links->release();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.link()->destinationURL(), QUrl("https://example.com/second"));
    // One dismissal, not two: the late first answer started no countdown of its own.
    clock.advance(std::chrono::seconds(3));
    ASSERT_EQ(dismissals.count(), 1);
    EXPECT_EQ(dismissedLink(0)->destinationURL(), QUrl("https://example.com/second"));
}

TEST(QuickShortViewModelAlone, GoesFromWorkingToItsResultAndClosesNothingBefore) {
    LinksFixture fixture({plainDomain()});
    FakeClock clock;
    QuickShortViewModel model(fixture.container, clock);
    QSignalSpy dismissals(&model, &QuickShortViewModel::dismissed);
    model.close();  // nothing to close yet
    fixture.links->gated = true;
    model.shortenURL(QStringLiteral("https://example.com/x"));
    EXPECT_EQ(model.state(), QuickState::Working);
    model.close();
    // Covers both calls to close(), the one while idle and the one while working.
    EXPECT_EQ(dismissals.count(), 0);
    fixture.links->release();
    // Closing while working did not cancel the request either, as its answer still leads to
    // Success.
    ASSERT_TRUE(waitUntil([&] { return model.state() == QuickState::Success; }));
}

}  // namespace
}  // namespace tessa::test
