#include "TessalineKit/services/link_repository_widget.h"

#include "TessalineKit/model/localized_error.h"
#include "kit/services/fake_shortener_service.h"
#include "kit/services/link_test_support.h"
#include "kit/support/list_service_repository.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <stdexcept>

namespace tessa {
namespace {

using test::FakeShortenerService;
using Op = FakeShortenerService::Operation;

class LinkRepositoryWidgetTest : public testing::Test {
protected:
    void SetUp() override {
        o11y::registerAdapter(log);
        first->remoteHistory = {link};
        first->publishHistory({link});
        first->publishTags({Tag("1", "work")});
        second->publishTags({Tag("2", "home")});
        second->analytics = ShortLinkAnalytics(3, ShortLinkAnalytics::Timeline(TimeUnit::month, {}), {}, {}, {}, {});
        repo = std::make_unique<LinkRepositoryWidget>(
            std::make_shared<test::ListServiceRepository>(QList<ShortenerServicePtr>{first, second}));
    }
    void TearDown() override { o11y::resetForTesting(); }

    std::shared_ptr<test::LinkRepoLog> log = std::make_shared<test::LinkRepoLog>();
    std::shared_ptr<FakeShortenerService> first = std::make_shared<FakeShortenerService>("one", "One");
    std::shared_ptr<FakeShortenerService> second = std::make_shared<FakeShortenerService>(
        "two", "Two", AnalyticsSupport::noSelection({AnalyticsContentType::timeline}));
    ShortLink link = FakeShortenerService::makeLink("a", first->makeDomain("one.test"), "a", "https://example.org/old",
                                                    QDateTime::currentDateTimeUtc());
    std::unique_ptr<LinkRepositoryWidget> repo;
};

TEST_F(LinkRepositoryWidgetTest, KeepsTheListItWasBuiltWith) {
    ASSERT_EQ(repo->list().linkCount(), 1);
    EXPECT_EQ(repo->tags().size(), 2);
    first->remoteHistory = {};
    second->failNext(Op::reloadHistory, std::make_exception_ptr(std::runtime_error("down")));
    EXPECT_NO_THROW(test::syncWait(repo->reloadHistory()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(first->history().isEmpty());
    EXPECT_EQ(repo->list().linkCount(), 1);
    EXPECT_EQ(first->callCount(Op::reloadTags), 0);
    EXPECT_EQ(log->errors, 1);
}

// Changing nothing must not look like success; nor may it stop the host.
TEST_F(LinkRepositoryWidgetTest, ChangesFailWithoutCallingAService) {
    EXPECT_THROW(test::syncWait(repo->updateLink(link, "https://example.org/new", {})), GenericError);
    EXPECT_THROW(test::syncWait(repo->deleteLink(link)), GenericError);
    const CreateLinkRequest request("https://example.org/", "", link.domain(), {});
    EXPECT_THROW(test::syncWait(repo->createLink(request)), GenericError);
    EXPECT_TRUE(first->calls().isEmpty());
    ASSERT_EQ(first->history().size(), 1);
    EXPECT_EQ(first->history().first().destinationURLText(), "https://example.org/old");
}

TEST_F(LinkRepositoryWidgetTest, SearchAsksEveryServiceWhateverItsTags) {
    test::syncWait(repo->searchLink("", {Tag("2", "home")}));
    EXPECT_EQ(first->callCount(Op::searchLink), 1);
    EXPECT_EQ(second->callCount(Op::searchLink), 1);
    EXPECT_TRUE(log->messages.empty());

    second->failNext(Op::searchLink, std::make_exception_ptr(std::runtime_error("down")));
    EXPECT_EQ(test::syncWait(repo->searchLink("", {})).size(), 1);
}

TEST_F(LinkRepositoryWidgetTest, AnalyticsComeFromTheOwnerEveryTime) {
    const ShortLink onSecond = FakeShortenerService::makeLink("b", second->makeDomain("two.test"), "b",
                                                              "https://example.org/", QDateTime::currentDateTimeUtc());
    EXPECT_EQ(repo->analyticsSupport(onSecond).kind(), AnalyticsSupport::Kind::noSelection);
    EXPECT_EQ(test::syncWait(repo->loadAnalytics(onSecond, TimeframeSelection::allTime, {})).clickCount(), 3);
    EXPECT_EQ(test::syncWait(repo->loadAnalytics(onSecond, TimeframeSelection::allTime, {})).clickCount(), 3);
    EXPECT_EQ(second->callCount(Op::loadAnalytics), 2);

    const Domain orphan("gone-d", "gone.test", DomainFeatures(15), "gone", std::nullopt, std::nullopt);
    const ShortLink orphanLink =
        FakeShortenerService::makeLink("o", orphan, "o", "https://example.org/", QDateTime::currentDateTimeUtc());
    EXPECT_EQ(repo->analyticsSupport(orphanLink).recoverySuggestion(), AnalyticsRecoverySuggestion::unavailable);
    EXPECT_THROW(test::syncWait(repo->loadAnalytics(orphanLink, TimeframeSelection::allTime, {})), GenericError);
}

}  // namespace
}  // namespace tessa
