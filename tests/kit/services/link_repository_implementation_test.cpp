/*
 * Drives a link repository against in-memory fakes: two shortener services, a list that names
 * them, a hand-driven clock and a refresh signal. Tests fill the services, build the repository
 * over them, then publish, signal, search, edit or load analytics, and read the outcome from the
 * repository's state, the calls a service recorded and the captured log. Service publications
 * reach the repository's lists on a later event loop turn, so tests run the loop before looking at
 * them. Construction itself reloads the listed services, which is why many counts are taken as
 * differences from a value read afterwards.
 */
#include "TessalineKit/services/link_repository_implementation.h"

#include "TessalineKit/account/affiliate_repository.h"
#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/model/localized_error.h"
#include "kit/services/fake_shortener_service.h"
#include "kit/services/link_test_support.h"
#include "kit/support/list_service_repository.h"
#include "platform/cloud/memory_cloud_store.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <stdexcept>

namespace tessa {
namespace {

using namespace std::chrono_literals;
using test::FakeShortenerService;
using Op = FakeShortenerService::Operation;

// Counts the lookups link creation makes.
class CountingAffiliateRepository : public AffiliateRepositoryImplementation {
public:
    using AffiliateRepositoryImplementation::AffiliateRepositoryImplementation;
    // The base implementation still gives the answer, so counting leaves link creation unchanged.
    // The override is const, hence the mutable counter.
    std::optional<AffiliateMerchant> merchant(const QUrl &url) const override {
        ++lookups;
        return AffiliateRepositoryImplementation::merchant(url);
    }
    mutable int lookups = 0;
};

// The click count is what tells one result from another in the cache tests; the rest is a day
// timeline without points and empty groups.
ShortLinkAnalytics analyticsWith(qint64 clicks) {
    return ShortLinkAnalytics(clicks, ShortLinkAnalytics::Timeline(TimeUnit::day, {}), {}, {}, {}, {});
}

// Holds the services, clock and signal that a test's repository is wired to. A test builds the
// repository itself with make(), after preparing the services, because construction already reads
// and reloads them.
class LinkRepositoryTest : public testing::Test {
protected:
    void SetUp() override {
        o11y::registerAdapter(log);
        // The first service is given a timeline selection over all content types. The second gets
        // no analytics support, which the last test relies on to see the unsupported error.
        first = std::make_shared<FakeShortenerService>("one", "One",
                                                       AnalyticsSupport::timelineSelection(allAnalyticsContentTypes()));
        second = std::make_shared<FakeShortenerService>("two", "Two");
    }
    void TearDown() override {
        // The repository goes while the log adapter is still registered. Resetting the
        // registration afterwards keeps this test's log out of the next one.
        repo.reset();
        o11y::resetForTesting();
    }

    // What the service holds and shows, so that reloads keep it.
    static void seed(FakeShortenerService &service, QList<ShortLink> history, QList<Tag> tags = {}) {
        // Both lists are copied to the remote side before the moves below empty them; swapping the
        // order would leave the service holding nothing to reload.
        service.remoteHistory = history;
        service.remoteTags = tags;
        service.publishHistory(std::move(history));
        service.publishTags(std::move(tags));
    }

    // May be called more than once in a test. The new repository is built before the assignment
    // destroys the old one, and the fakes carry on with their call counts and content, so counts
    // span both repositories.
    void make(QList<ShortenerServicePtr> services) {
        serviceRepo = std::make_shared<test::ListServiceRepository>(std::move(services));
        repo = std::make_unique<LinkRepositoryImplementation>(serviceRepo, affiliates, refresh, clock);
        // Publications take effect on the next loop turn, so this lets a rebuild queued during
        // construction run before the test looks.
        QCoreApplication::processEvents();
    }

    ShortLink linkOn(const Domain &domain, const QString &id, const char *date = "2024-03-01T09:00:00Z") {
        return FakeShortenerService::makeLink(id, domain, id, "https://example.org/" + id,
                                              QDateTime::fromString(QString::fromLatin1(date), Qt::ISODate));
    }

    std::shared_ptr<test::LinkRepoLog> log = std::make_shared<test::LinkRepoLog>();
    FakeClock clock;
    platform::MemoryCloudStore store;
    // Must stay declared after store: members are initialised in declaration order, and this
    // initializer uses it.
    std::shared_ptr<CountingAffiliateRepository> affiliates = std::make_shared<CountingAffiliateRepository>(store);
    std::shared_ptr<SignalSubject> refresh = std::make_shared<SignalSubject>();
    std::shared_ptr<FakeShortenerService> first;
    std::shared_ptr<FakeShortenerService> second;
    // The "one" here equals the id given to the first service in SetUp, and "two" below that of
    // the second. This is what ties a link to its owner; the tests for ownerless links use "gone",
    // which matches neither.
    Domain firstDomain{"one-one.test", "one.test", DomainFeatures(15), "one", std::nullopt, std::nullopt};
    Domain secondDomain{"two-two.test", "two.test", DomainFeatures(15), "two", std::nullopt, std::nullopt};
    std::shared_ptr<test::ListServiceRepository> serviceRepo;
    // Declared last, so it is destroyed before the clock, signal and services even if TearDown had
    // not reset it.
    std::unique_ptr<LinkRepositoryImplementation> repo;
};

TEST_F(LinkRepositoryTest, ConstructionShowsTheServicesAndReloadsThem) {
    // Only the first service is filled, yet both must be asked to reload: the reload counts below
    // do not depend on what a service shows.
    seed(*first, {linkOn(firstDomain, "a")}, {Tag(std::nullopt, "work")});
    make({first, second});
    EXPECT_EQ(repo->list().linkCount(), 1);
    EXPECT_EQ(repo->tags(), QList<Tag>({Tag(std::nullopt, "work")}));
    EXPECT_EQ(first->callCount(Op::reloadTags), 1);
    EXPECT_EQ(first->callCount(Op::reloadHistory), 1);
    EXPECT_EQ(second->callCount(Op::reloadHistory), 1);
}

TEST_F(LinkRepositoryTest, ServicePublicationsRebuildOnTheNextLoopTurn) {
    // Reloads that publish nothing, so only the test's publications count.
    first->setOffered(Op::reloadHistory, false);
    first->setOffered(Op::reloadTags, false);
    make({first});
    int listChanges = 0;
    int tagChanges = 0;
    // Connected after make(), so changes from construction are not counted. The loop turn that
    // follows flushes whatever was still queued.
    QObject::connect(repo.get(), &LinkRepository::listChanged, [&] { ++listChanges; });
    QObject::connect(repo.get(), &LinkRepository::tagsChanged, [&] { ++tagChanges; });
    QCoreApplication::processEvents();
    EXPECT_EQ(listChanges, 0) << "the value current at subscription does not rebuild";

    first->publishHistory({linkOn(firstDomain, "a")});
    first->publishTags({Tag(std::nullopt, "new")});
    // Published but not yet shown: the rebuild waits for the loop. After one turn the link and the
    // tag are both there, with one signal for each kind.
    EXPECT_EQ(repo->list().linkCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(repo->list().linkCount(), 1);
    EXPECT_EQ(repo->tags(), QList<Tag>({Tag(std::nullopt, "new")}));
    EXPECT_EQ(listChanges, 1);
    EXPECT_EQ(tagChanges, 1);
}

TEST_F(LinkRepositoryTest, ANewServiceListIsFollowedAndReloaded) {
    make({first});
    auto third = std::make_shared<FakeShortenerService>("three", "Three");
    serviceRepo->setServices({third});
    // No loop turn comes before this check, so the reload has to start within setServices() itself
    // rather than with the queued rebuild.
    EXPECT_EQ(third->callCount(Op::reloadHistory), 1);

    first->publishHistory({linkOn(firstDomain, "old")});
    QCoreApplication::processEvents();
    EXPECT_EQ(repo->list().linkCount(), 0) << "a service no longer listed is not followed";
    third->publishHistory({linkOn(third->makeDomain("three.test"), "new")});
    QCoreApplication::processEvents();
    EXPECT_EQ(repo->list().linkCount(), 1);
}

TEST_F(LinkRepositoryTest, RefreshSignalsIgnoreTheFirstThenRefreshAtOnceAndAtMostOncePerThirtySeconds) {
    make({first});
    // Construction has already reloaded once, so the refreshes are counted from here.
    const int initial = first->callCount(Op::reloadHistory);
    const auto refreshes = [&] { return first->callCount(Op::reloadHistory) - initial; };

    refresh->send();  // the first one
    clock.advance(60s);
    EXPECT_EQ(refreshes(), 0);

    // The next one refreshes at once, not at the end of its window.
    refresh->send();
    // With the ignored signal at 0 s, this one comes at 60 s and opens a window until 90 s.
    // Nothing arrives in it, so its end brings no refresh.
    EXPECT_EQ(refreshes(), 1);
    EXPECT_EQ(first->callCount(Op::reloadTags) - initial, 1);
    clock.advance(30s);
    EXPECT_EQ(refreshes(), 1) << "nothing else came within the window";

    // A burst: the first at once, the rest as one refresh when its window
    // ends, and a signal in that next window once more at its end.
    clock.advance(10s);
    // Now at 100 s, past the earlier window, so it refreshes at once and opens one until 130 s.
    // The signals at 104 s and 119 s fall inside it and are merged into a single refresh at 130 s.
    refresh->send();
    EXPECT_EQ(refreshes(), 2);
    clock.advance(4s);
    refresh->send();
    clock.advance(15s);
    refresh->send();
    clock.advance(10s);
    EXPECT_EQ(refreshes(), 2);
    clock.advance(1s);  // 30 s after the burst's first
    EXPECT_EQ(refreshes(), 3);
    clock.advance(5s);
    // At 135 s, inside the window that the merged refresh opened at 130 s. It is held until 160 s:
    // still 3 refreshes at 159 s, 4 at 160 s.
    refresh->send();
    clock.advance(24s);
    EXPECT_EQ(refreshes(), 3) << "30 s apart at least";
    clock.advance(1s);
    EXPECT_EQ(refreshes(), 4);
    // Nothing is pending after 160 s, so however long the clock runs no further refresh appears.
    // The throttle does not repeat by itself.
    clock.advance(120s);
    EXPECT_EQ(refreshes(), 4);

    // After a quiet window the next signal goes out at once again.
    refresh->send();
    EXPECT_EQ(refreshes(), 5);
}

TEST_F(LinkRepositoryTest, RefreshSignalsStopWithTheRepository) {
    make({first});
    const int initial = first->callCount(Op::reloadHistory);
    // Uses up the ignored first signal, so that the next two are the ones that count.
    refresh->send();
    refresh->send();  // refreshes at once
    refresh->send();  // due at the window's end
    EXPECT_EQ(first->callCount(Op::reloadHistory), initial + 1);
    // One refresh is still due at this point. Neither the pending timer nor a new signal may reach
    // the service once the repository is gone, although the signal and the clock live on.
    repo.reset();
    clock.advance(60s);
    refresh->send();
    clock.advance(60s);
    EXPECT_EQ(first->callCount(Op::reloadHistory), initial + 1);
}

TEST_F(LinkRepositoryTest, ReloadNeverFailsAndLogsOnlyHistoryFailures) {
    make({first, second});
    // Clears what construction may have logged, so the single error expected below can only come
    // from this reload.
    log->errors = 0;
    first->failNext(Op::reloadTags, std::make_exception_ptr(std::runtime_error("tags down")));
    first->failNext(Op::reloadHistory, std::make_exception_ptr(std::runtime_error("history down")));
    second->failNext(Op::reloadTags, std::make_exception_ptr(std::runtime_error("tags down")));
    EXPECT_NO_THROW(test::syncWait(repo->reloadHistory()));
    // Three reloads fail, two for tags and one for history, and just the history one is logged as
    // an error.
    EXPECT_EQ(log->errors, 1);
    // One call from construction and one from the explicit reload make 2.
    EXPECT_EQ(second->callCount(Op::reloadHistory), 2) << "a failing tag reload does not stop the history reload";
}

TEST_F(LinkRepositoryTest, SearchToleratesFailuresOnlyWithSeveralServices) {
    const ShortLink older = linkOn(firstDomain, "older", "2024-01-01T00:00:00Z");
    const ShortLink newer = linkOn(secondDomain, "newer", "2024-02-01T00:00:00Z");
    seed(*first, {older});
    seed(*second, {newer});

    make({first, second});
    auto found = test::syncWait(repo->searchLink("", {}));
    ASSERT_EQ(found.size(), 2);
    // The first service is listed first but holds the older link, so this order shows that results
    // are merged by date, newest first, and not by service.
    EXPECT_EQ(found[0].id(), "newer");

    // The failure applies to one call. With two services the other's result is returned alone,
    // without an error.
    second->failNext(Op::searchLink, std::make_exception_ptr(std::runtime_error("down")));
    found = test::syncWait(repo->searchLink("", {}));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].id(), "older");

    // With a single service there is no other result to fall back on, so its error reaches the
    // caller instead of an empty list that would look like "nothing found".
    make({second});
    second->failNext(Op::searchLink, std::make_exception_ptr(std::runtime_error("down")));
    EXPECT_THROW(test::syncWait(repo->searchLink("", {})), std::runtime_error);

    // No services at all is not a failure: the search ends with an empty result.
    make({});
    EXPECT_TRUE(test::syncWait(repo->searchLink("x", {})).isEmpty());
}

// A search finds what the rows show: an internationalised host in its own
// script, whether the link holds that or its ACE form, and the ACE form as
// before.
TEST_F(LinkRepositoryTest, SearchFindsInternationalisedAddressesAsShown) {
    // The ids are plain words that contain none of the queries below, so a match has to come from
    // the destination.
    const auto linkTo = [&](const QString &id, const QString &destination) {
        return FakeShortenerService::makeLink(id, firstDomain, id, destination,
                                              QDateTime::fromString("2024-03-01T09:00:00Z", Qt::ISODate));
    };
    // The last address has its path and query percent-encoded: %C3%9F is ß and %C3%BC is ü in
    // UTF-8. The queries "straße" and "grün" therefore match only if the address is decoded first.
    seed(*first, {linkTo("unicode", "https://münchen.de/"), linkTo("ace", "https://xn--mnchen-3ya.de/"),
                  linkTo("books", "https://xn--bcher-kva.example/stra%C3%9Fe?q=gr%C3%BCn")});
    make({first});
    // The last case marks the limit: "muenchen" is a transliteration, neither the shown host nor
    // its ACE form, and finds nothing.
    const struct {
        const char *query;
        QStringList ids;
    } cases[] = {
        {"münchen", {"unicode", "ace"}},
        {"xn--mnchen-3ya", {"unicode", "ace"}},
        {"bücher.example/straße", {"books"}},
        {"grün", {"books"}},
        {"xn--bcher", {"books"}},
        {"muenchen", {}},
    };
    for (const auto &c : cases) {
        QStringList ids;
        for (const ShortLink &link : test::syncWait(repo->searchLink(QString::fromUtf8(c.query), {}))) ids << link.id();
        // The links share one date, so their order in the result is not what is tested; both sides
        // are sorted before comparing.
        ids.sort();
        QStringList expected = c.ids;
        expected.sort();
        EXPECT_EQ(ids, expected) << c.query;
    }
}

TEST_F(LinkRepositoryTest, SearchSkipsServicesWithoutAnyFilterTag) {
    const Tag work("1", "work");
    seed(*first, {}, {work});
    seed(*second, {}, {Tag("2", "home")});
    make({first, second});

    // A service is searched if the filter is empty or shares at least one tag with it. Matching
    // one is enough: with {home, work} each service holds just one of the two and both are
    // searched.
    struct Case {
        QList<Tag> filter;
        bool firstSearched;
        bool secondSearched;
    };
    const Case cases[] = {
        {{}, true, true},
        {{work}, true, false},
        {{Tag("2", "home"), work}, true, true},
        {{Tag("1", "other name")}, false, false},  // same id, another name
    };
    for (const Case &c : cases) {
        // Call counts run on across the cases, so the difference is checked, while the log is
        // cleared to count this case's skip messages alone.
        const int firstBefore = first->callCount(Op::searchLink);
        const int secondBefore = second->callCount(Op::searchLink);
        log->messages.clear();
        test::syncWait(repo->searchLink("q", c.filter));
        EXPECT_EQ(first->callCount(Op::searchLink) - firstBefore, c.firstSearched ? 1 : 0);
        EXPECT_EQ(second->callCount(Op::searchLink) - secondBefore, c.secondSearched ? 1 : 0);
        EXPECT_EQ(log->count("Skipping One due to unrelated tags"), c.firstSearched ? 0 : 1);
        EXPECT_EQ(log->count("Skipping Two due to unrelated tags"), c.secondSearched ? 0 : 1);
    }
}

TEST_F(LinkRepositoryTest, CreateRewritesTheDestinationThroughAnActiveAffiliateAccount) {
    // An active account for one merchant. The eBay case below has no account and must pass through
    // unchanged.
    const AffiliateAccount account(AffiliateMerchant::amazonUS, true, std::nullopt, "tessa-20", std::nullopt);
    const QString amazon = "https://www.amazon.com/dp/B000000001";
    affiliates->addAccount(account);
    make({first});

    struct Case {
        QString destination;
        QString sent;
    };
    const Case cases[] = {
        {amazon, account.affiliateURL(amazon)},
        {"https://www.ebay.de/itm/1", "https://www.ebay.de/itm/1"},  // merchant without account
        // Not addresses: a bad escape, no scheme, no address at all.
        {"https://www.amazon.com/dp/%zz", "https://www.amazon.com/dp/%zz"},
        {"www.amazon.com/dp/B000000001", "www.amazon.com/dp/B000000001"},
        {"plain words", "plain words"},
    };
    // If the account's rewriting returned the address as it was, the first case would pass without
    // any rewriting having taken place.
    ASSERT_NE(cases[0].sent, amazon);
    for (const Case &c : cases) {
        const CreateLinkRequest request(c.destination, "slug", firstDomain, {});
        const ShortLink link = test::syncWait(repo->createLink(request));
        // The creation is the last recorded call because the request has no tags; an unknown tag
        // would make a tag reload follow it.
        EXPECT_EQ(first->calls().last().arguments.value(0), c.sent);
        EXPECT_EQ(first->calls().last().arguments.value(1), "slug");
        EXPECT_EQ(link.domain(), firstDomain);
    }
}

TEST_F(LinkRepositoryTest, CreateAndEditReloadTagsOnlyForAnUnknownTag) {
    const ShortLink edited = linkOn(firstDomain, "e");
    seed(*first, {edited}, {Tag(std::nullopt, "work")});
    make({first});
    // Taken after construction's own tag reload. "work" is already known, so neither the creation
    // nor the edit below may move it.
    const int before = first->callCount(Op::reloadTags);

    const CreateLinkRequest known("https://example.org/", "", firstDomain, {"work"});
    test::syncWait(repo->createLink(known));
    test::syncWait(repo->updateLink(edited, "https://example.org/", {"work"}));
    EXPECT_EQ(first->callCount(Op::reloadTags), before);

    // The link exists by the time the tags reload, so a failure there must not make the creation
    // look failed. One unknown tag beside a known one is enough to cause the reload.
    first->failNext(Op::reloadTags, std::make_exception_ptr(std::runtime_error("ignored")));
    const CreateLinkRequest unknown("https://example.org/", "", firstDomain, {"work", "new"});
    EXPECT_NO_THROW(test::syncWait(repo->createLink(unknown)));
    EXPECT_EQ(first->callCount(Op::reloadTags), before + 1);

    // An edit that brings a new tag: the tag filter learns it without a reload.
    first->remoteTags = {Tag(std::nullopt, "work"), Tag(std::nullopt, "linux")};
    test::syncWait(repo->updateLink(edited, "https://example.org/", {"work", "linux"}));
    EXPECT_EQ(first->callCount(Op::reloadTags), before + 2);
    // The reload publishes the new tags, but the repository's own list is rebuilt on a later loop
    // turn, so tags() is read after a few.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(repo->tags().contains(Tag(std::nullopt, "linux")));
}

// An edit opened on a link whose tags then changed elsewhere (another
// machine's file came meanwhile): the tags added there stay, and the edit's
// own additions and removals are made.
TEST_F(LinkRepositoryTest, AnEditKeepsTheTagsAddedToTheLinkWhileItWasOpen) {
    // Three states meet here: the editor opened {kept, dropped}, the service now holds {kept,
    // dropped, elsewhere}, and the edit asks for {kept, mine}. Against the opened link the edit
    // removes "dropped" and adds "mine"; applied to the current tags this gives kept, elsewhere,
    // mine.
    ShortLink opened = linkOn(firstDomain, "e");
    opened.setTags({Tag(std::nullopt, "kept"), Tag(std::nullopt, "dropped")});
    ShortLink meanwhile = opened;
    meanwhile.setTags({Tag(std::nullopt, "kept"), Tag(std::nullopt, "dropped"), Tag(std::nullopt, "elsewhere")});
    seed(*first, {meanwhile}, {});
    make({first});
    test::syncWait(repo->updateLink(opened, "https://example.org/", {"kept", "mine"}));
    // A local copy, so that both iterators below belong to the same list. The search runs from the
    // end because the unknown tag "mine" makes a tag reload follow the edit, so the edit is not
    // the last call.
    const auto calls = first->calls();
    const auto edit =
        std::find_if(calls.rbegin(), calls.rend(), [](const auto &c) { return c.operation == Op::updateLink; });
    ASSERT_NE(edit, calls.rend());
    EXPECT_EQ(edit->arguments.value(2), "kept,elsewhere,mine");
}

TEST_F(LinkRepositoryTest, OperationsGoToTheOwningServiceOrFailWithGenericError) {
    const ShortLink onSecond = linkOn(secondDomain, "x");
    seed(*second, {onSecond});
    make({first, second});

    const ShortLink changed = test::syncWait(repo->updateLink(onSecond, "https://example.org/new", {"t"}));
    EXPECT_EQ(changed.destinationURLText(), "https://example.org/new");
    // The new tag "t" makes the tags reload after the edit.
    const auto calls = second->calls();
    const auto edit =
        std::find_if(calls.rbegin(), calls.rend(), [](const auto &c) { return c.operation == Op::updateLink; });
    ASSERT_NE(edit, calls.rend());
    EXPECT_EQ(edit->arguments, QStringList({"x", "https://example.org/new", "t"}));
    test::syncWait(repo->deleteLink(onSecond));
    EXPECT_EQ(second->callCount(Op::deleteLink), 1);
    EXPECT_EQ(first->callCount(Op::updateLink) + first->callCount(Op::deleteLink), 0);

    // An error from the owning service reaches the caller as it is; GenericError is for links
    // whose domain belongs to no listed service.
    second->failNext(Op::updateLink, std::make_exception_ptr(std::runtime_error("refused")));
    EXPECT_THROW(test::syncWait(repo->updateLink(onSecond, "https://example.org/", {})), std::runtime_error);

    const Domain orphan("gone-d", "gone.test", DomainFeatures(15), "gone", std::nullopt, std::nullopt);
    const ShortLink orphanLink = linkOn(orphan, "o");
    affiliates->lookups = 0;
    // An address with a known merchant, so a lookup would be counted if creation made one before
    // finding the owner. Zero lookups show that the owner is checked first.
    const CreateLinkRequest request("https://www.amazon.com/dp/B000000001", "", orphan, {});
    EXPECT_THROW(test::syncWait(repo->createLink(request)), GenericError);
    EXPECT_THROW(test::syncWait(repo->updateLink(orphanLink, "https://example.org/", {})), GenericError);
    EXPECT_THROW(test::syncWait(repo->deleteLink(orphanLink)), GenericError);
    EXPECT_EQ(affiliates->lookups, 0);
    EXPECT_EQ(first->callCount(Op::createLink) + second->callCount(Op::createLink), 0);
}

TEST_F(LinkRepositoryTest, AnalyticsSupportOfALinkWithoutServiceIsUnavailable) {
    make({first});
    // A link with an owner gets that service's own support, here all content types; one without
    // still gets an answer, marked unavailable, rather than an exception.
    EXPECT_EQ(repo->analyticsSupport(linkOn(firstDomain, "a")).contentTypes(), allAnalyticsContentTypes());
    const Domain orphan("gone-d", "gone.test", DomainFeatures(15), "gone", std::nullopt, std::nullopt);
    const AnalyticsSupport support = repo->analyticsSupport(linkOn(orphan, "o"));
    EXPECT_EQ(support.recoverySuggestion(), AnalyticsRecoverySuggestion::unavailable);
}

// Loads with the cache and shared in-flight tasks.
class LinkAnalyticsTest : public LinkRepositoryTest {
protected:
    // The base part must run first, since it creates the services used here. Clearing the messages
    // after make() lets the tests count log lines from zero.
    void SetUp() override {
        LinkRepositoryTest::SetUp();
        first->analytics = analyticsWith(42);
        link = linkOn(firstDomain, "a");
        make({first});
        log->messages.clear();
    }
    int loads() const { return first->callCount(Op::loadAnalytics); }
    // The defaults make repeated load() calls the same request, which is what sharing and caching
    // depend on; a test passes other values to get a separate one.
    QCoro::Task<ShortLinkAnalytics> load(TimeframeSelection timeframe = TimeframeSelection::lastWeek,
                                         QList<AnalyticsContentType> types = {AnalyticsContentType::timeline}) {
        return repo->loadAnalytics(link, timeframe, types);
    }

    // A placeholder until SetUp assigns the real link.
    ShortLink link = ShortLink::stub();
};

TEST_F(LinkAnalyticsTest, ConcurrentIdenticalLoadsShareOneServiceCall) {
    // Holding the service's answer keeps the first load in flight while the second arrives.
    // Without it the first could finish, and the second would come from the cache instead of
    // joining.
    first->pause(Op::loadAnalytics);
    auto creator = load();
    auto joiner = load();
    EXPECT_EQ(loads(), 1);
    EXPECT_EQ(log->count("Waiting for existing analytics task"), 1);
    first->resume(Op::loadAnalytics);
    EXPECT_EQ(test::syncWait(std::move(creator)).clickCount(), 42);
    EXPECT_EQ(test::syncWait(std::move(joiner)).clickCount(), 42);
    EXPECT_EQ(first->calls().last().arguments.value(3), "day");
}

TEST_F(LinkAnalyticsTest, ResultsAreKeptForThirtySeconds) {
    test::syncWait(load());
    // From here a new service call would return 7, so a 42 below proves that the kept result was
    // used.
    first->analytics = analyticsWith(7);

    clock.advance(10s);
    EXPECT_EQ(test::syncWait(load()).clickCount(), 42);
    EXPECT_EQ(log->count("Loaded analytics from cache"), 1);
    clock.advance(20s);  // exactly at the expiration
    // The limit is inclusive: a result loaded at 0 s still serves at 30 s and is loaded again at
    // 30.001 s. The read at 10 s does not extend its life, or it would have lasted until 40 s.
    EXPECT_EQ(test::syncWait(load()).clickCount(), 42);
    EXPECT_EQ(loads(), 1);

    clock.advance(1ms);
    EXPECT_EQ(test::syncWait(load()).clickCount(), 7);
    EXPECT_EQ(loads(), 2);
}

TEST_F(LinkAnalyticsTest, ContentTypeOrderAndTimeframeMakeOtherRequests) {
    using T = AnalyticsContentType;
    // The timeframe and the content types in their given order are both part of what identifies a
    // request, so these three share nothing. Repeating the third is answered without a service
    // call.
    test::syncWait(load(TimeframeSelection::lastWeek, {T::timeline, T::countries}));
    test::syncWait(load(TimeframeSelection::lastWeek, {T::countries, T::timeline}));
    test::syncWait(load(TimeframeSelection::lastMonth, {T::timeline, T::countries}));
    EXPECT_EQ(loads(), 3);
    test::syncWait(load(TimeframeSelection::lastMonth, {T::timeline, T::countries}));
    EXPECT_EQ(loads(), 3);
}

TEST_F(LinkAnalyticsTest, AFailureReachesEveryWaiterAndIsNotKept) {
    first->pause(Op::loadAnalytics);
    // Armed for one call. Both tasks wait on that call, so both must fail with its message.
    first->failNext(Op::loadAnalytics, std::make_exception_ptr(std::runtime_error("analytics down")));
    auto creator = load();
    auto joiner = load();
    first->resume(Op::loadAnalytics);
    // Tasks can be moved but not copied, so the list holds pointers to them and each is moved out
    // when awaited.
    for (auto *task : {&creator, &joiner}) {
        try {
            test::syncWait(std::move(*task));
            ADD_FAILURE() << "the load succeeded";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "analytics down");
        }
    }
    EXPECT_EQ(test::syncWait(load()).clickCount(), 42);
    // The failed shared call and the fresh one. A kept failure would have left this at 1 and
    // thrown again above.
    EXPECT_EQ(loads(), 2);
}

TEST_F(LinkAnalyticsTest, TheCacheIsAskedBeforeTheOwningService) {
    test::syncWait(load());
    // No service owns the link any more. The kept result is still returned, while a timeframe that
    // was never loaded needs the owner and fails.
    serviceRepo->setServices({});
    EXPECT_EQ(test::syncWait(load()).clickCount(), 42);
    EXPECT_THROW(test::syncWait(load(TimeframeSelection::lastDay)), GenericError);
}

TEST_F(LinkAnalyticsTest, AnUnsupportedServiceFailsWithItsOwnError) {
    const ShortLink onSecond = linkOn(secondDomain, "b");
    // SetUp lists just the first service. Without the second here the link would have no owner,
    // and the load would fail for that reason instead of for missing analytics support.
    serviceRepo->setServices({first, second});
    EXPECT_THROW(test::syncWait(repo->loadAnalytics(onSecond, TimeframeSelection::allTime, {})),
                 AnalyticsUnsupportedError);
}

}  // namespace
}  // namespace tessa
