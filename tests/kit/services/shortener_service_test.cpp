/*
 * Exercises ShortenerService through two subclasses: one that offers no operation, and
 * FakeShortenerService, which records its calls and can be told to refuse, fail or pause one. The
 * tests run an operation to its end with syncWait, then look at the lists, publishers and change
 * signals of the service. The fixture tests put a cached history into a memory suite and seed a
 * service from it. A small list is decoded at once and a large one on a worker thread, so they
 * call letWorkersFinish before looking at the final state.
 */
#include "kit/services/fake_shortener_service.h"
#include "support/exceptions.h"
#include "support/sync_wait.h"

#include "TessalineKit/model/localization.h"
#include "TessalineKit/services/shortener_service.h"
#include "platform/defaults/memory_defaults_suite.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tessa;
using tessa::test::FakeShortenerService;
using tessa::test::failureOf;
using tessa::test::syncWait;
using Op = FakeShortenerService::Operation;

namespace {

// A service that offers nothing, answering every operation with the
// protocol's answers for operations a service does not offer.
class NothingOfferedService : public ShortenerService {
public:
    explicit NothingOfferedService(AnalyticsSupport support) : support_(std::move(support)) {}

    QString id() const override { return QStringLiteral("nothing"); }
    QString name() const override { return QStringLiteral("Nothing & Co"); }
    AnalyticsSupport analyticsSupport() const override { return support_; }

    QCoro::Task<> refreshDomains() override { return completeWithoutEffect(); }
    QCoro::Task<> reloadHistory() override { return completeWithoutEffect(); }
    QCoro::Task<> reloadTags() override { return completeWithoutEffect(); }
    // Operations that return a value cannot complete without effect, as they would have nothing to
    // return, so this one and the create and update below fail with GenericError.
    QCoro::Task<QList<ShortLink>> searchLink(QString, QList<Tag>) override {
        return fail<QList<ShortLink>>(std::make_exception_ptr(GenericError()));
    }
    QCoro::Task<ShortLink> createLink(CreateLinkRequest) override { return failWithGenericError<ShortLink>(); }
    QCoro::Task<ShortLink> updateLink(QString, QString, QStringList) override {
        return failWithGenericError<ShortLink>();
    }
    QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink, DateInterval, TimeUnit,
                                                  QList<AnalyticsContentType>) override {
        // Takes no argument for the service: the error gets its name from name(), which the
        // analytics test checks.
        return failAnalyticsUnsupported();
    }
    QCoro::Task<> deleteLink(QString) override { return completeWithoutEffect(); }

    using ShortenerService::seedHistory;
    using ShortenerService::setHistory;
    using ShortenerService::settledHistory;

private:
    AnalyticsSupport support_;
};

// Two fixed instants one day apart. The later one dates the newer link and is the reference point
// for analytics intervals.
const QDateTime day1(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc());
const QDateTime day2(QDate(2024, 5, 2), QTime(10, 0), QTimeZone::utc());

// A cached history under "seed.history" in a memory suite of its own.
class SeededHistoryTest : public ::testing::Test {
protected:
    void SetUp() override { setSharedDefaults(&suite); }
    void TearDown() override {
        // A decode still running must not outlive what it reports to.
        QThreadPool::globalInstance()->waitForDone();
        // Waiting for the pool only ends the worker's part. What it queued for this thread is
        // delivered here, while the suite is still installed.
        QCoreApplication::processEvents();
        setSharedDefaults(nullptr);
    }

    static QList<ShortLink> links(int count) {
        // The fake is a temporary used only to make the domain, which is kept by value and shared
        // by the links.
        const Domain domain = FakeShortenerService("svc", "Service").makeDomain("short.test");
        QList<ShortLink> list;
        // The index makes each link distinct and repeatable: i = 2 gives id "2", slug "s2" and an
        // address ending in /articles/2. A shorter list is therefore the beginning of a longer
        // one.
        for (int i = 0; i < count; ++i)
            list << FakeShortenerService::makeLink(QString::number(i), domain, QStringLiteral("s%1").arg(i),
                                                   QStringLiteral("https://example.com/articles/%1").arg(i), day1);
        return list;
    }
    // Enough links to be decoded on a worker thread.
    static QList<ShortLink> largeList() { return links(400); }

    // Lets a decode on a worker thread finish and report.
    static void letWorkersFinish() {
        // The order matters: the worker has to be done before the events are processed, or its
        // report might not be queued yet. Several passes leave room for an event whose handling
        // queues another.
        QThreadPool::globalInstance()->waitForDone();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    platform::MemoryDefaultsSuite suite;
    // Built with the fixture, so before SetUp installs the suite. The tests rely on it reaching
    // the suite when it is read or written, not when it is constructed.
    UserDefaultStorage<QList<ShortLink>> cache{QStringLiteral("seed.history")};
};


}  // namespace

TEST(ShortenerServiceTest, OperationsNotOfferedCompleteWithoutEffectOrFail) {
    NothingOfferedService service(AnalyticsSupport::unsupported(AnalyticsRecoverySuggestion::unavailable));
    const Domain domain(QStringLiteral("d"), QStringLiteral("short.test"), DomainFeatures(0), service.id(),
                        std::nullopt, std::nullopt);
    const ShortLink link = FakeShortenerService::makeLink("L1", domain, "a", "https://example.com/", day1);
    service.setHistory({link});
    // Created after setHistory, so the count covers only the operations below and not the
    // assignment that prepared the history.
    QSignalSpy historySignals(&service, &ShortenerService::historyChanged);

    syncWait(service.refreshDomains());
    syncWait(service.reloadHistory());
    syncWait(service.reloadTags());
    // L1 is in the history, so a deletion that did take effect would be seen in the check that
    // follows.
    syncWait(service.deleteLink(QStringLiteral("L1")));
    EXPECT_EQ(service.history(), QList<ShortLink>({link})) << "deleting without deletion leaves the history";
    EXPECT_EQ(historySignals.count(), 0);

    // syncWait rethrows what the task failed with, so the exception type can be checked at the
    // call.
    EXPECT_THROW(syncWait(service.createLink(CreateLinkRequest("https://example.com", "", domain, {}))), GenericError);
    EXPECT_THROW(syncWait(service.updateLink("L1", "https://example.com", {})), GenericError);
}

TEST(ShortenerServiceTest, UnsupportedAnalyticsFailNamingTheService) {
    const ScopedStringTable table({{"analytics-unsupported-error.default", "%1 has no analytics"}});
    // The table holds a single text, and all three reasons have to arrive at it.
    for (auto reason : {AnalyticsRecoverySuggestion::unavailable, AnalyticsRecoverySuggestion::legacySignUpRequired,
                        AnalyticsRecoverySuggestion::legacyUnsupported}) {
        NothingOfferedService service(AnalyticsSupport::unsupported(reason));
        const Domain domain("d", "short.test", DomainFeatures(0), service.id(), std::nullopt, std::nullopt);
        // The error is kept as an exception pointer because the test needs the caught object, its
        // service name and its description, and not just its type.
        const auto error = failureOf(
            service.loadAnalytics(FakeShortenerService::makeLink("L1", domain, "a", "https://example.com/", day1),
                                  TimeframeSelection(TimeframeSelection::lastWeek).interval(day2), TimeUnit::day, {}));
        try {
            std::rethrow_exception(error);
        } catch (const AnalyticsUnsupportedError &e) {
            // The ampersand must come through as it stands, both in the name and in the text where
            // it replaces %1.
            EXPECT_EQ(e.service(), QStringLiteral("Nothing & Co"));
            EXPECT_EQ(e.localizedDescription(), QStringLiteral("Nothing & Co has no analytics"));
        } catch (...) {
            ADD_FAILURE() << "expected AnalyticsUnsupportedError";
        }
    }
}

TEST(ShortenerServiceTest, NewSubscriberGetsCurrentListsBeforeAnyReload) {
    FakeShortenerService service("svc", "Service");
    const Domain domain = service.makeDomain("short.test");
    const ShortLink link = FakeShortenerService::makeLink("L1", domain, "a", "https://example.com/", day1);
    service.publishDomains({domain});
    service.publishHistory({link});
    service.publishTags({Tag(std::nullopt, "work")});

    QObject subscriber;
    QList<QList<ShortLink>> histories;
    QList<QList<Domain>> domains;
    QList<QList<Tag>> tags;
    service.historyPublisher().subscribe(&subscriber, [&](const QList<ShortLink> &v) { histories << v; });
    service.domainsPublisher().subscribe(&subscriber, [&](const QList<Domain> &v) { domains << v; });
    service.tagsPublisher().subscribe(&subscriber, [&](const QList<Tag> &v) { tags << v; });
    // No event loop ran since subscribing, so the current value is delivered within subscribe
    // itself. The braces read as one delivery of a list with one link.
    EXPECT_EQ(histories, QList<QList<ShortLink>>({{link}}));
    EXPECT_EQ(domains, QList<QList<Domain>>({{domain}}));
    EXPECT_EQ(tags, QList<QList<Tag>>({{Tag(std::nullopt, "work")}}));
    // No reload was made, so the lists delivered are the ones the service already held.
    EXPECT_EQ(service.callCount(Op::reloadHistory), 0);

    const ShortLink newer = FakeShortenerService::makeLink("L2", domain, "b", "https://example.org/", day2);
    service.remoteHistory = {newer, link};
    syncWait(service.reloadHistory());
    // A reload delivers the whole new list, not just the added link, and comes after the first
    // delivery.
    EXPECT_EQ(histories, QList<QList<ShortLink>>({{link}, {newer, link}}));
}

TEST(ShortenerServiceTest, PropertiesAndChangeSignalsFollowThePublishedLists) {
    FakeShortenerService service("svc", "Service");
    QSignalSpy domainsChanged(&service, &ShortenerService::domainsChanged);
    QSignalSpy historyChanged(&service, &ShortenerService::historyChanged);
    QSignalSpy tagsChanged(&service, &ShortenerService::tagsChanged);

    const Domain domain = service.makeDomain("short.test");
    service.publishDomains({domain});
    // The second assignment repeats the same empty list. Two signals are expected, so setting a
    // list must not be skipped when it equals the old one.
    service.publishTags({});
    service.publishTags({});
    EXPECT_EQ(domainsChanged.count(), 1);
    EXPECT_EQ(tagsChanged.count(), 2) << "every assignment notifies";
    EXPECT_EQ(historyChanged.count(), 0);

    // Read by name through the meta-object, which checks the declared property names. A name that
    // does not exist would give an invalid variant, which reads as an empty string.
    EXPECT_EQ(service.property("id").toString(), QStringLiteral("svc"));
    EXPECT_EQ(service.property("name").toString(), QStringLiteral("Service"));
    EXPECT_EQ(service.property("domains").value<QList<Domain>>(), QList<Domain>({domain}));
}

// A search finds each link by its stored texts and by what its row shows,
// the same on the first search and on later ones, and after an edit by the
// new address only; a query never matches across two of a link's forms.
TEST(ShortenerServiceTest, SearchFindsWhatEachLinkNowShows) {
    FakeShortenerService service("svc", "Service");
    const Domain domain = service.makeDomain("short.test");
    // The id doubles as the slug, so link "port" has the short address short.test/port, which one
    // of the queries looks for.
    const auto linkTo = [&](const QString &id, const QString &destination) {
        return FakeShortenerService::makeLink(id, domain, id, destination, day1);
    };
    // The three destinations differ in how the stored text relates to what a row shows: a host in
    // its xn-- form, a host in mixed case with a port and an encoded letter, and a path with
    // encoded bytes that is searched for just as it is stored.
    service.publishHistory({linkTo("ace", "https://xn--mnchen-3ya.de/Weg"),
                            linkTo("port", "https://Example.COM:8080/x?y=%C3%BC"),
                            linkTo("rtl", "https://is.gd/invoice%E2%80%AEfdp.exe")});
    const auto found = [&](const char *query) {
        QStringList ids;
        for (const ShortLink &link : syncWait(service.searchLink(QString::fromUtf8(query), {}))) ids << link.id();
        return ids;
    };
    // The first two queries find one link by its readable host and by its stored one. The third is
    // lower case with a plain ü, yet finds Example.COM with %C3%BC. The queries with a line break,
    // and Wegshort, would match if a link's forms were searched as one text joined by a line break
    // or by nothing. The empty query finds all three links in published order.
    const struct {
        const char *query;
        QStringList ids;
    } cases[] = {
        {"münchen.de/Weg", {"ace"}},
        {"xn--mnchen-3ya", {"ace"}},
        {"example.com:8080/x?y=ü", {"port"}},
        {"invoice%E2%80%AEfdp", {"rtl"}},
        {"short.test/port", {"port"}},
        {"de/Weg\nshort.test", {}},
        {"Weg\n", {}},
        {"Wegshort", {}},
        {"", {"ace", "port", "rtl"}},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto &c : cases) EXPECT_EQ(found(c.query), c.ids) << c.query << " in round " << round;

    // By now two rounds of searches have gone over the old address, so search text kept from them
    // and not renewed would still find münchen. The id stays "ace" through the update.
    syncWait(service.updateLink("ace", "https://xn--bcher-kva.example/", {}));
    EXPECT_EQ(found("münchen"), QStringList());
    EXPECT_EQ(found("bücher.example/"), QStringList({"ace"}));
    EXPECT_EQ(found("xn--bcher-kva"), QStringList({"ace"}));
}

TEST(ShortenerServiceTest, FakeServiceOfferedAndNotOfferedOperations) {
    FakeShortenerService service("svc", "Service", AnalyticsSupport::timelineSelection(allAnalyticsContentTypes()));
    const Domain domain = service.makeDomain("short.test");
    EXPECT_EQ(domain.serviceID(), service.id());

    const ShortLink created =
        syncWait(service.createLink(CreateLinkRequest("https://example.com/x", "slug", domain, {"work"})));
    EXPECT_EQ(created.id().size(), 36);
    // Comparing the id with its own upper-case form rejects lower-case letters without fixing the
    // rest of a generated id.
    EXPECT_EQ(created.id(), created.id().toUpper());
    EXPECT_EQ(service.history(), QList<ShortLink>({created}));
    EXPECT_EQ(syncWait(service.searchLink("example.com", {Tag(std::nullopt, "work")})).size(), 1);
    EXPECT_TRUE(syncWait(service.searchLink("nothing", {})).isEmpty());

    const ShortLink updated = syncWait(service.updateLink(created.id(), "https://example.org/", {"home"}));
    EXPECT_EQ(updated.destinationURLText(), QStringLiteral("https://example.org/"));
    // An id that is not in the history fails the update, even though the operation is offered.
    EXPECT_THROW(syncWait(service.updateLink("missing", "https://example.org/", {})), GenericError);

    const auto analytics =
        syncWait(service.loadAnalytics(created, TimeframeSelection(TimeframeSelection::lastDay).interval(day2),
                                       TimeUnit::hour, {AnalyticsContentType::timeline}));
    EXPECT_EQ(analytics.timeline().unit(), TimeUnit::hour);
    // The fake logs the arguments of a call as strings, and the content types come last, so a
    // request for one type ends in that type's name.
    EXPECT_EQ(service.calls().last().arguments.last(), QStringLiteral("timeline"));

    // The same deletion runs twice with the same id: refused, it completes quietly and the link
    // stays; offered, it removes the link. The first half needs the size check, as no error tells
    // the two apart.
    service.setOffered(Op::deleteLink, false);
    syncWait(service.deleteLink(created.id()));
    EXPECT_EQ(service.history().size(), 1);
    service.setOffered(Op::deleteLink, true);
    syncWait(service.deleteLink(created.id()));
    EXPECT_TRUE(service.history().isEmpty());

    // Unlike the deletion, a refused creation has to throw, because its task must yield a link.
    service.setOffered(Op::createLink, false);
    EXPECT_THROW(syncWait(service.createLink(CreateLinkRequest("https://example.com", "", domain, {}))), GenericError);

    // The failure is armed before the call and used up by it. It is a std::runtime_error, to show
    // that the fake passes the given exception on with its type unchanged.
    service.failNext(Op::reloadHistory, std::make_exception_ptr(std::runtime_error("offline")));
    EXPECT_THROW(syncWait(service.reloadHistory()), std::runtime_error);
    EXPECT_NO_THROW(syncWait(service.reloadHistory())) << "a scripted failure happens once";
}

TEST(ShortenerServiceTest, FakeServicePausedOperationWaitsForResume) {
    FakeShortenerService service("svc", "Service");
    service.remoteTags = {Tag(std::nullopt, "a")};
    service.pause(Op::reloadTags);
    // The task is kept and not waited for: syncWait here would not return, since the resume comes
    // later in this same thread.
    auto task = service.reloadTags();
    QCoreApplication::processEvents();
    // The call is counted before the pause takes hold, so a test can tell that an operation has
    // begun while its result is still missing.
    EXPECT_EQ(service.callCount(Op::reloadTags), 1);
    EXPECT_TRUE(service.tags().isEmpty());
    service.resume(Op::reloadTags);
    // A task can be moved but not copied, so it is handed over to the wait.
    syncWait(std::move(task));
    EXPECT_EQ(service.tags().size(), 1);
}

TEST_F(SeededHistoryTest, HistoryBeforeAndAfterTheCachedListIsDecoded) {
    const QList<ShortLink> small = links(3);
    const QList<ShortLink> large = largeList();
    // atOnce is the history directly after seeding, before events are processed; later is the
    // history once the workers have reported.
    struct Case {
        const char *name;
        std::optional<QByteArray> stored;
        QList<ShortLink> atOnce;
        QList<ShortLink> later;
    };
    const QByteArray largeText = json::toBytes(large);
    // 64 * 1024 is 65536 bytes, so the 400 links need about 164 bytes each. The test stops here if
    // they are shorter, as the large cases below would then no longer cover the worker path.
    ASSERT_GT(largeText.size(), 64 * 1024) << "the large list must be decoded on a worker";
    // The small undecodable list is valid JSON with a number as id. The large one is the good text
    // without its last byte, so it stays long enough for the worker and fails there.
    const Case cases[] = {
        {"nothing cached", std::nullopt, {}, {}},
        {"a small list is there at once", json::toBytes(small), small, small},
        {"a large list comes after the start", largeText, {}, large},
        {"a small undecodable list reads empty", QByteArray("[{\"id\": 1}]"), {}, {}},
        {"a large undecodable list reads empty", largeText.chopped(1), {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one suite, so the case with nothing cached has to remove what may be
        // stored under the key.
        if (c.stored)
            suite.setData(cache.key(), *c.stored);
        else
            suite.remove(cache.key());
        NothingOfferedService service(AnalyticsSupport::unsupported(AnalyticsRecoverySuggestion::unavailable));
        service.seedHistory(cache);
        // Nothing has processed events since the seeding, so a large list cannot have been
        // reported yet.
        EXPECT_EQ(service.history(), c.atOnce);
        letWorkersFinish();
        EXPECT_EQ(service.history(), c.later);
        // Compared as optionals: an absent entry must stay absent, and undecodable bytes must stay
        // as they were.
        EXPECT_EQ(suite.data(cache.key()), c.stored) << "a seed writes nothing back";
    }
}

TEST_F(SeededHistoryTest, ChangeMadeBeforeTheLargeListIsInIsMadeOnTopOfIt) {
    const QList<ShortLink> large = largeList();
    cache.setValue(large);
    NothingOfferedService service(AnalyticsSupport::unsupported(AnalyticsRecoverySuggestion::unavailable));
    QObject subscriber;
    QList<qsizetype> published;
    service.historyPublisher().subscribe(&subscriber, [&](const QList<ShortLink> &v) { published << v.size(); });
    service.seedHistory(cache);

    // The change starts from settledHistory and not from history(), which may still be empty here;
    // removing the first link would then have nothing to remove, and the other 399 would be lost
    // on assignment.
    QList<ShortLink> changed = service.settledHistory();
    EXPECT_EQ(changed, large) << "waits for the decode";
    changed.removeFirst();
    service.setHistory(changed);
    letWorkersFinish();
    EXPECT_EQ(service.history(), changed);
    // The sizes trace the order: 0 on subscribing, 0 again while the list is still undecoded, 400
    // once settledHistory has it, 399 for the change. The worker's report handled in
    // letWorkersFinish must not add another 400.
    EXPECT_EQ(published, QList<qsizetype>({0, 0, large.size(), large.size() - 1})) << "the seed is published once";
}

TEST_F(SeededHistoryTest, ListAssignedBeforeTheLargeListIsInWins) {
    cache.setValue(largeList());
    NothingOfferedService service(AnalyticsSupport::unsupported(AnalyticsRecoverySuggestion::unavailable));
    service.seedHistory(cache);
    const QList<ShortLink> fetched = links(2);
    // Assigned without asking for the settled history first, so the decode may still be running.
    // Its 400 links, when they arrive, must not replace these two.
    service.setHistory(fetched);
    letWorkersFinish();
    EXPECT_EQ(service.history(), fetched);
    // Once a list has been assigned, settledHistory has to give that list and not go back to the
    // seed.
    EXPECT_EQ(service.settledHistory(), fetched);
}

TEST_F(SeededHistoryTest, ServiceGoneBeforeTheLargeListIsInIsNoHarm) {
    cache.setValue(largeList());
    {
        // The inner scope destroys the service right after seeding, so the decode can end when
        // there is no one to report to. The worker must not reach for the service then, which
        // letWorkersFinish below gives it the chance to do.
        NothingOfferedService service(AnalyticsSupport::unsupported(AnalyticsRecoverySuggestion::unavailable));
        service.seedHistory(cache);
    }
    letWorkersFinish();
    EXPECT_TRUE(cache.value().has_value());
}
