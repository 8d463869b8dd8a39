#include "TessalineKit/services/bitly/bitly_request.h"
#include "TessalineKit/services/bitly/bitly_service.h"
#include "bitly_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace tessa::test {
namespace {

QStringList names(const QList<Domain> &domains) {
    QStringList out;
    for (const Domain &d : domains) out << d.name();
    return out;
}
QStringList ids(const QList<ShortLink> &links) {
    QStringList out;
    for (const ShortLink &l : links) out << l.id();
    return out;
}
QStringList tagNames(const QList<Tag> &tags) {
    QStringList out;
    for (const Tag &t : tags) out << t.name();
    return out;
}
QJsonObject bodyOf(const RecordedRequest &request) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}
QDateTime at(int day, int hour = 12) { return QDateTime(QDate(2024, 5, day), QTime(hour, 0), QTimeZone::utc()); }

class BitlyServiceTest : public BitlyFixture {};

TEST_F(BitlyServiceTest, StartsFromTheCacheWithoutRequests) {
    {
        auto first = makeService();
        bitly.setBrandedDomains({"brand.example"});
        bitly.addLink("https://example.com/a", "bit.ly", "a1", {"news"});
        syncWait(first->reloadHistory());
        syncWait(first->reloadTags());
    }
    bitly.clearRequests();
    auto again = makeService();
    EXPECT_EQ(again->id(), "bitly-alice");
    EXPECT_EQ(again->name(), "bit.ly (Alice Doe)");
    EXPECT_EQ(names(again->domains()), (QStringList{"bit.ly", "brand.example"}));
    EXPECT_EQ(ids(again->history()), QStringList{"bit.ly/a1"});
    EXPECT_EQ(tagNames(again->tags()), QStringList{"news"});
    EXPECT_EQ(bitly.requestCount(), 0u);

    setSharedDefaults(nullptr);
    platform::MemoryDefaultsSuite empty;
    setSharedDefaults(&empty);
    auto fresh = makeService();
    EXPECT_TRUE(fresh->domains().isEmpty());
    EXPECT_TRUE(fresh->history().isEmpty());
    EXPECT_TRUE(fresh->tags().isEmpty());
    setSharedDefaults(&defaults);
}

TEST_F(BitlyServiceTest, DomainsArePublicFirstThenBrandedInOrder) {
    bitly.setBrandedDomains({"zz.example", "aa.example"});
    for (bool displayUsername : {false, true}) {
        SCOPED_TRACE(displayUsername);
        auto service = makeService(displayUsername);
        syncWait(service->refreshDomains());
        const QList<Domain> domains = service->domains();
        ASSERT_EQ(names(domains), (QStringList{"bit.ly", "zz.example", "aa.example"}));
        // The public domain's hash links can be deleted; branded ones carry custom back-halves.
        EXPECT_EQ(domains[0].features(), DomainFeatures::tags.united(DomainFeatures::linkDeletion));
        EXPECT_EQ(domains[1].features().rawValue(), 3);
        EXPECT_EQ(domains[1].id(), "bitly-bitly-alice-zz.example");
        EXPECT_EQ(domains[1].serviceID(), "bitly-alice");
        EXPECT_EQ(domains[0].description(), displayUsername ? "bit.ly (Alice Doe)" : "bit.ly");
        EXPECT_EQ(ShortenerServiceCache("bitly-alice").domainsCache().value(), domains);
    }
    EXPECT_EQ(bitly.calls("getBSDs").front().request.header("authorization"), "Bearer bitly-token");
}

// The token is read under the account's login, not its display name, before
// every call; without it nothing is sent.
TEST_F(BitlyServiceTest, TokenComesFromTheKeychainUnderTheLogin) {
    auto service = makeService();
    syncWait(keychain.set("bitly", "alice", "rotated"));
    bitly.setToken("rotated");
    syncWait(service->refreshDomains());
    EXPECT_EQ(bitly.lastRequest().header("authorization"), "Bearer rotated");

    syncWait(keychain.set("bitly", "Alice Doe", "rotated"));
    syncWait(keychain.remove("bitly", "alice"));
    bitly.clearRequests();
    EXPECT_THROW(syncWait(service->refreshDomains()), GenericError);
    keychain.setLocked(true);
    EXPECT_THROW(syncWait(service->reloadTags()), GenericError);
    EXPECT_EQ(bitly.requestCount(), 0u);
    EXPECT_EQ(names(service->domains()), QStringList{"bit.ly"});
}

TEST_F(BitlyServiceTest, HistoryReadsOnePageOfTheNewestAndRefreshesDomainsFirstWhenNone) {
    bitly.setBrandedDomains({"brand.example"});
    for (int i = 0; i < 105; ++i)
        bitly.addLink(QString("https://example.com/%1").arg(i), "bit.ly", {}, {}, at(1).addSecs(i));
    auto service = makeService();
    syncWait(service->reloadHistory());
    const auto calls = bitly.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].operationId, "getBSDs");
    EXPECT_EQ(calls[1].request.target, "/v4/groups/Bg1/bitlinks?size=100");
    EXPECT_EQ(service->history().size(), 100);
    EXPECT_EQ(service->history().front().destinationURLText(), "https://example.com/104");
    EXPECT_EQ(ShortenerServiceCache("bitly-alice").historyCache().value()->size(), 100);

    // With domains known, only the history is asked for.
    bitly.clearRequests();
    syncWait(service->reloadHistory());
    ASSERT_EQ(bitly.calls().size(), 1u);
    EXPECT_EQ(bitly.calls().front().operationId, "getBitlinksByGroup");

    // A failed domain refresh ends the reload before the history request.
    setSharedDefaults(nullptr);
    platform::MemoryDefaultsSuite empty;
    setSharedDefaults(&empty);
    auto fresh = makeService();
    bitly.clearRequests();
    bitly.failNext("getBSDs", FakeBitly::errorResponse(503, "TEMPORARILY_UNAVAILABLE", "Try later."));
    EXPECT_THROW(syncWait(fresh->reloadHistory()), BitlyError);
    EXPECT_EQ(bitly.calls("getBitlinksByGroup").size(), 0u);
    EXPECT_TRUE(fresh->history().isEmpty());
    setSharedDefaults(&defaults);
}

TEST_F(BitlyServiceTest, LinksTakeTheirCustomAddressDomainAndTags) {
    bitly.setBrandedDomains({"brand.example"});
    auto service = makeService();
    syncWait(service->refreshDomains());
    syncWait(service->reloadTags());
    const FakeBitlink plain = bitly.addLink("https://example.com/p", "bit.ly", "p1", {"news"}, at(1));
    const FakeBitlink branded = bitly.addLink("https://example.com/b", "bit.ly", "b1", {}, at(2));
    bitly.failNext(
        "getBitlinksByGroup",
        ScriptedResponse(200, QJsonDocument(QJsonObject{{"links", QJsonArray{FakeBitly::linkJson([&] {
                                                                                 FakeBitlink l = branded;
                                                                                 l.customBitlinks = {
                                                                                     "https://brand.example/spring"};
                                                                                 return l;
                                                                             }()),
                                                                             FakeBitly::linkJson([&] {
                                                                                 FakeBitlink l = plain;
                                                                                 l.link = "https://other.example/p1";
                                                                                 return l;
                                                                             }()),
                                                                             FakeBitly::linkJson([&] {
                                                                                 FakeBitlink l = plain;
                                                                                 l.id = "nohost";
                                                                                 l.link = "nohost/x";
                                                                                 return l;
                                                                             }())}}})
                                  .toJson(QJsonDocument::Compact)
                                  .toStdString()));
    syncWait(service->reloadHistory());
    const QList<ShortLink> history = service->history();
    ASSERT_EQ(ids(history), (QStringList{"bit.ly/b1", "bit.ly/p1"}));
    EXPECT_EQ(history[0].shortURLText(), "https://brand.example/spring");
    EXPECT_EQ(history[0].domain(), service->domains()[1]);
    EXPECT_EQ(history[0].slug(), "spring");
    EXPECT_EQ(history[1].domain().name(), "other.example");
    EXPECT_TRUE(history[1].domain().features().isEmpty());
    EXPECT_EQ(names(service->domains()), (QStringList{"bit.ly", "brand.example"}));
    EXPECT_EQ(tagNames(history[1].tags()), QStringList{"news"});
    EXPECT_EQ(history[1].tags().front(), service->tags().front());
    EXPECT_EQ(log->inCategory("bitly-service").back().message, "Could not extract domain and slug from short URL");
}

TEST_F(BitlyServiceTest, TagsKeepTheirIdsAndUnknownLinkTagsJoin) {
    bitly.setGroupTags({"a", "b"});
    auto service = makeService();
    syncWait(service->reloadTags());
    const QList<Tag> first = service->tags();
    bitly.setGroupTags({"b", "c"});
    syncWait(service->reloadTags());
    ASSERT_EQ(tagNames(service->tags()), (QStringList{"b", "c"}));
    EXPECT_EQ(service->tags()[0].id(), first[1].id());

    bitly.addLink("https://example.com", "bit.ly", "t1", {"fresh"});
    syncWait(service->searchLink("example", {}));
    EXPECT_EQ(tagNames(service->tags()), (QStringList{"b", "c", "fresh"}));
    EXPECT_EQ(tagNames(*ShortenerServiceCache("bitly-alice").tagsCache().value()), (QStringList{"b", "c", "fresh"}));
}

TEST_F(BitlyServiceTest, SearchEncodesEachValueAsAComponent) {
    auto service = makeService();
    syncWait(service->refreshDomains());
    bitly.addLink("https://example.com/c++&size=1", "bit.ly", "s1", {"x,y", "z"});
    bitly.addLink("https://example.com/other", "bit.ly", "s2");
    struct Case {
        QString query;
        QList<Tag> tags;
        std::string target;
    };
    const std::vector<Case> cases{
        {"a b", {Tag("1", "x"), Tag("2", "y")}, "/v4/groups/Bg1/bitlinks?size=50&query=a%20b&tags=x&tags=y"},
        {"c++&size=1", {}, "/v4/groups/Bg1/bitlinks?size=50&query=c%2B%2B%26size%3D1"},
        {"=?/#", {Tag(std::nullopt, "x,y")}, "/v4/groups/Bg1/bitlinks?size=50&query=%3D%3F%2F%23&tags=x%2Cy"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        syncWait(service->searchLink(c.query, c.tags));
        EXPECT_EQ(bitly.lastRequest().target, c.target);
    }
    const QList<ShortLink> found = syncWait(service->searchLink("c++&size=1", {Tag(std::nullopt, "x,y")}));
    EXPECT_EQ(ids(found), QStringList{"bit.ly/s1"});
    EXPECT_TRUE(service->history().isEmpty());
}

// "tags" is an array parameter: Bitly reads each "tags=" pair as one tag.
TEST_F(BitlyServiceTest, SearchSendsEachTagAsItsOwnParameter) {
    auto service = makeService();
    syncWait(service->refreshDomains());
    bitly.addLink("https://example.com/1", "bit.ly", "t1", {"alpha"});
    bitly.addLink("https://example.com/2", "bit.ly", "t2", {"beta"});
    bitly.addLink("https://example.com/3", "bit.ly", "t3", {"gamma"});

    const QList<ShortLink> found =
        syncWait(service->searchLink("", {Tag(std::nullopt, "alpha"), Tag(std::nullopt, "beta")}));
    EXPECT_EQ(ids(found), (QStringList{"bit.ly/t2", "bit.ly/t1"}));
    EXPECT_EQ(bitly.lastRequest().target, "/v4/groups/Bg1/bitlinks?size=50&query=&tags=alpha&tags=beta");
}

TEST_F(BitlyServiceTest, CreateSendsCustomSlugOnlyForBrandedDomainsWithASlug) {
    bitly.setBrandedDomains({"brand.example"});
    auto service = makeService();
    syncWait(service->refreshDomains());
    const Domain publicDomain = service->domains()[0];
    const Domain branded = service->domains()[1];

    const ShortLink onPublic =
        syncWait(service->createLink(CreateLinkRequest("https://example.com/1", "ignored", publicDomain, {"t"})));
    EXPECT_EQ(bodyOf(bitly.calls("createFullBitlink").back().request),
              (QJsonObject{{"long_url", "https://example.com/1"},
                           {"domain", "bit.ly"},
                           {"group_guid", "Bg1"},
                           {"tags", QJsonArray{"t"}}}));
    EXPECT_EQ(onPublic.domain(), publicDomain);
    syncWait(service->createLink(CreateLinkRequest("https://example.com/2", "", branded, {})));
    EXPECT_EQ(bitly.calls("addCustomBitlink").size(), 0u);

    const ShortLink custom =
        syncWait(service->createLink(CreateLinkRequest("https://example.com/3", "spring", branded, {})));
    const auto customCalls = bitly.calls("addCustomBitlink");
    ASSERT_EQ(customCalls.size(), 1u);
    EXPECT_EQ(customCalls[0].request.body,
              R"({"custom_bitlink":"brand.example/spring","bitlink_id":"brand.example/h3"})");
    EXPECT_EQ(custom.shortURLText(), "https://brand.example/spring");
    EXPECT_EQ(custom.domain(), branded);
    EXPECT_EQ(ids(service->history()), (QStringList{custom.id(), "brand.example/h2", onPublic.id()}));
    EXPECT_EQ(ShortenerServiceCache("bitly-alice").historyCache().value()->size(), 3);
}

// The plain link exists on Bitly once the first call succeeded: it stays in
// the history, and the custom-slug error is still reported.
TEST_F(BitlyServiceTest, CustomSlugFailureKeepsTheCreatedLink) {
    bitly.setBrandedDomains({"brand.example"});
    auto service = makeService();
    syncWait(service->refreshDomains());
    bitly.failNext("addCustomBitlink", FakeBitly::errorResponse(400, "ALREADY_A_BITLY_LINK", "This back-half is taken.",
                                                                "custom_bitlinks"));
    try {
        syncWait(service->createLink(CreateLinkRequest("https://example.com/x", "taken", service->domains()[1], {})));
        ADD_FAILURE() << "no error";
    } catch (const BitlyError &e) {
        EXPECT_EQ(e.message(), "ALREADY_A_BITLY_LINK");
    }
    ASSERT_EQ(bitly.links().size(), 1u);
    ASSERT_EQ(ids(service->history()), QStringList{bitly.links().front().id});
    EXPECT_EQ(service->history().front().destinationURLText(), "https://example.com/x");
    EXPECT_EQ(ids(*ShortenerServiceCache("bitly-alice").historyCache().value()), ids(service->history()));

    // A failed first call leaves everything as it was.
    bitly.failNext("createFullBitlink", ScriptedResponse(500, "oops", "text/plain"));
    EXPECT_THROW(
        syncWait(service->createLink(CreateLinkRequest("https://example.com/y", "", service->domains()[0], {}))),
        BitlyHTTPStatusError);
    EXPECT_EQ(service->history().size(), 1);
}

// Bitly answers a destination it shortened before with that link (200, not
// 201): it is not listed twice, and a custom back-half is added to it by its
// id even when its short address is already another back-half.
TEST_F(BitlyServiceTest, ALinkShortenedBeforeIsListedOnceAndNamedByItsId) {
    bitly.setBrandedDomains({"brand.example"});
    auto service = makeService();
    syncWait(service->refreshDomains());
    const Domain publicDomain = service->domains()[0];
    const Domain branded = service->domains()[1];

    const ShortLink plain =
        syncWait(service->createLink(CreateLinkRequest("https://example.com/p", "", publicDomain, {})));
    EXPECT_EQ(syncWait(service->createLink(CreateLinkRequest("https://example.com/p", "", publicDomain, {}))).id(),
              plain.id());
    EXPECT_EQ(ids(service->history()), QStringList{plain.id()});

    const ShortLink first =
        syncWait(service->createLink(CreateLinkRequest("https://example.com/b", "first", branded, {})));
    const ShortLink second =
        syncWait(service->createLink(CreateLinkRequest("https://example.com/b", "second", branded, {})));
    const auto customCalls = bitly.calls("addCustomBitlink");
    ASSERT_EQ(customCalls.size(), 2u);
    EXPECT_EQ(bodyOf(customCalls[1].request)["bitlink_id"], first.id());
    EXPECT_EQ(second.id(), first.id());
    EXPECT_EQ(second.shortURLText(), "https://brand.example/second");
    EXPECT_EQ(ids(service->history()), (QStringList{first.id(), plain.id()}));
    EXPECT_EQ(service->history().front().shortURLText(), "https://brand.example/second");
    EXPECT_EQ(ids(*ShortenerServiceCache("bitly-alice").historyCache().value()), ids(service->history()));
    EXPECT_EQ(bitly.links().size(), 2u);
}

// Bitly leaves out members its description marks optional.
TEST_F(BitlyServiceTest, AnswersWithoutOptionalMembersAreRead) {
    auto service = makeService();
    syncWait(service->refreshDomains());
    bitly.failNext(
        "getBitlinksByGroup",
        ScriptedResponse(200, R"({"links":[{"id":"bit.ly/o1","link":"https://bit.ly/o1",)"
                              R"("long_url":"https://example.com/o","created_at":"2024-05-01T10:00:00+0000"}]})"));
    syncWait(service->reloadHistory());
    ASSERT_EQ(ids(service->history()), QStringList{"bit.ly/o1"});
    EXPECT_TRUE(service->history().front().tags().isEmpty());
    EXPECT_EQ(service->history().front().shortURLText(), "https://bit.ly/o1");

    bitly.failNext("getClicksForBitlink",
                   ScriptedResponse(200, R"({"link_clicks":[{"clicks":3,"date":"2024-05-01T00:00:00+0000"}]})"));
    bitly.failNext("getMetricsForBitlinkByCountries",
                   ScriptedResponse(200, R"({"metrics":[{"clicks":3,"value":"FR"}]})"));
    const DateInterval week = TimeframeSelection(TimeframeSelection::lastWeek).interval(at(3));
    const ShortLinkAnalytics analytics =
        syncWait(service->loadAnalytics(service->history().front(), week, TimeUnit::day, {}));
    EXPECT_EQ(analytics.clickCount(), 3);
    ASSERT_EQ(analytics.countries().size(), 1);
    EXPECT_EQ(analytics.countries()[0].regionCode(), "FR");
}

TEST_F(BitlyServiceTest, UpdateSendsTagsAndAChangedDestination) {
    bitly.addLink("https://example.com/old", "bit.ly", "u1", {"a"}, at(1));
    bitly.addLink("https://example.com/keep", "bit.ly", "u2", {}, at(2));
    auto service = makeService();
    syncWait(service->reloadHistory());
    ASSERT_EQ(ids(service->history()), (QStringList{"bit.ly/u2", "bit.ly/u1"}));

    ShortLink updated = syncWait(service->updateLink("bit.ly/u1", "https://example.com/old", {"a", "b"}));
    EXPECT_EQ(bitly.lastRequest().target, "/v4/bitlinks/bit.ly/u1");
    EXPECT_EQ(bitly.lastRequest().body, R"({"tags":["a","b"]})");
    EXPECT_EQ(tagNames(updated.tags()), (QStringList{"a", "b"}));

    updated = syncWait(service->updateLink("bit.ly/u1", "https://example.com/new", {"a"}));
    EXPECT_EQ(bitly.lastRequest().body, R"({"tags":["a"],"long_url":"https://example.com/new"})");
    EXPECT_EQ(bitly.link("bit.ly/u1")->longUrl, "https://example.com/new");
    EXPECT_EQ(updated.destinationURLText(), "https://example.com/new");
    EXPECT_EQ(ids(service->history()), (QStringList{"bit.ly/u2", "bit.ly/u1"}));
    EXPECT_EQ(service->history()[1].destinationURLText(), "https://example.com/new");

    // Bitly refusing the change is a failure, and the history keeps the old link.
    bitly.failNext("updateBitlink", FakeBitly::errorResponse(402, "UPGRADE_REQUIRED", "Redirects need a paid plan."));
    EXPECT_THROW(syncWait(service->updateLink("bit.ly/u2", "https://example.com/elsewhere", {})), BitlyError);
    EXPECT_EQ(service->history()[0].destinationURLText(), "https://example.com/keep");

    bitly.clearRequests();
    EXPECT_THROW(syncWait(service->updateLink("bit.ly/unknown", "https://example.com", {})), GenericError);
    EXPECT_EQ(bitly.requestCount(), 0u);
}

// Bitly deletes unedited hash links; the rest is refused (by Bitly for an
// edited link, here for one with a custom back-half) and stays.
TEST_F(BitlyServiceTest, DeleteRemovesHashLinksAndRefusesTheRest) {
    bitly.setBrandedDomains({"brand.example"});
    bitly.addLink("https://example.com/plain", "bit.ly", "d1", {}, at(1));
    bitly.addLink("https://example.com/edited", "bit.ly", "d2", {}, at(2));
    auto service = makeService();
    syncWait(service->reloadHistory());
    const ShortLink custom = syncWait(
        service->createLink(CreateLinkRequest("https://example.com/custom", "spring", service->domains()[1], {})));
    syncWait(service->updateLink("bit.ly/d2", "https://example.com/moved", {}));
    ASSERT_EQ(ids(service->history()), (QStringList{custom.id(), "bit.ly/d2", "bit.ly/d1"}));

    syncWait(service->deleteLink("bit.ly/d1"));
    const auto deletions = bitly.calls("deleteBitlink");
    ASSERT_EQ(deletions.size(), 1u);
    EXPECT_EQ(deletions[0].request.target, "/v4/bitlinks/bit.ly/d1");
    EXPECT_TRUE(deletions[0].request.body.empty());
    EXPECT_FALSE(bitly.link("bit.ly/d1"));
    EXPECT_EQ(ids(service->history()), (QStringList{custom.id(), "bit.ly/d2"}));
    EXPECT_EQ(ids(*ShortenerServiceCache("bitly-alice").historyCache().value()), ids(service->history()));

    try {
        syncWait(service->deleteLink("bit.ly/d2"));
        ADD_FAILURE() << "an edited link was reported deleted";
    } catch (const BitlyError &e) {
        EXPECT_EQ(e.message(), "FORBIDDEN");
    }
    EXPECT_TRUE(bitly.link("bit.ly/d2"));

    bitly.clearRequests();
    try {
        syncWait(service->deleteLink(custom.id()));
        ADD_FAILURE() << "a custom back-half was reported deleted";
    } catch (const LocalizedErrorWithKey &e) {
        EXPECT_EQ(e.key(), "bitly.error.link-deletion-unsupported");
    }
    EXPECT_THROW(syncWait(service->deleteLink("bit.ly/unknown")), GenericError);
    EXPECT_EQ(bitly.requestCount(), 0u);

    // An answer that does not list the link is no deletion.
    bitly.addLink("https://example.com/later", "bit.ly", "d3", {}, at(3));
    syncWait(service->reloadHistory());
    bitly.failNext("deleteBitlink", ScriptedResponse(200, R"({"links_deleted":[]})"));
    EXPECT_THROW(syncWait(service->deleteLink("bit.ly/d3")), GenericError);
    EXPECT_EQ(ids(service->history()), (QStringList{"bit.ly/d3", custom.id(), "bit.ly/d2"}));
}

TEST_F(BitlyServiceTest, AnalyticsAskForTheUnitsCoveringTheTimeframe) {
    const FakeBitlink link = bitly.addLink("https://example.com", "bit.ly", "m1");
    auto service = makeService();
    syncWait(service->reloadHistory());
    const ShortLink shortLink = service->history().front();
    const QDateTime now(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc());
    struct Case {
        TimeframeSelection timeframe;
        const char *unit;
        int units;
    };
    const std::vector<Case> cases{
        {TimeframeSelection::lastDay, "hour", 24},   {TimeframeSelection::lastWeek, "day", 7},
        {TimeframeSelection::lastMonth, "day", 31},  {TimeframeSelection::lastQuarter, "week", 14},
        {TimeframeSelection::lastYear, "month", 12}, {TimeframeSelection::allTime, "month", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timeframe.rawValue().toStdString());
        bitly.clearRequests();
        syncWait(service->loadAnalytics(shortLink, c.timeframe.interval(now), c.timeframe.unit(),
                                        {AnalyticsContentType::timeline}));
        const std::string query = std::string("?unit=") + c.unit + "&units=" + std::to_string(c.units) +
                                  "&unit_reference=2024-05-01T10%3A00%3A00%2B0000";
        const auto calls = bitly.calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].request.target, "/v4/bitlinks/bit.ly/m1/clicks" + query);
        EXPECT_EQ(calls[1].request.target, "/v4/bitlinks/bit.ly/m1/countries" + query);
    }
    (void)link;
}

TEST_F(BitlyServiceTest, AnalyticsResult) {
    bitly.addLink("https://example.com", "bit.ly", "m1");
    bitly.setMetrics("bit.ly/m1", {{at(1), 3}, {at(2), 4}}, {{"DE", 5}, {"??", 2}});
    auto service = makeService();
    syncWait(service->reloadHistory());
    const ShortLink link = service->history().front();
    const DateInterval week = TimeframeSelection(TimeframeSelection::lastWeek).interval(at(3));

    const ShortLinkAnalytics first = syncWait(service->loadAnalytics(link, week, TimeUnit::day, {}));
    EXPECT_EQ(first.clickCount(), 7);
    EXPECT_EQ(first.timeline().unit(), TimeUnit::day);
    ASSERT_EQ(first.timeline().entries().size(), 2);
    EXPECT_EQ(first.timeline().entries()[1].date(), at(2));
    EXPECT_EQ(first.timeline().entries()[1].clickCount(), 4);
    ASSERT_EQ(first.countries().size(), 2);
    EXPECT_EQ(first.countries()[1].regionCode(), "??");
    EXPECT_TRUE(first.regions().isEmpty() && first.devices().isEmpty() && first.referers().isEmpty());
    const ShortLinkAnalytics second = syncWait(service->loadAnalytics(link, week, TimeUnit::day, {}));
    EXPECT_NE(first.timeline().entries()[0].id(), second.timeline().entries()[0].id());

    bitly.setMetrics("bit.ly/m1", {}, {});
    bitly.clearRequests();
    EXPECT_EQ(syncWait(service->loadAnalytics(link, week, TimeUnit::day, {})).clickCount(), 0);
    EXPECT_EQ(bitly.calls("getMetricsForBitlinkByCountries").size(), 1u);
}

TEST_F(BitlyServiceTest, AnalyticsUpgradeRequiredAndOtherFailures) {
    bitly.addLink("https://example.com", "bit.ly", "m1");
    auto service = makeService();
    syncWait(service->reloadHistory());
    const ShortLink link = service->history().front();
    const DateInterval week = TimeframeSelection(TimeframeSelection::lastWeek).interval(at(3));

    for (const char *failing : {"getClicksForBitlink", "getMetricsForBitlinkByCountries"}) {
        SCOPED_TRACE(failing);
        bitly.clearRequests();
        bitly.failNext(failing, FakeBitly::errorResponse(402, "UPGRADE_REQUIRED", "Upgrade to see this."));
        try {
            syncWait(service->loadAnalytics(link, week, TimeUnit::day, {}));
            ADD_FAILURE() << "no error";
        } catch (const AnalyticsUnsupportedError &e) {
            EXPECT_TRUE(e.canUpgrade());
            EXPECT_EQ(e.service(), "bit.ly (Alice Doe)");
        }
        EXPECT_EQ(bitly.calls().size(), std::string(failing) == "getClicksForBitlink" ? 1u : 2u);
    }

    bitly.clearRequests();
    bitly.failNext("getClicksForBitlink", FakeBitly::errorResponse(404, "NOT_FOUND", "No such link."));
    EXPECT_THROW(syncWait(service->loadAnalytics(link, week, TimeUnit::day, {})), BitlyError);
    EXPECT_EQ(bitly.calls().size(), 1u);
}

}  // namespace
}  // namespace tessa::test
