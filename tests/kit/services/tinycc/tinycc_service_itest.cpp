#include "kit/services/tinycc/tinycc_test_support.h"

#include "TessalineKit/json/json.h"

#include "platform/http/http_client.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace tessa;
using namespace tessa::test;

namespace {

class TinyccServiceTest : public TinyccFixture {
protected:
    TinyccServiceTest() : TinyccFixture(FakeTinycc::Flavor::tinycc) {}

    std::unique_ptr<TinyccService> makeService(bool displayUsername = false) {
        return std::make_unique<TinyccService>(TinyccConfiguration{"tinycc-alice", "tinycc", "alice"}, displayUsername,
                                               environment());
    }

    // Links created one minute apart, "l1" the oldest.
    void seedLinks(int count) {
        for (int i = 1; i <= count; ++i)
            server.addLink(QStringLiteral("https://example.com/%1").arg(i), QStringLiteral("l%1").arg(i),
                           QDateTime(QDate(2024, 4, 1), QTime(8, 0), QTimeZone::utc()).addSecs(60 * i), i);
    }

    QStringList slugs(const QList<ShortLink> &links) {
        QStringList out;
        for (const auto &l : links) out << l.slug();
        return out;
    }
};

TEST_F(TinyccServiceTest, FixedDomainNameAndNoAnalytics) {
    for (bool displayUsername : {false, true}) {
        auto service = makeService(displayUsername);
        ASSERT_EQ(service->domains().size(), 1);
        const Domain domain = service->domains().first();
        EXPECT_EQ(domain.id(), "tinycc-alice");
        EXPECT_EQ(domain.serviceID(), "tinycc-alice");
        EXPECT_EQ(domain.name(), "tiny.cc");
        EXPECT_EQ(domain.displayName(), displayUsername ? QString("tiny.cc (alice)") : QString("tiny.cc"));
        EXPECT_EQ(domain.features().rawValue(), 5);
        EXPECT_EQ(service->name(), "tiny.cc (alice)");
        EXPECT_TRUE(service->analyticsSupport().isUnsupported());
    }
    auto service = makeService();
    const auto error = expectThrows<AnalyticsUnsupportedError>(service->loadAnalytics(
        ShortLink::stub(), DateInterval(now, now), TimeUnit::day, {AnalyticsContentType::timeline}));
    EXPECT_EQ(error.service(), "tiny.cc (alice)");
    syncWait(service->refreshDomains());
    syncWait(service->reloadTags());
    EXPECT_TRUE(server.calls().empty());
}

TEST_F(TinyccServiceTest, HistoryIsTheNewestBatchWithAccountHeaders) {
    seedLinks(60);
    auto service = makeService();
    syncWait(service->reloadHistory());

    ASSERT_EQ(server.calls("list").size(), 1u) << "one request: the API's batch of the newest links";
    const RecordedRequest request = server.calls("list").front().request;
    EXPECT_EQ(endpointOf(request), "urls");
    EXPECT_EQ(request.header("X-Tinycc-User"), "alice");
    EXPECT_EQ(request.header("X-Tinycc-Key"), "secret-key");
    EXPECT_FALSE(request.hasHeader("Content-Type"));

    const QList<ShortLink> history = service->history();
    ASSERT_EQ(history.size(), 50);
    EXPECT_EQ(history.first().slug(), "l60");
    EXPECT_EQ(history.last().slug(), "l11");
    const ShortLink &newest = history.first();
    EXPECT_EQ(newest.id(), "tiny.cc/l60");
    EXPECT_EQ(newest.shortURLText(), "https://tiny.cc/l60");
    EXPECT_EQ(newest.destinationURLText(), "https://example.com/60");
    EXPECT_EQ(newest.clickCount(), 60);
    EXPECT_EQ(newest.date(), QDateTime(QDate(2024, 4, 1), QTime(9, 0), QTimeZone::utc()));
    EXPECT_EQ(newest.domain(), service->domains().first());

    // The cache carries the history to a new instance.
    auto again = makeService();
    EXPECT_EQ(again->history(), history);
}

TEST_F(TinyccServiceTest, HistoryRefreshIsThrottledBy7200Seconds) {
    seedLinks(2);
    auto service = makeService();
    syncWait(service->reloadHistory());
    ASSERT_EQ(server.calls("list").size(), 1u);

    now = now.addSecs(7199);
    syncWait(service->reloadHistory());
    EXPECT_EQ(server.calls("list").size(), 1u);
    EXPECT_TRUE(log->messages("tinycc-service").contains("Skipping history refresh for alice"));

    // Another instance of the same account honours the stored date.
    syncWait(makeService()->reloadHistory());
    EXPECT_EQ(server.calls("list").size(), 1u);

    now = now.addSecs(1);
    syncWait(service->reloadHistory());
    EXPECT_EQ(server.calls("list").size(), 2u);
    EXPECT_TRUE(log->messages("tinycc-service").contains("Refreshing history for tiny.cc alice"));
}

TEST_F(TinyccServiceTest, FailedOrFutureDatedRefreshDoesNotBlockTheNext) {
    seedLinks(1);
    auto service = makeService();
    server.scriptNext("list", ScriptedResponse(500, "<html>oops</html>", "text/html"));
    EXPECT_THROW(syncWait(service->reloadHistory()), TinyccStatusError);
    EXPECT_TRUE(service->history().isEmpty());
    syncWait(service->reloadHistory());
    EXPECT_EQ(server.calls("list").size(), 2u) << "no date stored after the failure";
    EXPECT_EQ(service->history().size(), 1);

    // A date stored by a clock that was set ahead is stale.
    ShortenerServiceCache("tinycc-alice").historyRefreshCache().setValue(now.addDays(30));
    syncWait(service->reloadHistory());
    EXPECT_EQ(server.calls("list").size(), 3u);
    EXPECT_EQ(ShortenerServiceCache("tinycc-alice").historyRefreshCache().value(), now);
}

TEST_F(TinyccServiceTest, EmptyListEmptiesHistoryAndCache) {
    seedLinks(1);
    auto service = makeService();
    syncWait(service->reloadHistory());
    ASSERT_EQ(service->history().size(), 1);
    server.scriptNext("list", ScriptedResponse(200, R"({"error":{"code":0,"message":""},"urls":[]})"));
    now = now.addSecs(7200);
    syncWait(service->reloadHistory());
    EXPECT_TRUE(service->history().isEmpty());
    EXPECT_EQ(ShortenerServiceCache("tinycc-alice").historyCache().value(), QList<ShortLink>());
}

TEST_F(TinyccServiceTest, SearchEncodesTheQueryAsOneValue) {
    server.addLink("https://example.com/?a=1&b=2", "x1", now);
    server.addLink("https://example.com/other", "x2", now);
    auto service = makeService();
    const QList<ShortLink> found = syncWait(service->searchLink("a=1&b", {}));
    EXPECT_EQ(endpointOf(server.calls("search").back().request), "urls?search=a%3D1%26b");
    EXPECT_EQ(slugs(found), QStringList{"x1"});

    syncWait(service->searchLink("c++ #1 /?x y", {}));
    EXPECT_EQ(endpointOf(server.calls("search").back().request), "urls?search=c%2B%2B%20%231%20%2F%3Fx%20y");
    EXPECT_TRUE(service->history().isEmpty()) << "a search never changes the history";
}

TEST_F(TinyccServiceTest, CreateWithCustomSlugPutsTheLinkFirst) {
    auto service = makeService();
    const Domain domain = service->domains().first();
    const ShortLink created =
        syncWait(service->createLink(CreateLinkRequest("https://example.com/?q=1&r=2", "mine", domain, {})));

    const RecordedRequest request = server.calls("shorten").front().request;
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object(),
              QJsonDocument::fromJson(R"({"urls":[{"custom_hash":"mine","long_url":"https://example.com/?q=1&r=2"}]})")
                  .object());
    EXPECT_EQ(created.slug(), "mine");
    EXPECT_EQ(created.shortURLText(), "https://tiny.cc/mine");
    EXPECT_EQ(service->history().first(), created);
    EXPECT_EQ(ShortenerServiceCache("tinycc-alice").historyCache().value()->first(), created);

    syncWait(service->createLink(CreateLinkRequest("https://example.com/2", "", domain, {})));
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(server.calls("shorten").back().request.body))
                  .object()["urls"][0]["custom_hash"],
              QJsonValue(""))
        << "an empty slug is sent";
    EXPECT_EQ(service->history().size(), 2);

    // A taken slug is the item's own error: message and details run together.
    const auto error = expectThrows<TinyccService::ShortenURLResponse::ShortenError>(
        service->createLink(CreateLinkRequest("https://example.com/3", "mine", domain, {})));
    EXPECT_EQ(error.localizedDescription(), "Hash is not available. Try another one.");
    EXPECT_EQ(service->history().size(), 2);
}

TEST_F(TinyccServiceTest, CreateReplyWithoutShortAddressIsRejected) {
    auto service = makeService();
    server.scriptNext("shorten", ScriptedResponse(200, R"({"urls":[{"hash":"a","long_url":"https://e.com",
        "created":"2024-05-01 12:00:00","total_clicks":0,"error":{"code":0,"message":""}}]})"));
    EXPECT_THROW(syncWait(service->createLink(CreateLinkRequest("https://e.com", "a", service->domains().first(), {}))),
                 GenericError);
    EXPECT_TRUE(log->messages("tinycc-service").contains("Received invalid response from tiny.cc"));
    EXPECT_TRUE(service->history().isEmpty());
}

TEST_F(TinyccServiceTest, UpdateChangesTheDestinationInPlace) {
    seedLinks(2);
    auto service = makeService();
    syncWait(service->reloadHistory());
    const ShortLink updated = syncWait(service->updateLink("tiny.cc/l1", "https://example.com/new", {"ignored"}));

    const RecordedRequest request = server.calls("update").front().request;
    EXPECT_EQ(request.method, "PATCH");
    EXPECT_EQ(endpointOf(request), "urls/l1");
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object(),
              QJsonDocument::fromJson(R"({"urls":[{"long_url":"https://example.com/new"}]})").object());
    EXPECT_EQ(updated.destinationURLText(), "https://example.com/new");
    EXPECT_TRUE(updated.tags().isEmpty());
    EXPECT_EQ(slugs(service->history()), (QStringList{"l2", "l1"}));
    EXPECT_EQ(service->history().last(), updated);

    const auto before = server.calls().size();
    EXPECT_THROW(syncWait(service->updateLink("tiny.cc/nope", "https://e.com", {})), GenericError);
    EXPECT_EQ(server.calls().size(), before) << "nothing is sent for a link not in the history";
}

TEST_F(TinyccServiceTest, FailuresLeaveHistoryAndCacheAsTheyWere) {
    seedLinks(2);
    auto service = makeService();
    syncWait(service->reloadHistory());
    const QList<ShortLink> history = service->history();
    const auto refreshed = ShortenerServiceCache("tinycc-alice").historyRefreshCache().value();
    now = now.addSecs(7200);

    struct Case {
        const char *name;
        ScriptedResponse response;
        QString expectedText;  // empty: not a TinyccError
    };
    const std::vector<Case> cases = {
        {"error body with 401", ScriptedResponse(401, FakeTinycc::errorBody(1101, "Authentication failed")),
         "Authentication failed"},
        {"error body with 200", ScriptedResponse(200, FakeTinycc::errorBody(1217, "Account is inactive")),
         "Account is inactive"},
        {"list carrying a failure code",
         ScriptedResponse(200, R"({"error":{"code":1205,"message":"Limit exceeded"},"urls":[]})"), "Limit exceeded"},
        {"list with a non-2xx status", ScriptedResponse(503, R"({"error":{"code":0,"message":""},"urls":[]})"), ""},
        {"html page", ScriptedResponse(502, "<html>Bad gateway</html>", "text/html"), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.scriptNext("list", c.response);
        try {
            syncWait(service->reloadHistory());
            ADD_FAILURE() << "succeeded";
        } catch (const TinyccError &error) {
            EXPECT_EQ(error.localizedDescription(), c.expectedText);
        } catch (const TinyccStatusError &error) {
            EXPECT_TRUE(c.expectedText.isEmpty());
            EXPECT_EQ(error.status(), c.response.status);
        }
        EXPECT_EQ(service->history(), history);
        EXPECT_EQ(ShortenerServiceCache("tinycc-alice").historyCache().value(), history);
        EXPECT_EQ(ShortenerServiceCache("tinycc-alice").historyRefreshCache().value(), refreshed);
    }
}

TEST_F(TinyccServiceTest, MissingKeySendsNoKeyHeaderAndDeletionIsRefused) {
    syncWait(keychain.remove("tinycc", "alice"));
    auto service = makeService();
    EXPECT_THROW(syncWait(service->reloadHistory()), TinyccError) << "the fake refuses calls without a key";
    EXPECT_FALSE(server.calls("list").front().request.hasHeader("X-Tinycc-Key"));

    keychain.setLocked(true);
    EXPECT_THROW(syncWait(service->searchLink("a", {})), TinyccError);
    EXPECT_FALSE(server.calls("search").front().request.hasHeader("X-Tinycc-Key"));

    const auto error = expectThrows<TinyccUnsupportedOperationError>(service->deleteLink("tiny.cc/l1"));
    EXPECT_EQ(error.localizedDescription(), "tiny.cc (alice) can't delete links.");
}

TEST_F(TinyccServiceTest, DatesReadTheSameUnderAPersianLocale) {
    const ScopedLocale persian(QLocale(QLocale::Persian, QLocale::Iran));
    server.addLink("https://example.com/1", "p", QDateTime(QDate(2024, 3, 20), QTime(23, 30, 5), QTimeZone::utc()));
    auto service = makeService();
    syncWait(service->reloadHistory());
    ASSERT_EQ(service->history().size(), 1);
    EXPECT_EQ(service->history().first().date(), QDateTime(QDate(2024, 3, 20), QTime(23, 30, 5), QTimeZone::utc()));
}

}  // namespace

namespace {

// Sends through the process's client and remembers the largest answer each
// request takes, by endpoint.
class LimitRecordingClient : public platform::HttpClient {
public:
    QCoro::Task<platform::HttpResponse> send(platform::HttpRequest request) override {
        limits.append({request.method + ' ' + request.url.path().section(u'/', -1).toUtf8(), request.maxResponseBytes});
        return inner.send(std::move(request));
    }
    platform::NetworkHttpClient inner;
    QList<QPair<QByteArray, qint64>> limits;
};

// The link list and the search come whole, in one answer: each may be as
// large as a heavy user's history (250,000 links of 1,511 bytes, the largest
// entry the services send); a shortening's answer is one link.
TEST_F(TinyccServiceTest, TheListMayBeAWholeHeavyHistoryAndAShorteningOneLink) {
    LimitRecordingClient http;
    TinyccServiceEnvironment env = environment();
    env.http = &http;
    TinyccService service(TinyccConfiguration{"tinycc-alice", "tinycc", "alice"}, false, env);
    syncWait(service.reloadHistory());
    syncWait(service.searchLink("a", {}));
    syncWait(service.createLink(CreateLinkRequest("https://example.com/new", "new", service.domains().first(), {})));
    ASSERT_EQ(http.limits.size(), 3);
    const qint64 heavyHistory = qint64(250'000) * 1'511;
    EXPECT_EQ(http.limits[0].first, "GET urls");
    EXPECT_GE(http.limits[0].second, heavyHistory);
    EXPECT_GE(http.limits[1].second, heavyHistory) << "the search";
    EXPECT_EQ(http.limits[2].first, "POST urls");
    EXPECT_LE(http.limits[2].second, 1024 * 1024);
}

}  // namespace
