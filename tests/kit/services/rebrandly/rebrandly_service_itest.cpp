#include "rebrandly_fixture.h"

#include "TessalineKit/services/rebrandly/rebrandly_api.h"
#include "support/sync_wait.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace tessa;
using namespace tessa::test;

namespace {

CreateLinkRequest requestOn(const Domain &domain, const QString &slug) {
    return CreateLinkRequest("https://example.com/path?q=a%20b&c=1", slug, domain, {"ignored"});
}

}  // namespace

TEST_F(RebrandlyTest, RefreshDomainsListsActiveDomainsAndCachesThem) {
    storeTokens(3600);
    auto service = makeService();
    syncWait(service->refreshDomains());

    const auto request = fake.server().lastRequest();
    EXPECT_EQ(request.target, "/v1/domains?active=true");
    EXPECT_EQ(request.header("Authorization"), "Bearer access-0");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_TRUE(request.body.empty());

    ASSERT_EQ(service->domains().size(), 2);
    const Domain &first = service->domains().at(0);
    EXPECT_EQ(first.id(), "d1");
    EXPECT_EQ(first.name(), "rebrand.ly");
    EXPECT_EQ(first.displayName(), std::nullopt);
    EXPECT_EQ(first.features().rawValue(), 5);
    EXPECT_EQ(first.serviceID(), "rebrandly-acc-1");
    // A new service of the same account starts from the cache, offline.
    fake.server().stop();
    EXPECT_EQ(makeService()->domains(), service->domains());
}

TEST_F(RebrandlyTest, ReloadHistoryFollowsPagesAndMapsDomains) {
    storeTokens(3600);
    for (int i = 0; i < 30; ++i)
        fake.addLink(QString("s%1").arg(i), "https://example.com/" + QString::number(i), "d1", i);
    fake.addLink("orphan", "https://example.com/o", "gone");
    auto service = makeService();
    syncWait(service->refreshDomains());
    syncWait(service->reloadHistory());

    const auto pages = fake.requestsTo("GET", "/v1/links");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].target, "/v1/links");
    EXPECT_EQ(pages[1].target, "/v1/links?last=link25");  // the 25th link listed
    const auto history = service->history();
    ASSERT_EQ(history.size(), 31);
    EXPECT_EQ(history[0].id(), "link1");
    EXPECT_EQ(history[0].shortURL(), QUrl("https://rebrand.ly/s0"));
    EXPECT_EQ(history[0].domain(), service->domains().at(0));
    EXPECT_EQ(history[0].clickCount(), 0);
    EXPECT_EQ(history[3].clickCount(), 3);
    EXPECT_EQ(history[0].date(), QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(history[0].title(), std::nullopt);
    // A link on a domain that is not listed gets a domain of its own.
    const Domain &orphan = history[30].domain();
    EXPECT_EQ(orphan.id(), "gone");
    EXPECT_EQ(orphan.features().rawValue(), 5);
    EXPECT_EQ(orphan.serviceID(), "rebrandly-acc-1");
    EXPECT_EQ(makeService()->history(), history);
}

TEST_F(RebrandlyTest, SearchIsLocalAndCaseSensitive) {
    storeTokens(3600);
    fake.addLink("Promo", "https://shop.example/sale", "d1");
    fake.addLink("docs", "https://docs.example/guide", "d2");
    auto service = makeService();
    syncWait(service->reloadHistory());
    fake.server().clearRequests();

    EXPECT_EQ(syncWait(service->searchLink("", {})).size(), 2);
    const auto byShortURL = syncWait(service->searchLink("rebrand.ly/Promo", {}));
    ASSERT_EQ(byShortURL.size(), 1);
    EXPECT_EQ(byShortURL[0].slug(), "Promo");
    EXPECT_EQ(syncWait(service->searchLink("guide", {})).size(), 1);
    EXPECT_TRUE(syncWait(service->searchLink("promo", {})).isEmpty());
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(RebrandlyTest, CreateWithCustomSlugPutsTheLinkFirst) {
    storeTokens(3600);
    fake.addLink("old", "https://example.com/old", "d2");
    auto service = makeService();
    syncWait(service->refreshDomains());
    syncWait(service->reloadHistory());

    const Domain domain = service->domains().at(1);
    const ShortLink link = syncWait(service->createLink(requestOn(domain, "summer")));
    const QJsonObject body =
        QJsonDocument::fromJson(QByteArray::fromStdString(fake.server().lastRequest().body)).object();
    EXPECT_EQ(body.value("destination").toString(), "https://example.com/path?q=a%20b&c=1");
    EXPECT_EQ(body.value("slashtag").toString(), "summer");
    // The domain reference in Rebrandly's own keys.
    EXPECT_EQ(body.value("domain").toObject(), (QJsonObject{{"id", "d2"}, {"fullName", "links.example"}}));
    EXPECT_FALSE(body.contains("tags"));
    EXPECT_EQ(link.shortURL(), QUrl("https://links.example/summer"));
    EXPECT_EQ(link.domain(), domain);
    ASSERT_EQ(service->history().size(), 2);
    EXPECT_EQ(service->history().at(0), link);

    // The same slug again: Rebrandly's error, history untouched.
    try {
        syncWait(service->createLink(requestOn(domain, "summer")));
        FAIL() << "expected RebrandlyError";
    } catch (const RebrandlyError &error) {
        EXPECT_EQ(error.localizedDescription(), "Already exists");
    }
    EXPECT_EQ(service->history().size(), 2);
}

// Without a slug the key is left out, and Rebrandly picks the slashtag; an
// empty one is not a valid slashtag.
TEST_F(RebrandlyTest, CreateWithoutSlugLetsRebrandlyChooseIt) {
    storeTokens(3600);
    auto service = makeService();
    syncWait(service->refreshDomains());

    const ShortLink link = syncWait(service->createLink(requestOn(service->domains().at(0), "")));
    const QJsonObject body =
        QJsonDocument::fromJson(QByteArray::fromStdString(fake.server().lastRequest().body)).object();
    EXPECT_FALSE(body.contains("slashtag"));
    ASSERT_FALSE(link.slug().isEmpty());
    EXPECT_EQ(fake.linkSlashtag(link.id()), link.slug());
    EXPECT_EQ(link.shortURL(), QUrl("https://rebrand.ly/" + link.slug()));
    EXPECT_EQ(service->history(), QList<ShortLink>{link});
}

// Rebrandly requires destination, title and favourite on an update: the
// values not being changed go back as the link has them now.
TEST_F(RebrandlyTest, UpdateChangesTheDestinationAndKeepsTitleAndFavourite) {
    storeTokens(3600);
    const QString untitled = fake.addLink("a", "https://example.com/a", "d1");
    const QString id = fake.addLink("b", "https://example.com/b", "d1");
    fake.setLinkDetails(id, QString("Spring sale"), true);
    auto service = makeService();
    syncWait(service->reloadHistory());

    const ShortLink updated = syncWait(service->updateLink(id, "https://example.com/new", {"x"}));
    const auto posts = fake.requestsTo("POST", "/v1/links/");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].target, "/v1/links/" + id.toStdString());
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(posts[0].body)).object(),
              (QJsonObject{{"destination", "https://example.com/new"}, {"title", "Spring sale"}, {"favourite", true}}));
    EXPECT_EQ(fake.linkDestination(id), "https://example.com/new");
    EXPECT_EQ(fake.linkTitle(id), "Spring sale");
    EXPECT_TRUE(fake.linkFavourite(id));
    EXPECT_EQ(updated.destinationURL(), QUrl("https://example.com/new"));
    EXPECT_EQ(updated.title(), "Spring sale");
    ASSERT_EQ(service->history().size(), 2);
    EXPECT_EQ(service->history().at(1), updated);

    // A link without a title keeps having none.
    syncWait(service->updateLink(untitled, "https://example.com/other", {}));
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(fake.requestsTo("POST", "/v1/links/").back().body))
                  .object()
                  .value("title"),
              QJsonValue(QJsonValue::Null));
    EXPECT_EQ(fake.linkTitle(untitled), std::nullopt);
    EXPECT_FALSE(fake.linkFavourite(untitled));
    EXPECT_EQ(fake.linkDestination(untitled), "https://example.com/other");

    // A link Rebrandly no longer has: its error, and nothing is sent or changed.
    fake.server().clearRequests();
    const auto before = service->history();
    EXPECT_THROW(syncWait(service->updateLink("gone", "https://example.com/x", {})), RebrandlyError);
    EXPECT_TRUE(fake.requestsTo("POST", "/v1/links/").empty());
    EXPECT_EQ(service->history(), before);
}

// The documentation gives a link's domain as the reference "domain"
// {id, fullName}; "domainId"/"domainName" are read when it is absent.
TEST(RebrandlyWireTypes, LinkDomainComesFromTheDocumentedReference) {
    QJsonObject link{{"id", "l1"},
                     {"slashtag", "s"},
                     {"createdAt", "2024-05-01T10:00:00.000Z"},
                     {"clicks", 2},
                     {"shortUrl", "go.example/s"},
                     {"destination", "https://example.com"},
                     {"favourite", true},
                     {"domain", QJsonObject{{"id", "d9"}, {"fullName", "go.example"}}}};
    const RebrandlyLink documented = RebrandlyLink::fromJson(link);
    EXPECT_EQ(documented.domainId, "d9");
    EXPECT_EQ(documented.domainName, "go.example");
    EXPECT_TRUE(documented.favourite);

    link.remove("domain");
    link.remove("favourite");
    EXPECT_THROW(RebrandlyLink::fromJson(link), json::JsonError);
    link.insert("domainId", "d8");
    link.insert("domainName", "old.example");
    const RebrandlyLink flat = RebrandlyLink::fromJson(link);
    EXPECT_EQ(flat.domainId, "d8");
    EXPECT_EQ(flat.domainName, "old.example");
    EXPECT_FALSE(flat.favourite);

    EXPECT_EQ(RebrandlyDomain::fromJson(QJsonObject{{"id", "d1"}, {"fullName", "rebrand.ly"}}).fullName, "rebrand.ly");
    EXPECT_EQ((RebrandlyDomain{"d1", "rebrand.ly"}.toJson()),
              QJsonValue(QJsonObject{{"id", "d1"}, {"fullName", "rebrand.ly"}}));
}

TEST_F(RebrandlyTest, DeletionAndAnalyticsAreRefusedWithoutRequests) {
    storeTokens(3600);
    const QString id = fake.addLink("keep", "https://example.com/k", "d1");
    auto service = makeService();
    syncWait(service->reloadHistory());
    fake.server().clearRequests();

    try {
        syncWait(service->deleteLink(id));
        FAIL() << "deletion must not report success";
    } catch (const LocalizedErrorWithKey &error) {
        EXPECT_EQ(error.key(), "rebrandly.error.link-deletion-unsupported");
    }
    EXPECT_EQ(service->history().size(), 1);
    EXPECT_TRUE(fake.linkIDs().contains(id));

    const ShortLink link = service->history().at(0);
    try {
        syncWait(service->loadAnalytics(link, DateInterval(now.addDays(-7), now), TimeUnit::day, {}));
        FAIL() << "expected AnalyticsUnsupportedError";
    } catch (const AnalyticsUnsupportedError &error) {
        EXPECT_EQ(error.service(), "Rebrandly alice");
        EXPECT_TRUE(error.canUpgrade());
    }
    EXPECT_TRUE(service->analyticsSupport().isUnsupported());
    EXPECT_EQ(service->name(), "Rebrandly alice");
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(RebrandlyTest, FailureStatusesAreNeverSuccess) {
    storeTokens(3600);
    auto service = makeService();
    syncWait(service->refreshDomains());
    const auto domains = service->domains();

    // A failure status whose body would decode as the expected list.
    fake.failNext("GET", "/v1/domains", ScriptedResponse(503, "[]"));
    EXPECT_THROW(syncWait(service->refreshDomains()), RebrandlyStatusError);
    EXPECT_EQ(service->domains(), domains);
    EXPECT_TRUE(log->hasMessage("Invalid Response"));
    log->events.clear();

    struct Case {
        ScriptedResponse response;
        QString description;
    };
    const std::vector<Case> errorBodies = {
        {{404, R"({"code":"NotFound","message":"Link not found","error":"nf"})"}, "Link not found"},
        {{401, R"({"error":"invalid_token"})"}, "invalid_token"},
    };
    for (const auto &c : errorBodies) {
        fake.failNext("GET", "/v1/domains", c.response);
        try {
            syncWait(service->refreshDomains());
            ADD_FAILURE() << "expected RebrandlyError";
        } catch (const RebrandlyError &error) {
            EXPECT_EQ(error.localizedDescription(), c.description);
        }
    }
    EXPECT_FALSE(log->hasMessage("Invalid Response"));

    // A success status whose body fits neither the list nor an error body.
    fake.failNext("GET", "/v1/domains", ScriptedResponse(200, "<html>oops</html>", "text/html"));
    EXPECT_THROW(syncWait(service->refreshDomains()), json::JsonError);
    ASSERT_TRUE(log->hasMessage("Invalid Response"));
    const auto &event = log->events.back();
    EXPECT_EQ(event.category, "rebrandly-api");
    EXPECT_EQ(event.data->value("response").toString(), "<html>oops</html>");
    EXPECT_EQ(event.data->value("resource").toString(), "domains?active=true");
    EXPECT_EQ(event.data->value("method").toString(), "GET");
    EXPECT_EQ(service->domains(), domains);
}

TEST_F(RebrandlyTest, NoStoredTokenFailsBeforeAnyApiRequest) {
    auto service = makeService();
    EXPECT_THROW(syncWait(service->refreshDomains()), RebrandlyReconnectRequiredError);
    EXPECT_TRUE(fake.requests().empty());
}
