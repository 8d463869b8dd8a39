#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/container/dependency_container.h"
#include "TessalineKit/container/repository_stubs.h"
#include "TessalineKit/container/sample_data.h"
#include "TessalineKit/model/link_validator.h"
#include "TessalineKit/model/pasteboard_repository.h"
#include "platform/clipboard/memory_clipboard.h"
#include "support/sync_wait.h"

#include <QSet>
#include <QTimeZone>
#include <QUuid>

#include <gtest/gtest.h>

using namespace tessa;
using namespace tessa::test;
using namespace std::chrono_literals;

namespace {

const QDateTime startDate(QDate(2026, 3, 14), QTime(9, 41), QTimeZone::utc());

StubOptions optionsWith(FakeClock &clock, quint64 seed = StubOptions::defaultSeed) {
    return {.clock = &clock, .startDate = startDate, .seed = seed};
}

template <typename T, typename P> T *as(const std::shared_ptr<P> &member) { return dynamic_cast<T *>(member.get()); }

// Every sample id the container's doubles hold.
QStringList sampleIds(const DependencyContainer &container) {
    QStringList ids;
    for (const Domain &domain : container.domainRepository()->domains()) ids << domain.id();
    for (const Domain &domain : container.servicesRepository()->customDomainsService()->customDomains())
        ids << domain.id();
    for (const Tag &tag : container.linkRepository()->tags()) ids << *tag.id();
    const ShortLinkList list = container.linkRepository()->list();
    for (const auto &section : list.sections()) {
        ids << section.id();
        for (const ShortLink &link : section.links()) ids << link.id();
    }
    ids << list.sections().first().links().first().domain().id();
    return ids;
}

TEST(PreviewContainer, EveryMemberIsADoubleAndTwoContainersShareNothing) {
    platform::MemoryClipboard clipboard;
    FakeClock clock;
    const auto first = DependencyContainer::stub(&clipboard, optionsWith(clock));
    const auto second = DependencyContainer::stub(&clipboard, optionsWith(clock));

    for (const auto *container : {first.get(), second.get()}) {
        EXPECT_NE(as<AuthRepositoryStub>(container->authRepository()), nullptr);
        EXPECT_NE(as<ServicesRepositoryStub>(container->servicesRepository()), nullptr);
        EXPECT_NE(as<DomainRepositoryStub>(container->domainRepository()), nullptr);
        EXPECT_NE(as<LinkRepositoryStub>(container->linkRepository()), nullptr);
        EXPECT_NE(as<IntegrationRepositoryStub>(container->integrationRepository()), nullptr);
        EXPECT_NE(as<AffiliateRepositoryStub>(container->affiliateRepository()), nullptr);
        EXPECT_NE(as<MigrationRepositoryStub>(container->migrationRepository()), nullptr);
        EXPECT_NE(container->pasteboard(), nullptr);
        EXPECT_NE(container->linkValidator(), nullptr);
        EXPECT_NE(container->appRefreshSubject(), nullptr);
        EXPECT_EQ(container->authRepository()->account(), std::nullopt);
        EXPECT_EQ(container->servicesRepository()->customDomainsService()->customDomains().size(), 3);
        EXPECT_TRUE(container->servicesRepository()->services().isEmpty());
        EXPECT_TRUE(container->integrationRepository()->configurations().isEmpty());
        EXPECT_TRUE(container->affiliateRepository()->accounts().isEmpty());
    }
    EXPECT_NE(first->authRepository(), second->authRepository());
    EXPECT_NE(first->servicesRepository(), second->servicesRepository());
    EXPECT_NE(first->servicesRepository()->customDomainsService(),
              second->servicesRepository()->customDomainsService());
    EXPECT_NE(first->domainRepository(), second->domainRepository());
    EXPECT_NE(first->linkRepository(), second->linkRepository());
    EXPECT_NE(first->pasteboard(), second->pasteboard());
    EXPECT_NE(first->linkValidator(), second->linkValidator());
    EXPECT_NE(first->integrationRepository(), second->integrationRepository());
    EXPECT_NE(first->affiliateRepository(), second->affiliateRepository());
    EXPECT_NE(first->migrationRepository(), second->migrationRepository());
    EXPECT_NE(first->appRefreshSubject(), second->appRefreshSubject());

    // A change in one container stays there.
    syncWait(first->authRepository()->signIn(QStringLiteral("me@tessa.example")));
    EXPECT_EQ(second->authRepository()->account(), std::nullopt);
}

TEST(PreviewContainer, DefaultsToTheCurrentTimeAndTheDesktopClipboard) {
    const QDateTime before = QDateTime::currentDateTimeUtc();
    auto container = DependencyContainer::stub();
    const QDateTime newest = container->linkRepository()->list().sections().first().date();
    EXPECT_GE(newest, before);
    // "Now" is the start date plus the time on a second clock, each read to
    // the millisecond: the sum may be one millisecond ahead.
    EXPECT_LE(newest, QDateTime::currentDateTimeUtc().addMSecs(1));
    // The desktop clipboard it made belongs to the pasteboard and goes with it.
    EXPECT_EQ(container->pasteboard()->findChildren<platform::Clipboard *>().size(), 1);
    container.reset();
}

TEST(PreviewContainer, IdsAreFreshWithinAContainerAndFollowTheSeed) {
    platform::MemoryClipboard clipboard;
    FakeClock clock;
    const auto container = DependencyContainer::stub(&clipboard, optionsWith(clock));
    const QStringList ids = sampleIds(*container);
    // All doubles draw from one source: no two sample values share an id.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    for (const QString &id : ids) {
        EXPECT_FALSE(QUuid(id).isNull()) << id.toStdString();
        EXPECT_EQ(id, id.toUpper());
    }

    const auto reseeded = DependencyContainer::stub(&clipboard, optionsWith(clock, 99));
    const QStringList otherIds = sampleIds(*reseeded);
    for (int i = 0; i < ids.size(); ++i) EXPECT_NE(ids[i], otherIds[i]) << i;
}

TEST(PreviewContainer, SameSeedClockAndStartDateGiveTheSameSampleData) {
    platform::MemoryClipboard clipboard;
    FakeClock firstClock, secondClock;
    const auto first = DependencyContainer::stub(&clipboard, optionsWith(firstClock));
    const auto second = DependencyContainer::stub(&clipboard, optionsWith(secondClock));

    EXPECT_EQ(first->linkRepository()->list().toJson(), second->linkRepository()->list().toJson());
    EXPECT_EQ(first->linkRepository()->tags(), second->linkRepository()->tags());
    EXPECT_EQ(first->domainRepository()->domains(), second->domainRepository()->domains());
    EXPECT_EQ(first->servicesRepository()->customDomainsService()->customDomains(),
              second->servicesRepository()->customDomainsService()->customDomains());

    // Later draws and dates follow the fake clocks as well.
    firstClock.advance(1h);
    secondClock.advance(1h);
    const ShortLink link = first->linkRepository()->list().sections().first().links().first();
    const auto firstAnalytics =
        syncWait(first->linkRepository()->loadAnalytics(link, TimeframeSelection::lastMonth, {}));
    const auto secondAnalytics =
        syncWait(second->linkRepository()->loadAnalytics(link, TimeframeSelection::lastMonth, {}));
    EXPECT_EQ(firstAnalytics, secondAnalytics);
    EXPECT_EQ(firstAnalytics.timeline().entries().last().date(), startDate.addSecs(3600));
}

TEST(PreviewContainer, ValidatorConsultsADomainDoubleOfItsOwn) {
    platform::MemoryClipboard clipboard;
    FakeClock clock;
    const auto container = DependencyContainer::stub(&clipboard, optionsWith(clock));
    const auto validation = [](const QString &url) {
        return URLValidation(url, URLValidation::Mode::longURL(), true, false,
                             URLValidation::IgnoreList::shortenerDomains());
    };
    const QString ownShortLink = QStringLiteral("https://%1/abc").arg(QString::fromLatin1(sample::shortHost));
    const QString elsewhere = QStringLiteral("https://pasted.example/page");
    EXPECT_FALSE(container->linkValidator()->validate(validation(ownShortLink)));
    EXPECT_TRUE(container->linkValidator()->validate(validation(elsewhere)));

    // The container's domain double changes; the validator's does not.
    auto *domains = as<DomainRepositoryStub>(container->domainRepository());
    const Domain other = sample::customDomain(*makeStubEnvironment(), "pasted.example", "pasted.example");
    domains->setDomains({other});
    domains->setDefaultDomain(other);
    EXPECT_FALSE(container->linkValidator()->validate(validation(ownShortLink)));
    EXPECT_TRUE(container->linkValidator()->validate(validation(elsewhere)));
}

TEST(PreviewContainer, PasteboardReadsAndWritesTheGivenClipboard) {
    platform::MemoryClipboard clipboard;
    FakeClock clock;
    const auto container = DependencyContainer::stub(&clipboard, optionsWith(clock));

    clipboard.setText(QStringLiteral("https://drawboard.example/proto/x"));
    const auto toShorten = [&] {
        return container->pasteboard()->urlToShorten(test::syncWait(container->pasteboard()->read()));
    };
    EXPECT_EQ(toShorten(), QUrl(QStringLiteral("https://drawboard.example/proto/x")));
    const QUrl shortURL(QStringLiteral("https://%1/abc").arg(QString::fromLatin1(sample::shortHost)));
    container->pasteboard()->copy(shortURL);
    EXPECT_EQ(clipboard.text(), shortURL.toString());
    EXPECT_EQ(toShorten(), std::nullopt);
}

}  // namespace
