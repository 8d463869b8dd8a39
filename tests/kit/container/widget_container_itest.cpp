#include "TessalineKit/container/widget_container.h"
#include "support/exceptions.h"
#include "support/recording_url_opener.h"

#include "TessalineKit/account/auth_repository_implementation.h"
#include "TessalineKit/account/router.h"
#include "TessalineKit/integrations/preset_services.h"
#include "TessalineKit/model/localization.h"
#include "TessalineKit/model/user_default_storage.h"
#include "TessalineKit/services/shortener_service_cache.h"
#include "TessalineKit/services/tinycc/tinycc_configuration.h"
#include "TessalineKit/services/tinycc/tinycc_request.h"
#include "fakes/fake_identity_server.h"
#include "fakes/fake_link_service.h"
#include "fakes/fake_tinycc.h"
#include "platform/clock/clock.h"
#include "platform/cloud/memory_cloud_store.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/http/http_client.h"
#include "platform/identity/identity_client.h"
#include "platform/keychain/memory_keychain.h"
#include "platform/url_opener/url_opener.h"
#include "support/sync_wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace tessa;
using namespace tessa::test;

namespace {

using NoOpener = test::RecordingUrlOpener;


QStringList idsAndTitles(const QList<ShortLink> &links) {
    QStringList out;
    for (const auto &link : links) out << link.id() + ":" + link.title().value_or(QString());
    return out;
}

// Widget calls over in-memory stores shared with "the app", the fake link
// service and the fake identity server. Time does not pass unless a test
// moves the clock, so no background refresh of a graph ever runs.
class WidgetContainerTest : public testing::Test {
protected:
    void SetUp() override {
        setSharedDefaults(&suite);
        qputenv("TESSALINE_API_URL", linkService.baseUrl().toEncoded());
        qputenv("TESSALINE_TINYCC_COM_URL", tinycc.apiBase().toEncoded());
        identity.addUser(ada);
    }
    void TearDown() override {
        qunsetenv("TESSALINE_API_URL");
        qunsetenv("TESSALINE_TINYCC_COM_URL");
        setSharedDefaults(nullptr);
    }

    std::shared_ptr<platform::IdentityClient> makeIdentityClient() {
        platform::IdentityClient::Configuration configuration;
        configuration.baseUrl = identity.baseUrl();
        return std::make_shared<platform::IdentityClient>(configuration, &http, &keychain,
                                                          std::make_shared<NoOpener>());
    }

    WidgetContainerImplementation container() {
        WidgetContainerImplementation::Platform platform;
        platform.sharedDefaults = &suite;
        platform.cloudStore = &cloud;
        platform.http = &http;
        platform.keychain = &keychain;
        platform.clock = &clock;
        platform.makeIdentityClient = [this] { return makeIdentityClient(); };
        return WidgetContainerImplementation(platform);
    }

    // Signs in as the app does, leaving the session in the shared keychain.
    void signIn() {
        Router router;
        const auto client = makeIdentityClient();
        AuthRepositoryImplementation app(TessalineEnvironment::production, client, &router);
        ASSERT_TRUE(waitUntil([&] { return client->isLoaded(); }));
        syncWait(app.signIn(ada));
        ASSERT_TRUE(identity.codeFor(ada));
        ASSERT_TRUE(syncWait(app.submitVerificationCode(*identity.codeFor(ada))));
        ASSERT_TRUE(waitUntil([&] { return app.account().has_value(); }));
    }

    static ShortLink link(const QString &id, const QString &title, const QDateTime &date, const Domain &domain,
                          const QString &slug = QStringLiteral("abc")) {
        return ShortLink(id, QUrl("https://" + domain.name() + "/" + slug), QUrl("https://example.org/" + title),
                         domain, slug, date, {}, 1, title);
    }
    static Domain domain(const QString &name, const QString &serviceID) {
        return Domain(name, name, DomainFeatures(0), serviceID, std::nullopt, std::nullopt);
    }

    // What the app's link service left in its cache.
    void cacheLinkServiceHistory(const QList<ShortLink> &history) {
        ShortenerServiceCache(QStringLiteral("tessaline")).historyCache().setValue(history);
    }
    // What the app left for a configured is.gd.
    void configureIsGdWithHistory(const QList<ShortLink> &history) {
        QJsonArray links;
        for (const auto &l : history) links.append(l.toJson());
        cloud.setData("is.gd-history", QJsonDocument(QJsonObject{{"history", links}, {"tags", QJsonArray{}}}).toJson());
        integrations.append(QJsonObject{{"type", "isgd"}, {"base", IsGdConfiguration().toJson()}});
        suite.setData("integrations", QJsonDocument(integrations).toJson());
    }

    QStringList linkServiceCalls() const { return linkService.operationLog(); }

    const QString ada = QStringLiteral("ada@example.com");
    const QDateTime now = QDateTime::currentDateTime();
    const Domain linkServiceDomain = domain("tsl.example", "tessaline");
    platform::MemoryDefaultsSuite suite;
    platform::MemoryCloudStore cloud;
    platform::NetworkHttpClient http;
    platform::MemoryKeychain keychain;
    FakeClock clock;
    FakeLinkService linkService;
    FakeIdentityServer identity;
    FakeTinycc tinycc{FakeTinycc::Flavor::tinyccDotCom};
    QJsonArray integrations;
};

TEST_F(WidgetContainerTest, BlankTextsAnswerTheCachedHistoryOfEveryServiceNewestFirst) {
    cacheLinkServiceHistory(
        {link("old", "old", now.addDays(-2), linkServiceDomain), link("new", "new", now, linkServiceDomain)});
    configureIsGdWithHistory({link("gd", "gd", now.addDays(-1), domain("is.gd", "is.gd"))});
    WidgetContainerImplementation widget = container();

    const QStringList expected{"new:new", "gd:gd", "old:old"};
    EXPECT_EQ(idsAndTitles(syncWait(widget.getAllLinks())), expected);
    for (const QString &blank : {QString(), QStringLiteral("   "), QStringLiteral(" \t ")})
        EXPECT_EQ(idsAndTitles(syncWait(widget.getAllLinks(blank))), expected) << '"' << blank.toStdString() << '"';
    EXPECT_EQ(linkServiceCalls(), QStringList()) << "nothing searched or reloaded";

    // Every call builds its graph afresh and sees what the app wrote since.
    cacheLinkServiceHistory({link("newer", "newer", now.addSecs(60), linkServiceDomain)});
    EXPECT_EQ(idsAndTitles(syncWait(widget.getAllLinks())), QStringList({"newer:newer", "gd:gd"}));
}

TEST_F(WidgetContainerTest, TextIsSearchedAsTypedAndSearchErrorsPassThrough) {
    // Signed out, the link service refuses to search.
    EXPECT_TRUE(holds<GenericError>(failureOf([&] { syncWait(container().getAllLinks(QStringLiteral("x"))); })));

    signIn();
    const FakeDomain shared = linkService.addDomain("tsl.example");
    linkService.addLink("https://example.org/docs/code", shared.id, "docs");
    const auto searchedFor = [&](const QString &text) {
        const QList<ShortLink> found = syncWait(container().getAllLinks(text));
        const auto request = linkService.lastRequestFor("getLinkHistory");
        EXPECT_TRUE(request);
        const QUrl target = QUrl::fromEncoded(QByteArray::fromStdString(request ? request->target : std::string()));
        return std::pair(QUrlQuery(target).queryItemValue("query", QUrl::FullyDecoded), found.size());
    };
    // Trimmed, "code" would match the link; with its spaces it does not.
    EXPECT_EQ(searchedFor(QStringLiteral("  code")), std::pair(QStringLiteral("  code"), qsizetype(0)));
    EXPECT_EQ(searchedFor(QStringLiteral("code")), std::pair(QStringLiteral("code"), qsizetype(1)));
    // A line break is not blank: it is searched for.
    EXPECT_EQ(searchedFor(QStringLiteral("\n")).first, "\n");
}

TEST_F(WidgetContainerTest, TheTimeframeFollowsWhatTheLinksServiceOffers) {
    signIn();
    const FakeDomain shared = linkService.addDomain("tsl.example");
    const FakeLink remote = linkService.addLink("https://example.org/a", shared.id, "a", {}, 9);
    // The same id on two days: the newer day's link is the one found.
    cacheLinkServiceHistory({link(remote.id, "older", now.addDays(-3), linkServiceDomain),
                             link(remote.id, "newer", now, linkServiceDomain)});
    WidgetContainerImplementation widget = container();

    const WidgetLinkAnalytics week = syncWait(widget.loadAnalytics(remote.id, TimeframeSelection::lastWeek));
    EXPECT_EQ(week.link.title(), "newer");
    EXPECT_EQ(week.timeframe, TimeframeSelection::lastWeek);
    EXPECT_EQ(week.analytics.clickCount(), 9);
    EXPECT_EQ(linkServiceCalls().count("getLinkAnalytics"), 1);

    // The link service gives periods only.
    EXPECT_TRUE(holds<AllTimeAnalyticsUnsupportedError>(
        failureOf([&] { syncWait(widget.loadAnalytics(remote.id, TimeframeSelection::allTime)); })));
    EXPECT_EQ(linkServiceCalls().count("getLinkAnalytics"), 1);
    EXPECT_EQ(AllTimeAnalyticsUnsupportedError().localizedDescription(),
              localized(QStringLiteral("analytics.all-time-unsupported")));
    EXPECT_NE(AllTimeAnalyticsUnsupportedError().localizedDescription(), "analytics.all-time-unsupported");
}

TEST_F(WidgetContainerTest, AServiceWithoutPeriodsAnswersForAllTime) {
    syncWait(keychain.set(QString::fromLatin1(tinyccDotComKeychainService), tinycc.user(), "secret-key"));
    tinycc.addLink("https://example.org/t", "tee", now.toUTC(), 5);
    tinycc.setDailyClicks("tee", {{"2024-03-01", 2}, {"2024-03-02", 3}});
    const TinyccDotComConfiguration configuration{"tinycc-dot-com-alice", "tinycc-dot-com", tinycc.user()};
    integrations.append(QJsonObject{{"type", "tinyccDotCom"}, {"base", configuration.toJson()}});
    suite.setData("integrations", QJsonDocument(integrations).toJson());
    ShortenerServiceCache(configuration.id)
        .historyCache()
        .setValue(QList<ShortLink>{link("t1", "tee", now, domain("tinycc.com", configuration.id), "tee")});

    const WidgetLinkAnalytics result = syncWait(container().loadAnalytics("t1", TimeframeSelection::lastWeek));
    EXPECT_EQ(result.timeframe, TimeframeSelection::allTime);
    EXPECT_EQ(result.link.id(), "t1");
    EXPECT_EQ(result.analytics.timeline().entries().size(), 2);
}

TEST_F(WidgetContainerTest, MissingLinksAndServicesWithoutAnalyticsFail) {
    configureIsGdWithHistory({link("gd", "gd", now, domain("is.gd", "is.gd"))});
    WidgetContainerImplementation widget = container();

    const auto unsupported = failureOf([&] { syncWait(widget.loadAnalytics("gd", TimeframeSelection::lastWeek)); });
    ASSERT_TRUE(holds<AnalyticsUnsupportedError>(unsupported));
    try {
        std::rethrow_exception(unsupported);
    } catch (const AnalyticsUnsupportedError &error) {
        EXPECT_EQ(error.service(), "is.gd");
    }
    EXPECT_TRUE(holds<WidgetContainerMissingLinkError>(
        failureOf([&] { syncWait(widget.loadAnalytics("nope", TimeframeSelection::lastWeek)); })));
    EXPECT_TRUE(holds<WidgetContainerMissingLinkError>(failureOf([&] { syncWait(widget.getUpdatedLink("nope")); })));
}

TEST_F(WidgetContainerTest, UpdatedLinkComesFromTheReloadNotTheCache) {
    signIn();
    const FakeDomain shared = linkService.addDomain("tsl.example");
    const FakeLink remote = linkService.addLink("https://example.org/a", shared.id, "a", {}, 42);
    const FakeLink added = linkService.addLink("https://example.org/b", shared.id, "b");
    cacheLinkServiceHistory({link(remote.id, "cached", now.addDays(-1), linkServiceDomain)});

    WidgetContainerImplementation widget = container();
    const ShortLink updated = syncWait(widget.getUpdatedLink(remote.id));
    EXPECT_EQ(updated.clickCount(), 42);
    EXPECT_EQ(updated.destinationURLText(), "https://example.org/a");
    // Known only since the reload.
    EXPECT_EQ(syncWait(widget.getUpdatedLink(added.id)).id(), added.id);
}

}  // namespace
