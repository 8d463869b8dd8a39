#include "kit/services/tinycc/tinycc_test_support.h"

#include "TessalineKit/services/tinycc/tinycc_dot_com_service.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace tessa;
using namespace tessa::test;

namespace {

class TinyccDotComServiceTest : public TinyccFixture {
protected:
    TinyccDotComServiceTest() : TinyccFixture(FakeTinycc::Flavor::tinyccDotCom) {}

    std::unique_ptr<TinyccDotComService> makeService(bool displayUsername = false) {
        return std::make_unique<TinyccDotComService>(
            TinyccDotComConfiguration{"tinycc-dot-com-alice", "tinycc-dot-com", "alice"}, displayUsername,
            environment());
    }

    ShortenerServiceCache cache{"tinycc-dot-com-alice"};
};

TEST_F(TinyccDotComServiceTest, DomainsComeFromTheAccountAndAreThrottled) {
    server.addDomain("tinycc.com", "active");
    server.addDomain("go.example", "pending verification");
    auto service = makeService();
    EXPECT_EQ(service->name(), "tinycc.com (alice)");
    EXPECT_TRUE(service->domains().isEmpty());
    syncWait(service->refreshDomains());

    const QList<Domain> domains = service->domains();
    ASSERT_EQ(domains.size(), 2);
    EXPECT_EQ(domains[1].id(), "tinycc-dot-com-alice-go.example");
    EXPECT_EQ(domains[1].name(), "go.example");
    // Shown by its host, not by its status text.
    EXPECT_EQ(domains[1].displayName(), std::nullopt);
    EXPECT_EQ(domains[1].description(), "go.example");
    EXPECT_EQ(domains[0].description(), "tinycc.com");
    EXPECT_EQ(domains[1].serviceID(), "tinycc-dot-com-alice");
    EXPECT_EQ(domains[1].features().rawValue(), 5);
    EXPECT_EQ(cache.domainsCache().value(), domains);
    EXPECT_EQ(makeService()->domains(), domains) << "a new instance starts from the cache";

    now = now.addSecs(7199);
    syncWait(service->refreshDomains());
    EXPECT_EQ(server.calls("domains").size(), 1u);
    EXPECT_TRUE(log->messages("tinycc-dot-com-service").contains("Skipping domain refresh for alice"));
    now = now.addSecs(1);
    syncWait(service->refreshDomains());
    EXPECT_EQ(server.calls("domains").size(), 2u);

    // A future date counts as stale.
    cache.domainRefreshCache().setValue(now.addDays(1));
    syncWait(service->refreshDomains());
    EXPECT_EQ(server.calls("domains").size(), 3u);
}

TEST_F(TinyccDotComServiceTest, HistoryLinksBelongToTheDomainOfTheirHost) {
    server.addDomain("tinycc.com");
    server.addDomain("go.example");
    const QDateTime base(QDate(2024, 4, 1), QTime(8, 0), QTimeZone::utc());
    for (int i = 1; i <= 120; ++i)
        server.addLink(QStringLiteral("https://example.com/%1").arg(i), QStringLiteral("h%1").arg(i),
                       base.addSecs(60 * i), 0, i % 2 ? "go.example" : "tinycc.com");
    server.addLink("https://example.com/elsewhere", "z", base.addDays(1), 0, "old.example");

    auto service = makeService();
    // Links fetched before any domain is known still get one.
    syncWait(service->reloadHistory());
    ASSERT_FALSE(service->history().isEmpty());
    EXPECT_EQ(service->history().first().domain().name(), "old.example");

    syncWait(service->refreshDomains());
    now = now.addSecs(3600);
    syncWait(service->reloadHistory());
    const QList<ShortLink> history = service->history();
    ASSERT_EQ(history.size(), 100) << "the API's batch of the newest links";
    EXPECT_EQ(server.calls("list").size(), 2u);
    EXPECT_EQ(history[0].slug(), "z");
    EXPECT_EQ(history[0].domain().id(), "tinycc-dot-com-alice-old.example") << "made from the host, not listed";
    EXPECT_EQ(service->domains().size(), 2);
    EXPECT_EQ(history[1].slug(), "h120");
    EXPECT_EQ(history[1].domain(), service->domains()[0]);
    EXPECT_EQ(history[2].slug(), "h119");
    EXPECT_EQ(history[2].domain(), service->domains()[1]);
    EXPECT_EQ(history[2].shortURLText(), "https://go.example/h119");
    EXPECT_EQ(cache.historyCache().value(), history);
}

TEST_F(TinyccDotComServiceTest, HistoryThrottleIs3600SecondsAndFailuresKeepTheDate) {
    server.addLink("https://example.com/1", "a", now);
    auto service = makeService();
    syncWait(service->reloadHistory());
    now = now.addSecs(3599);
    syncWait(service->reloadHistory());
    EXPECT_EQ(server.calls("list").size(), 1u);
    EXPECT_TRUE(log->messages("tinycc-dot-com-service").contains("Skipping history refresh for alice"));

    now = now.addSecs(1);
    server.scriptNext("list", ScriptedResponse(500, "", "text/plain"));
    EXPECT_THROW(syncWait(service->reloadHistory()), TinyccStatusError);
    syncWait(service->reloadHistory());
    EXPECT_EQ(server.calls("list").size(), 3u) << "the failed refresh stored no date";

    cache.historyRefreshCache().setValue(now.addSecs(86400));
    syncWait(service->reloadHistory());
    EXPECT_EQ(server.calls("list").size(), 4u) << "a future date is stale";
}

TEST_F(TinyccDotComServiceTest, ListReplyCarryingAnErrorIsAFailure) {
    server.addLink("https://example.com/1", "a", now);
    auto service = makeService();
    syncWait(service->reloadHistory());
    const QList<ShortLink> history = service->history();
    const auto refreshed = cache.historyRefreshCache().value();
    now = now.addSecs(3600);

    server.scriptNext("list", ScriptedResponse(200, R"({"error":{"code":1216,"message":"API limit exceeded"},
        "urls":[{"hash":"b","short_url":"tinycc.com/b","long_url":"https://e.com","total_clicks":0,
                 "created":"2024-05-01 12:00:00","tags":[]}]})"));
    const auto error = expectThrows<TinyccError>(service->reloadHistory());
    EXPECT_EQ(error.error().code, 1216);
    EXPECT_EQ(error.localizedDescription(), "API limit exceeded");
    EXPECT_EQ(service->history(), history);
    EXPECT_EQ(cache.historyCache().value(), history);
    EXPECT_EQ(cache.historyRefreshCache().value(), refreshed);

    server.scriptNext("search", ScriptedResponse(200, R"({"error":{"code":1216,"message":""},"urls":[]})"));
    EXPECT_THROW(syncWait(service->searchLink("a", {})), GenericError) << "a failure code without a message";
}

TEST_F(TinyccDotComServiceTest, SearchSendsSpecialCharactersEncoded) {
    server.addLink("https://example.com/?q=a+b&c=d", "s1", now);
    auto service = makeService();
    const auto found = syncWait(service->searchLink("q=a+b&c", {}));
    EXPECT_EQ(endpointOf(server.calls("search").back().request), "urls?search=q%3Da%2Bb%26c");
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().slug(), "s1");
    EXPECT_TRUE(service->history().isEmpty());

    syncWait(service->searchLink("", {}));
    EXPECT_EQ(endpointOf(server.calls("search").back().request), "urls?search=");
}

TEST_F(TinyccDotComServiceTest, CreateAndUpdate) {
    server.addDomain("tinycc.com");
    auto service = makeService();
    syncWait(service->refreshDomains());
    const Domain domain = service->domains().first();

    const ShortLink created =
        syncWait(service->createLink(CreateLinkRequest("https://example.com/a%20b?x=1&y=2", "my-slug", domain, {"t"})));
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(server.calls("shorten").back().request.body)).object(),
              QJsonDocument::fromJson(
                  R"({"urls":[{"custom_hash":"my-slug","long_url":"https://example.com/a%20b?x=1&y=2"}]})")
                  .object());
    EXPECT_EQ(created.shortURLText(), "https://tinycc.com/my-slug");
    EXPECT_EQ(created.domain(), domain);
    EXPECT_EQ(service->history().first(), created);

    const ShortLink updated = syncWait(service->updateLink(created.id(), "https://example.com/b", {}));
    EXPECT_EQ(endpointOf(server.calls("update").back().request), "urls/my-slug");
    EXPECT_EQ(updated.destinationURLText(), "https://example.com/b");
    EXPECT_EQ(service->history(), QList<ShortLink>{updated});
    EXPECT_EQ(cache.historyCache().value(), QList<ShortLink>{updated});

    server.scriptNext("update", ScriptedResponse(404, FakeTinycc::errorBody(1208, "URL not found")));
    EXPECT_EQ(expectThrows<TinyccError>(service->updateLink(created.id(), "https://example.com/c", {}))
                  .localizedDescription(),
              "URL not found");
    EXPECT_EQ(service->history(), QList<ShortLink>{updated});

    EXPECT_THROW(syncWait(service->deleteLink(created.id())), TinyccUnsupportedOperationError);
    EXPECT_EQ(service->history().size(), 1);
}

TEST_F(TinyccDotComServiceTest, AnalyticsTimelineIsSortedByDay) {
    auto service = makeService();
    EXPECT_EQ(service->analyticsSupport().kind(), AnalyticsSupport::Kind::noSelection);
    const ShortLink link(
        QStringLiteral("tinycc.com/s"), QUrl("https://tinycc.com/s"), QUrl("https://e.com"),
        Domain("d", "tinycc.com", DomainFeatures(5), "tinycc-dot-com-alice", std::nullopt, std::nullopt), "s", now, {},
        0, std::nullopt);
    server.scriptNext("stats", ScriptedResponse(200, R"({"error":{"code":0,"message":""},"stats":[{"hash":"s",
        "total_clicks":9,"daily_clicks":{"2024-03-10":{"total":4},"2024-02-28":{"total":2},"2024-03-01":{"total":3}}}]})"));
    const ShortLinkAnalytics analytics =
        syncWait(service->loadAnalytics(link, DateInterval(now, now), TimeUnit::month, {}));
    EXPECT_EQ(endpointOf(server.calls("stats").back().request), "stats/s");
    EXPECT_EQ(analytics.clickCount(), 9);
    EXPECT_EQ(analytics.timeline().unit(), TimeUnit::day);
    const auto &entries = analytics.timeline().entries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].date().date(), QDate(2024, 2, 28));
    EXPECT_EQ(entries[1].date().date(), QDate(2024, 3, 1));
    EXPECT_EQ(entries[2].date().date(), QDate(2024, 3, 10));
    EXPECT_EQ(entries[2].clickCount(), 4);
    EXPECT_NE(entries[0].id(), entries[1].id());

    server.scriptNext("stats", ScriptedResponse(200, R"({"error":{"code":0,"message":""},"stats":[{"hash":"s",
        "total_clicks":1,"daily_clicks":{"March 3":{"total":1}}}]})"));
    EXPECT_THROW(syncWait(service->loadAnalytics(link, DateInterval(now, now), TimeUnit::day, {})), GenericError);
    server.scriptNext("stats", ScriptedResponse(200, R"({"error":{"code":0,"message":""},"stats":[]})"));
    EXPECT_THROW(syncWait(service->loadAnalytics(link, DateInterval(now, now), TimeUnit::day, {})), GenericError);
}

TEST_F(TinyccDotComServiceTest, DatesReadTheSameUnderAThaiLocale) {
    const ScopedLocale thai(QLocale(QLocale::Thai, QLocale::Thailand));
    server.addLink("https://example.com/1", "t", QDateTime(QDate(2024, 12, 31), QTime(18, 0), QTimeZone::utc()));
    auto service = makeService();
    const auto found = syncWait(service->searchLink("t", {}));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().date(), QDateTime(QDate(2024, 12, 31), QTime(18, 0), QTimeZone::utc()));
}

}  // namespace
