#include "TessalineKit/container/repository_stubs.h"
#include "TessalineKit/container/sample_data.h"
#include "TessalineKit/integrations/custom_service.h"
#include "TessalineKit/integrations/preset_services.h"
#include "TessalineKit/services/bitly/bitly_integration.h"
#include "TessalineKit/services/rebrandly/rebrandly_integration.h"
#include "TessalineKit/services/tinycc/tinycc_dot_com_integration.h"
#include "TessalineKit/services/tinycc/tinycc_integration.h"
#include "support/sync_wait.h"

#include <QSet>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <typeindex>

using namespace tessa;
using namespace tessa::test;
using namespace std::chrono_literals;

namespace {

const QDateTime stubsStartDate(QDate(2026, 3, 14), QTime(9, 41), QTimeZone::utc());
const QString shortHost = QStringLiteral("tslne.tessaline.example");

class StubTest : public testing::Test {
protected:
    FakeClock clock;
    StubEnvironmentPtr environment = makeStubEnvironment({.clock = &clock, .startDate = stubsStartDate, .seed = 7});
};

QStringList tagNames(const QList<Tag> &tags) {
    QStringList names;
    for (const Tag &tag : tags) names << tag.name();
    return names;
}

// ---- Sample history

struct ExpectedLink {
    int section;
    QString slug;
    QStringList tags;
    qint64 clickCount;
    std::optional<QString> title;
};

TEST_F(StubTest, SampleHistoryHasTheNineLinksInThreeDaySections) {
    const QList<ExpectedLink> expected = {
        {0, "prototype", {"prototype", "drawboard"}, 1834, QStringLiteral("Tessa Line v5 Prototype")},
        {0, "landingpage", {"landingpage"}, 3213, QStringLiteral("Tessa Line")},
        {1, "newsong", {"music"}, 745, QStringLiteral("Midnight Tram \u2013 The Lantern Sisters")},
        {1, "dashboard", {"tools"}, 934, std::nullopt},
        {1, "survey", {"linkinbio"}, 304, std::nullopt},
        {2, "linkinbio", {"affiliate", "amazon"}, 4302, QStringLiteral("Ember Pour-Over Kettle")},
        {2, "noteboard", {"chirper", "post"}, 6934, QStringLiteral("Noteboard")},
        {2, "jobad", {"worknet", "post"}, 8596, QStringLiteral("Tessa Labs | Careers")},
        {2, "pitchdeck", {"client", "pitch", "slides"}, 54, std::nullopt},
    };
    LinkRepositoryStub repository(environment);
    const QList<ShortLinkList::Section> sections = repository.list().sections();
    ASSERT_EQ(sections.size(), 3);
    for (int day = 0; day < 3; ++day) EXPECT_EQ(sections[day].date(), stubsStartDate.addSecs(-86400 * day)) << day;

    QList<std::pair<int, ShortLink>> links;
    for (int section = 0; section < 3; ++section)
        for (const ShortLink &link : sections[section].links()) links.append({section, link});
    ASSERT_EQ(links.size(), expected.size());

    const Domain domain = links.first().second.domain();
    EXPECT_EQ(domain.name(), shortHost);
    EXPECT_EQ(domain.features().rawValue(), 15);
    EXPECT_EQ(domain.serviceID(), "tessaline");
    QSet<QString> ids;
    for (int i = 0; i < expected.size(); ++i) {
        const auto &[section, link] = links[i];
        const ExpectedLink &want = expected[i];
        SCOPED_TRACE(want.slug.toStdString());
        EXPECT_EQ(section, want.section);
        EXPECT_EQ(link.slug(), want.slug);
        EXPECT_EQ(link.shortURLText(), "https://" + shortHost + "/" + want.slug);
        EXPECT_EQ(tagNames(link.tags()), want.tags);
        for (const Tag &tag : link.tags()) EXPECT_EQ(tag.id(), tag.name());
        EXPECT_EQ(link.clickCount(), want.clickCount);
        EXPECT_EQ(link.title(), want.title);
        EXPECT_EQ(link.date(), stubsStartDate);
        EXPECT_EQ(link.domain(), domain);
        // Made-up destinations only: previews never point at a real site.
        EXPECT_TRUE(link.destinationURL().isValid());
        EXPECT_TRUE(link.destinationURL().host().endsWith(".example")) << link.destinationURLText().toStdString();
        ids.insert(link.id());
    }
    EXPECT_EQ(ids.size(), expected.size());

    EXPECT_EQ(tagNames(repository.tags()), QStringList({"tag1", "tag2", "tag3"}));
    for (const Tag &tag : repository.tags()) EXPECT_NE(tag.id(), tag.name());
}

// ---- Link double: timed operations

CreateLinkRequest requestOn(const Domain &domain, QString slug = QStringLiteral("my-slug")) {
    return CreateLinkRequest(QStringLiteral("https://destination.example/page"), std::move(slug), domain,
                             {QStringLiteral("news"), QStringLiteral("news")});
}

TEST_F(StubTest, CreateLinkWaitsTwoSecondsThenLeavesOneSectionWithTheNewLinkFirst) {
    LinkRepositoryStub repository(environment);
    const ShortLinkList::Section newest = repository.list().sections().first();
    const Domain domain = CustomDomainServiceImplementation::customDomain(*environment);
    QList<ShortLinkList> published;
    repository.listPublisher().subscribe(&repository, [&](const ShortLinkList &list) { published << list; });
    QSignalSpy changed(&repository, &LinkRepository::listChanged);

    auto first = repository.createLink(requestOn(domain));
    clock.advance(1999ms);
    EXPECT_FALSE(first.isReady());
    EXPECT_EQ(repository.list().sections().size(), 3);
    clock.advance(1ms);
    ASSERT_TRUE(first.isReady());
    const ShortLink link = syncWait(std::move(first));

    EXPECT_EQ(link.shortURLText(), "https://custom.example/abc");
    EXPECT_EQ(link.slug(), "my-slug");
    EXPECT_EQ(link.destinationURLText(), "https://destination.example/page");
    EXPECT_EQ(link.domain(), domain);
    EXPECT_EQ(link.date(), stubsStartDate.addSecs(2));
    EXPECT_EQ(link.clickCount(), std::optional<qint64>(0));
    EXPECT_EQ(link.title(), std::nullopt);
    ASSERT_EQ(tagNames(link.tags()), QStringList({"news", "news"}));
    EXPECT_NE(link.tags()[0].id(), link.tags()[1].id());

    ASSERT_EQ(repository.list().sections().size(), 1);
    const ShortLinkList::Section section = repository.list().sections().first();
    EXPECT_EQ(section.id(), newest.id());
    EXPECT_EQ(section.date(), newest.date());
    ASSERT_EQ(section.links().size(), 10);
    EXPECT_EQ(section.links().first(), link);
    // The older days' links are folded in after it, not lost.
    QList<ShortLink> former;
    for (const auto &day : published.first().sections()) former << day.links();
    EXPECT_EQ(section.links().mid(1), former);
    ASSERT_EQ(published.size(), 2);
    EXPECT_EQ(published.last().linkCount(), 10);
    EXPECT_EQ(changed.size(), 1);

    auto second = repository.createLink(requestOn(domain, QString()));
    clock.advance(2s);
    const ShortLink another = syncWait(std::move(second));
    EXPECT_EQ(another.shortURLText(), "https://custom.example/abc");
    EXPECT_EQ(another.slug(), "");
    ASSERT_EQ(repository.list().sections().size(), 1);
    EXPECT_EQ(repository.list().sections().first().links().size(), 11);
    EXPECT_EQ(repository.list().sections().first().links().first(), another);
}

TEST_F(StubTest, UpdateLinkWaitsOneSecondAndLeavesTheListAlone) {
    LinkRepositoryStub repository(environment);
    const ShortLink original = repository.list().sections()[1].links().first();
    const QJsonValue before = repository.list().toJson();

    auto task = repository.updateLink(original, QStringLiteral("https://elsewhere.example/"), {"a", "b"});
    clock.advance(999ms);
    EXPECT_FALSE(task.isReady());
    clock.advance(1ms);
    ASSERT_TRUE(task.isReady());
    const ShortLink updated = syncWait(std::move(task));

    EXPECT_EQ(updated.id(), original.id());
    EXPECT_EQ(updated.shortURLText(), "https://" + shortHost + "/abc");
    EXPECT_EQ(updated.destinationURLText(), "https://elsewhere.example/");
    EXPECT_EQ(updated.slug(), "abc");
    EXPECT_EQ(updated.date(), stubsStartDate.addSecs(1));
    EXPECT_EQ(updated.domain().name(), shortHost);
    EXPECT_EQ(updated.domain().features().rawValue(), 0);
    EXPECT_EQ(updated.domain().serviceID(), "tessaline");
    EXPECT_NE(updated.domain().id(), original.domain().id());
    EXPECT_EQ(tagNames(updated.tags()), QStringList({"a", "b"}));
    EXPECT_NE(updated.tags()[0].id(), std::optional<QString>("a"));
    EXPECT_EQ(updated.clickCount(), std::optional<qint64>(0));
    EXPECT_EQ(repository.list().toJson(), before);
}

TEST_F(StubTest, TimedOperationEndsWithCancellationWhenTheDoubleGoesAwayWhileWaiting) {
    auto *repository = new LinkRepositoryStub(environment);
    const Domain domain = repository->list().sections().first().links().first().domain();
    auto created = repository->createLink(requestOn(domain));
    auto updated =
        repository->updateLink(repository->list().sections().first().links().first(), "https://a.example/", {});
    delete repository;
    clock.advance(2s);
    EXPECT_THROW(syncWait(std::move(created)), StubOperationCancelled);
    EXPECT_THROW(syncWait(std::move(updated)), StubOperationCancelled);
}

TEST_F(StubTest, LinkDoubleAnswersEverythingElseAtOnceAndChangesNothing) {
    LinkRepositoryStub repository(environment);
    const ShortLink sample = repository.list().sections().first().links().first();
    const QJsonValue before = repository.list().toJson();

    // A query matching a sample slug still finds nothing.
    auto search = repository.searchLink(QStringLiteral("prototype"), repository.tags());
    auto reload = repository.reloadHistory();
    auto remove = repository.deleteLink(sample);
    auto analytics = repository.loadAnalytics(sample, TimeframeSelection::lastWeek, {});
    EXPECT_TRUE(search.isReady() && reload.isReady() && remove.isReady() && analytics.isReady());
    EXPECT_TRUE(syncWait(std::move(search)).isEmpty());
    EXPECT_EQ(syncWait(std::move(analytics)).timeline().unit(), TimeUnit::day);
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_EQ(repository.list().toJson(), before);

    const AnalyticsSupport support = repository.analyticsSupport(sample);
    EXPECT_EQ(support.kind(), AnalyticsSupport::Kind::timelineSelection);
    EXPECT_EQ(support.contentTypes(),
              QList<AnalyticsContentType>({AnalyticsContentType::timeline, AnalyticsContentType::countries,
                                           AnalyticsContentType::devices, AnalyticsContentType::regions,
                                           AnalyticsContentType::referrers}));
}

// ---- Sample analytics

TEST_F(StubTest, SampleAnalyticsTimelineFollowsTheTimeframe) {
    struct Case {
        TimeframeSelection timeframe;
        TimeUnit unit;
        qint64 stepSeconds;
    };
    const Case cases[] = {
        {TimeframeSelection::lastDay, TimeUnit::hour, 3600},
        {TimeframeSelection::lastWeek, TimeUnit::day, 86400},
        {TimeframeSelection::lastMonth, TimeUnit::day, 86400},
        {TimeframeSelection::lastQuarter, TimeUnit::week, 604800},
        {TimeframeSelection::lastYear, TimeUnit::month, 2629746},
        {TimeframeSelection::allTime, TimeUnit::month, 2629746},
        {TimeframeSelection::more, TimeUnit::month, 2629746},
    };
    clock.advance(90s);
    const QDateTime now = stubsStartDate.addSecs(90);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timeframe.rawValue().toStdString());
        const ShortLinkAnalytics analytics = sample::analytics(c.timeframe, *environment);
        EXPECT_EQ(analytics.timeline().unit(), c.unit);
        const auto &entries = analytics.timeline().entries();
        ASSERT_EQ(entries.size(), 11);
        EXPECT_EQ(entries.last().date(), now);
        QSet<QString> ids;
        for (int i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].date(), now.addSecs(-(10 - i) * c.stepSeconds)) << i;
            if (c.unit == TimeUnit::hour) {
                EXPECT_EQ(entries[i].clickCount(), 0);
            } else {
                EXPECT_GE(entries[i].clickCount(), 100);
                EXPECT_LE(entries[i].clickCount(), 600);
            }
            ids.insert(entries[i].id());
        }
        EXPECT_EQ(ids.size(), 11);
    }
}

TEST_F(StubTest, SampleAnalyticsBreakdownsAreFixedAndAddUp) {
    const ShortLinkAnalytics analytics = sample::analytics(TimeframeSelection::allTime, *environment);
    using A = ShortLinkAnalytics;
    EXPECT_EQ(analytics.clickCount(), 2734);
    EXPECT_EQ(analytics.countries(), QList<A::Country>({{"us", 1124}, {"de", 932}, {"es", 413}, {"gb", 265}}));
    EXPECT_EQ(
        analytics.regions(),
        QList<A::Region>(
            {{"California", 237}, {"Virginia", 184}, {"Land Berlin", 95}, {QStringLiteral("\u00CEle-de-France"), 66}}));
    EXPECT_EQ(analytics.devices(), QList<A::Device>({{"Mobile", 1733}, {"Desktop", 1001}}));
    ASSERT_EQ(analytics.referers().size(), 4);
    const qint64 referrerClicks[] = {1257, 247, 124, 66};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(analytics.referers()[i].clickCount(), referrerClicks[i]);
        EXPECT_TRUE(analytics.referers()[i].name().endsWith(".example"));
    }
    qint64 countries = 0, devices = 0;
    for (const auto &c : analytics.countries()) countries += c.clickCount();
    for (const auto &d : analytics.devices()) devices += d.clickCount();
    EXPECT_EQ(countries, analytics.clickCount());
    EXPECT_EQ(devices, analytics.clickCount());
}

// ---- Domains

void expectActiveCustomDomain(const Domain &domain, const QString &name, const QString &serviceID,
                              const QStringList &errors) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(domain.name(), name);
    EXPECT_EQ(domain.serviceID(), serviceID);
    EXPECT_EQ(domain.displayName(), std::nullopt);
    EXPECT_EQ(domain.features().rawValue(), 3);
    ASSERT_TRUE(domain.customMetadata());
    const CustomDomainMetadata &metadata = *domain.customMetadata();
    EXPECT_EQ(metadata.redirectURL(), std::nullopt);
    EXPECT_EQ(metadata.status(), CustomDomainMetadata::Status::active);
    const DNSRecord::Name record(QStringLiteral("custom.example"), QStringLiteral("custom"));
    EXPECT_EQ(metadata.dnsRecords(),
              QList<DNSRecord>({DNSRecord(record, "TXT", "abc"), DNSRecord(record, "CNAME", "abc")}));
    EXPECT_EQ(metadata.verificationErrors(), errors);
}

TEST_F(StubTest, DomainDoubleDefaultsToTheLinkServiceDomain) {
    DomainRepositoryStub repository(environment);
    ASSERT_EQ(repository.domains().size(), 1);
    const Domain domain = repository.domains().first();
    EXPECT_EQ(repository.defaultDomain(), domain);
    EXPECT_EQ(domain.name(), shortHost);
    EXPECT_EQ(domain.features().rawValue(), 7);
    EXPECT_EQ(domain.serviceID(), "tessaline");
    EXPECT_EQ(domain.displayName(), std::nullopt);
    EXPECT_EQ(domain.customMetadata(), std::nullopt);
    EXPECT_FALSE(repository.authenticatedRequired(domain));

    // Callers may set the published values.
    std::optional<Domain> seen;
    repository.defaultDomainPublisher().subscribe(&repository, [&](const auto &value) { seen = value; });
    const Domain chosen = sample::customDomain(*environment, "chosen.example", "chosen.example");
    repository.setDefaultDomain(chosen);
    EXPECT_EQ(seen, chosen);
}

TEST_F(StubTest, CustomDomainServiceHoldsTheThreeSampleDomainsAndKeepsThem) {
    CustomDomainServiceImplementation service(environment);
    const QList<Domain> domains = service.customDomains();
    ASSERT_EQ(domains.size(), 3);
    expectActiveCustomDomain(domains[0], "tessa.example", "tessa.example", {});
    expectActiveCustomDomain(domains[1], "tessaline.example", "tessaline.example", {});
    expectActiveCustomDomain(domains[2], "noteboard.example", "tessaline.example", {});

    const Domain created = syncWait(service.createDomain(QStringLiteral("links.mine.example")));
    expectActiveCustomDomain(created, "links.mine.example", "links.mine.example", {});
    const Domain updated = syncWait(service.updateDomain(domains[0], QStringLiteral("https://tessa.example/")));
    EXPECT_EQ(updated, domains[0]);
    syncWait(service.deleteDomain(domains[1]));
    syncWait(service.refreshDomains());
    EXPECT_EQ(service.customDomains(), domains);

    const Domain example = CustomDomainServiceImplementation::customDomain(*environment);
    expectActiveCustomDomain(example, "custom.example", "custom.example", {"Example Error"});
    EXPECT_NE(CustomDomainServiceImplementation::customDomain(*environment).id(), example.id());
}

// ---- Account double

TEST_F(StubTest, AccountDoubleSignsInAtOnceAndNeverOut) {
    AuthRepositoryStub repository(std::nullopt, environment);
    QSignalSpy accountChanged(&repository, &AuthRepository::accountChanged);
    EXPECT_EQ(repository.account(), std::nullopt);
    const QString token = syncWait(repository.getToken());
    EXPECT_EQ(token.size(), 5);

    syncWait(repository.signUp("new@tessa.example", "Ada", "Lovelace"));
    EXPECT_EQ(repository.account(), std::nullopt);

    clock.advance(5s);
    syncWait(repository.signIn(QStringLiteral("me@tessa.example")));
    ASSERT_TRUE(repository.account());
    EXPECT_EQ(repository.account()->email(), "me@tessa.example");
    EXPECT_EQ(repository.account()->signUpDate(), stubsStartDate.addSecs(5));
    EXPECT_TRUE(repository.account()->firstName() && repository.account()->lastName());
    const QString firstId = repository.account()->id();

    syncWait(repository.signOut());
    ASSERT_TRUE(repository.account());
    EXPECT_EQ(repository.account()->id(), firstId);

    EXPECT_TRUE(syncWait(repository.submitVerificationCode(QStringLiteral("not examined"))));
    EXPECT_EQ(repository.account()->email(), "");
    EXPECT_NE(repository.account()->id(), firstId);
    EXPECT_TRUE(syncWait(repository.signIn(ThirdPartyAuthentication::google)));
    EXPECT_EQ(repository.account()->email(), "");
    EXPECT_EQ(accountChanged.size(), 3);
    EXPECT_FALSE(repository.hasCredentials());
    EXPECT_TRUE(clock.sleeps().empty());
}

// ---- Integrations, affiliates, services, migration

TEST_F(StubTest, IntegrationDoubleOffersEveryIntegrationAndOnlyAppends) {
    IntegrationRepositoryStub repository;
    const std::type_index expected[] = {
        typeid(BitlyIntegration),  typeid(RebrandlyIntegration), typeid(TinyccDotComIntegration),
        typeid(TinyccIntegration), typeid(WeiboIntegration),     typeid(TinyURLIntegration),
        typeid(IsGdIntegration),   typeid(VgdIntegration),       typeid(CustomServiceIntegration)};
    const QList<IntegrationPtr> first = repository.supportedIntegrations();
    const QList<IntegrationPtr> second = repository.supportedIntegrations();
    ASSERT_EQ(first.size(), qsizetype(std::size(expected)));
    for (int i = 0; i < first.size(); ++i) {
        EXPECT_EQ(std::type_index(typeid(*first[i])), expected[i]) << i;
        EXPECT_NE(first[i], second[i]) << i;
    }

    // is.gd's fixed configuration needs no network.
    const IntegrationConfigurationPtr configuration =
        syncWait(first[6]->createConfiguration(QString(), QString(), QString()));
    QSignalSpy changed(&repository, &IntegrationRepository::configurationsChanged);
    repository.addConfiguration(configuration);
    repository.addConfiguration(configuration);
    repository.updateConfiguration(configuration);
    repository.removeConfiguration(configuration);
    EXPECT_EQ(repository.configurations(), QList<IntegrationConfigurationPtr>({configuration, configuration}));
    EXPECT_EQ(changed.size(), 2);
    EXPECT_TRUE(repository.services().isEmpty());
}

TEST_F(StubTest, ServiceAffiliateAndMigrationDoublesStayEmpty) {
    ServicesRepositoryStub services(environment);
    services.importStorageService(nullptr);
    EXPECT_TRUE(services.services().isEmpty());
    auto *customDomains = dynamic_cast<CustomDomainServiceImplementation *>(services.customDomainsService().get());
    ASSERT_NE(customDomains, nullptr);
    EXPECT_EQ(customDomains->customDomains().size(), 3);
    auto replacement = std::make_shared<CustomDomainServiceImplementation>(environment);
    services.setCustomDomainsService(replacement);
    EXPECT_EQ(services.customDomainsService(), replacement);

    AffiliateRepositoryStub affiliates;
    const AffiliateAccount account(AffiliateMerchant::amazonUS, true, std::nullopt, QStringLiteral("tag-20"),
                                   std::nullopt);
    affiliates.addAccount(account);
    EXPECT_TRUE(affiliates.accounts().isEmpty());
    EXPECT_EQ(affiliates.merchant(QUrl(QStringLiteral("https://www.amazon.com/dp/B0"))), std::nullopt);

    MigrationRepositoryStub migration;
    migration.runMigration();
    EXPECT_TRUE(migration.legacyStorageServices().isEmpty());
}

}  // namespace
