// Merging and day grouping of large histories, and a search across services.

#include "TessalineKit/account/affiliate_repository.h"
#include "TessalineKit/async/signal_subject.h"
#include "TessalineKit/model/url_helpers.h"
#include "TessalineKit/services/link_list_building.h"
#include "TessalineKit/services/link_repository_implementation.h"
#include "TessalineKit/services/service_repository.h"
#include "TessalineKit/services/shortener_service.h"
#include "platform/cloud/memory_cloud_store.h"

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStringMatcher>

#include <cstdlib>
#include <cstring>

#include <optional>
#include <random>
#include <malloc.h>

#include <time.h>

namespace {

using namespace tessa;

constexpr int serviceCount = 5;

// A service whose history is in memory and whose search filters it.
class MemoryService : public ShortenerService {
public:
    explicit MemoryService(QString id) : id_(std::move(id)) {}

    QString id() const override { return id_; }
    QString name() const override { return id_; }
    AnalyticsSupport analyticsSupport() const override {
        return AnalyticsSupport::unsupported(AnalyticsRecoverySuggestion::unavailable);
    }
    void publish(QList<ShortLink> history) { setHistory(std::move(history)); }
    // The search of a service that keeps its whole history here, as the
    // storage and custom services search.
    QList<ShortLink> localSearch(const QString &query) const { return matchingHistory(query, {}); }

    QCoro::Task<> refreshDomains() override { co_return; }
    QCoro::Task<> reloadHistory() override { co_return; }
    QCoro::Task<> reloadTags() override { co_return; }
    QCoro::Task<QList<ShortLink>> searchLink(QString query, QList<Tag>) override {
        const QStringMatcher matcher(query);
        QList<ShortLink> found;
        for (const ShortLink &link : history())
            if (matcher.indexIn(link.destinationURLText()) >= 0 || matcher.indexIn(link.shortURLText()) >= 0)
                found.append(link);
        co_return found;
    }
    QCoro::Task<ShortLink> createLink(CreateLinkRequest) override { return failWithGenericError<ShortLink>(); }
    QCoro::Task<ShortLink> updateLink(QString, QString, QStringList) override {
        return failWithGenericError<ShortLink>();
    }
    QCoro::Task<ShortLinkAnalytics> loadAnalytics(ShortLink, DateInterval, TimeUnit,
                                                  QList<AnalyticsContentType>) override {
        return failAnalyticsUnsupported();
    }
    QCoro::Task<> deleteLink(QString) override { co_return; }

private:
    QString id_;
};

class MemoryServiceRepository : public ServiceRepository {
public:
    explicit MemoryServiceRepository(QList<ShortenerServicePtr> services) { services_.set(std::move(services)); }
    QList<ShortenerServicePtr> services() const override { return services_.value(); }
    Publisher<QList<ShortenerServicePtr>> &servicesPublisher() override { return services_; }
    std::shared_ptr<CustomDomainService> customDomainsService() const override { return nullptr; }
    void importStorageService(ShortenerServicePtr) override {}
    void removeStorageService(ShortenerServicePtr) override {}

private:
    Published<QList<ShortenerServicePtr>> services_;
};

// `total` links over five services, dated at random over two years, each
// service's history newest first as services report it.
QList<ShortenerServicePtr> makeServices(int total) {
    std::mt19937_64 random(42);
    const qint64 start = QDateTime(QDate(2023, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    std::uniform_int_distribution<qint64> offset(0, qint64(2) * 365 * 24 * 3600 * 1000);
    QList<ShortenerServicePtr> services;
    int next = 0;
    for (int s = 0; s < serviceCount; ++s) {
        auto service = std::make_shared<MemoryService>(QStringLiteral("service-%1").arg(s));
        const Domain domain(service->id() + QStringLiteral("-d"), QStringLiteral("s%1.test").arg(s), DomainFeatures(15),
                            service->id(), std::nullopt, std::nullopt);
        std::vector<qint64> dates;
        const int count = total / serviceCount;
        for (int i = 0; i < count; ++i) dates.push_back(start + offset(random));
        std::sort(dates.rbegin(), dates.rend());
        QList<ShortLink> history;
        history.reserve(count);
        for (qint64 date : dates) {
            const QString slug = QStringLiteral("l%1").arg(next);
            history.append(ShortLink(QString::number(next),
                                     QUrl(QStringLiteral("https://%1/%2").arg(domain.name(), slug)),
                                     QUrl(QStringLiteral("https://example.org/article/%1").arg(next)), domain, slug,
                                     QDateTime::fromMSecsSinceEpoch(date, Qt::UTC), {}, std::nullopt, std::nullopt));
            ++next;
        }
        service->publish(std::move(history));
        services.append(service);
    }
    return services;
}

void BM_MakeList(benchmark::State &state) {
    const auto services = makeServices(int(state.range(0)));
    for (auto _ : state) {
        ShortLinkList list = makeList(services);
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MakeList)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A new link at the front of one history, the list built again: what the
// repository does with each new link, from scratch (makeList) and by the
// builder, which regroups only the new link's day.
void newLinkEachTime(benchmark::State &state, bool incremental) {
    const auto services = makeServices(int(state.range(0)));
    auto *first = static_cast<MemoryService *>(services.first().get());
    const ShortLink newest = first->history().first();
    LinkListBuilder builder;
    builder.build(services);
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<ShortLink> history = first->history();
        ShortLink link = newest;
        link.setSlug(QStringLiteral("new%1").arg(next++));
        history.prepend(link);
        first->publish(std::move(history));
        state.ResumeTiming();
        ShortLinkList list = incremental ? builder.build(services) : makeList(services);
        benchmark::DoNotOptimize(list);
    }
}
void BM_NewLinkMakeList(benchmark::State &state) { newLinkEachTime(state, false); }
void BM_NewLinkBuilder(benchmark::State &state) { newLinkEachTime(state, true); }
BENCHMARK(BM_NewLinkMakeList)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewLinkBuilder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A new link put in front of a history that others hold too, as a service
// stores it: every link is copied (each one's count of holders touched).
void BM_PrependToSharedHistory(benchmark::State &state) {
    const auto services = makeServices(int(state.range(0)));
    QList<ShortLink> all;
    for (const auto &service : services) all.append(service->history());
    const ShortLink link = all.first();
    for (auto _ : state) {
        QList<ShortLink> history = all;
        history.prepend(link);
        benchmark::DoNotOptimize(history);
    }
}
BENCHMARK(BM_PrependToSharedHistory)->Arg(100000)->Unit(benchmark::kMillisecond);

// Copying every link into one list and changing each copy: a link's fields
// are shared between copies until one changes, so this measures the deep copy
// (allocation and first touch of every link's own fields) that plain copies,
// as makeList makes them, no longer pay.
void BM_CopyAllLinks(benchmark::State &state) {
    const auto services = makeServices(int(state.range(0)));
    for (auto _ : state) {
        QList<ShortLink> all;
        all.reserve(qsizetype(state.range(0)));
        for (const auto &service : services) all.append(service->history());
        for (qsizetype i = 0; i < all.size(); ++i) all[i].setSlug(all[i].slug());  // detach: a real copy
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyAllLinks)->Arg(100000)->Unit(benchmark::kMillisecond);

QCoro::Task<> collect(QCoro::Task<QList<ShortLink>> task, std::optional<QList<ShortLink>> &out) {
    out.emplace(co_await task);
}

// The repository's search for `query` over links from all services.
void searchWith(benchmark::State &state, const QString &query) {
    platform::MemoryCloudStore store;
    auto repo = std::make_shared<LinkRepositoryImplementation>(
        std::make_shared<MemoryServiceRepository>(makeServices(int(state.range(0)))),
        std::make_shared<AffiliateRepositoryImplementation>(store), std::make_shared<SignalSubject>());
    std::size_t found = 0;
    for (auto _ : state) {
        std::optional<QList<ShortLink>> result;
        // The in-memory services answer at once, so the search completes
        // without an event loop.
        auto runner = collect(repo->searchLink(query, {}), result);
        if (!result) {
            state.SkipWithError("the search did not complete synchronously");
            break;
        }
        found = std::size_t(result->size());
    }
    state.counters["results"] = double(found);
}

void BM_SearchLink(benchmark::State &state) { searchWith(state, QStringLiteral("article/42")); }
// The services' own matching alone, called one after the other: what the
// repository's search costs beyond it is its own share.
void BM_ServiceSearchesOnly(benchmark::State &state) {
    const auto services = makeServices(int(state.range(0)));
    for (auto _ : state) {
        std::size_t found = 0;
        for (const auto &service : services) {
            std::optional<QList<ShortLink>> result;
            auto runner = collect(service->searchLink(QStringLiteral("article/42"), {}), result);
            found += result ? std::size_t(result->size()) : 0;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ServiceSearchesOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SearchLink)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A query every link matches: the joining and ordering of many results.
void BM_SearchLinkMatchingAll(benchmark::State &state) { searchWith(state, QStringLiteral("example.org")); }
BENCHMARK(BM_SearchLinkMatchingAll)->Arg(100000)->Unit(benchmark::kMillisecond);

// A service's own search of its kept history, for a query every stored text
// holds and for one that none holds (which also looks at each address as
// its row shows it): a keystroke that finds nothing costs no more than one
// that finds everything. The first search is made before timing.
void localSearchWith(benchmark::State &state, const QString &query) {
    const auto services = makeServices(int(state.range(0)) * serviceCount);
    const auto &service = static_cast<const MemoryService &>(*services.first());
    benchmark::DoNotOptimize(service.localSearch(query));
    std::size_t found = 0;
    for (auto _ : state) {
        const QList<ShortLink> result = service.localSearch(query);
        found = std::size_t(result.size());
        benchmark::DoNotOptimize(result);
    }
    state.counters["results"] = double(found);
}
void BM_LocalSearchHit(benchmark::State &state) { localSearchWith(state, QStringLiteral("example.org")); }
void BM_LocalSearchMiss(benchmark::State &state) { localSearchWith(state, QStringLiteral("no-such-text")); }
BENCHMARK(BM_LocalSearchHit)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalSearchMiss)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same miss when each query parsed both addresses of every link again
// to match their shown forms: the cost the kept forms save.
void BM_LocalSearchMissParsingEachQuery(benchmark::State &state) {
    const auto services = makeServices(int(state.range(0)) * serviceCount);
    const QList<ShortLink> history = services.first()->history();
    const QString query = QStringLiteral("no-such-text");
    for (auto _ : state) {
        QList<ShortLink> found;
        for (const ShortLink &link : history) {
            bool matches = link.destinationURLText().contains(query) || link.shortURLText().contains(query);
            for (const QUrl &url : {link.destinationURL(), link.shortURL()})
                matches = matches || formatDestinationURL(url).contains(query) ||
                          url.host(QUrl::EncodeUnicode).contains(query);
            if (matches) found.append(link);
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_LocalSearchMissParsingEachQuery)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    tessa::bench::useZoneWithClockChanges();
    // --keep-heap: keep freed memory in the process, as a long-running app's
    // heap does, so that first-touch page faults of each iteration's fresh
    // 40 MB do not dominate.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep-heap") != 0) continue;
        mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        break;
    }
    QCoreApplication app(argc, argv);
    return tessa::bench::runBenchmarks(argc, argv);
}
