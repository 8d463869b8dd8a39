// A new link of a user-defined service against a stored history of 0 and
// 100,000 links, in the shared store's file as the app keeps it:
//   - LinkToClipboard: from the service's answer to the link handed back to
//     the caller that copies it (the store's write, which follows on a
//     worker thread, is waited for between iterations, off the clock);
//   - StoreWrite: a new link until the store's file holds it, CPU time of
//     the whole process (the write's worker included) and wall time;
//   - FirstLinkAfterStart: at 100,000 links, with 0, 100 or 1,000 changes
//     kept in the journal by a process killed before its store held them
//     (in the journal an older build kept beside the store, which every
//     build takes in): from opening the store as the app does (read in the
//     background) to the first new link handed back;
//   - MergeWithRemovals: a file from outside merged with what is shown,
//     each recording 10,000 or 100,000 removals of the history's links
//     (half of them the same on both sides, as after a claim of a large
//     old history): both records read, joined and written again, as every
//     merge of a file apart from ours does.
// The answer comes from an HTTP client that answers at once, so what is
// timed is the app's own work.

#include "TessalineKit/integrations/custom_service.h"
#include "TessalineKit/services/ubiquitous_shortener_service_cache.h"
#include "platform/cloud/file_cloud_store.h"
#include "platform/cloud/store_merge.h"
#include "platform/http/http_client.h"
#include "platform/storage/watched_json_file.h"

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace {

using namespace tessa;

const QString serviceID = QStringLiteral("custom-service-127.0.0.1");

// Answers every request with the next short link, without a network.
class AnsweringClient : public platform::HttpClient {
public:
    QCoro::Task<platform::HttpResponse> send(platform::HttpRequest request) override {
        platform::HttpResponse response;
        response.status = 200;
        response.url = request.url;
        response.body = "{\"shorturl\":\"https://s.example/n" + QByteArray::number(++made_) + "\"}";
        co_return response;
    }

private:
    int made_ = 0;
};

CustomServiceConfiguration configuration() {
    IntegrationHTTPRequest request;
    request.endpointURL = QUrl(QStringLiteral("http://127.0.0.1:9/shorten"));
    request.urlParameterKey = QStringLiteral("url");
    return CustomServiceConfiguration(serviceID, QStringLiteral("custom-service"), QStringLiteral("127.0.0.1"),
                                      request);
}

ShortLink storedLink(const QString &slug, const QDateTime &date) {
    const Domain domain(serviceID, QStringLiteral("127.0.0.1"), DomainFeatures::tags, serviceID, std::nullopt,
                        QStringLiteral("127.0.0.1"));
    return ShortLink(QStringLiteral("https://s.example/%1").arg(slug),
                     QUrl(QStringLiteral("https://s.example/%1").arg(slug)),
                     QUrl(QStringLiteral("https://example.org/article/%1").arg(slug)), domain, slug, date, {},
                     std::nullopt, std::nullopt);
}

// A store file holding `count` links of the service, newest first.
void seed(const QString &path, int count) {
    if (count == 0) return;
    platform::FileCloudStore store(path);
    UbiquitousShortenerServiceCache cache(serviceID, store);
    const Domain domain(serviceID, QStringLiteral("127.0.0.1"), DomainFeatures::tags, serviceID, std::nullopt,
                        QStringLiteral("127.0.0.1"));
    const qint64 newest = QDateTime::currentMSecsSinceEpoch();
    QList<ShortLink> history;
    history.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString slug = QStringLiteral("l%1").arg(i);
        history.append(ShortLink(
            QStringLiteral("https://s.example/%1").arg(slug), QUrl(QStringLiteral("https://s.example/%1").arg(slug)),
            QUrl(QStringLiteral("https://example.org/article/%1").arg(i)), domain, slug,
            QDateTime::fromMSecsSinceEpoch(newest - qint64(i) * 60000, Qt::UTC), {}, std::nullopt, std::nullopt));
    }
    cache.setHistory(std::move(history));
    store.synchronize();
}

QCoro::Task<> into(QCoro::Task<ShortLink> &task, std::optional<ShortLink> &result, QEventLoop &loop) {
    result.emplace(co_await task);
    loop.quit();
}

// The task's result, the event loop run until it is in.
ShortLink await(QCoro::Task<ShortLink> task) {
    QEventLoop loop;
    std::optional<ShortLink> result;
    auto runner = into(task, result, loop);
    if (!result) loop.exec();
    return *result;
}

struct Fixture {
    explicit Fixture(int links) {
        const QString path = dir.filePath(QStringLiteral("cloud-store.json"));
        seed(path, links);
        store = std::make_unique<platform::FileCloudStore>(path, nullptr, platform::FileCloudStore::Loading::now);
        service = std::make_unique<CustomService>(configuration(), *store, client);
        // The history is in before the first link: a large one is read on a
        // worker thread, and a link made meanwhile waits for it, which is
        // the start's cost, not the link's.
        const QDeadlineTimer reading(std::chrono::minutes(2));
        while (service->history().size() < links && !reading.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        store->synchronize();
        QCoreApplication::processEvents();
    }
    ShortLink make(int i) {
        return await(service->createLink(CreateLinkRequest(QStringLiteral("https://example.org/new/%1").arg(i),
                                                           QString(), service->domains().first(), {})));
    }

    QTemporaryDir dir;
    AnsweringClient client;
    std::unique_ptr<platform::FileCloudStore> store;
    std::unique_ptr<CustomService> service;
};

void BM_LinkToClipboard(benchmark::State &state) {
    Fixture fixture(int(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        const ShortLink link = fixture.make(++i);
        benchmark::DoNotOptimize(link);
        state.PauseTiming();
        fixture.store->synchronize();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LinkToClipboard)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StoreWrite(benchmark::State &state) {
    Fixture fixture(int(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        // The write starts with the link, on a worker thread.
        fixture.make(++i);
        fixture.store->synchronize();
        QCoreApplication::processEvents();
    }
}
void BM_FirstLinkAfterStart(benchmark::State &state) {
    QTemporaryDir dir;
    const QString seeded = dir.filePath(QStringLiteral("seeded.json"));
    seed(seeded, 100000);
    const QString path = dir.filePath(QStringLiteral("cloud-store.json"));
    QByteArray journal;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < state.range(0); ++i) {
        const QJsonObject change{
            {QStringLiteral("links"),
             QJsonArray{storedLink(QStringLiteral("kept%1").arg(i), QDateTime::currentDateTimeUtc()).toJson()}}};
        const QJsonObject entry{{QStringLiteral("kind"), QStringLiteral("service-history")},
                                {QStringLiteral("change"), change},
                                {QStringLiteral("at"), now}};
        journal +=
            QJsonDocument(QJsonObject{{serviceID + QStringLiteral("-history"), entry}}).toJson(QJsonDocument::Compact) +
            '\n';
    }
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        QFile::copy(seeded, path);
        if (!journal.isEmpty()) {
            QFile pending(path + QStringLiteral(".tessaline-pending"));
            pending.open(QIODevice::WriteOnly);
            pending.write(journal);
        }
        AnsweringClient client;
        state.ResumeTiming();
        auto store =
            std::make_unique<platform::FileCloudStore>(path, nullptr, platform::FileCloudStore::Loading::background);
        auto service = std::make_unique<CustomService>(configuration(), *store, client);
        const ShortLink link = await(service->createLink(CreateLinkRequest(
            QStringLiteral("https://example.org/first/%1").arg(++i), QString(), service->domains().first(), {})));
        benchmark::DoNotOptimize(link);
        state.PauseTiming();
        store->synchronize();
        service.reset();
        store.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstLinkAfterStart)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MergeWithRemovals(benchmark::State &state) {
    namespace merge = platform::store_merge;
    const int count = int(state.range(0));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString key = serviceID + QStringLiteral("-history");
    // Written by hand: a record built member by member would cost more
    // than the merge measured.
    const auto record = [&](int from) {
        QByteArray text = "{\"" + key.toUtf8() + "\":{";
        for (int i = from; i < from + count; ++i) {
            if (i > from) text += ',';
            text += QStringLiteral("\"%1-0000-4000-8000-000000000000\":%2")
                        .arg(i, 8, 16, QLatin1Char('0'))
                        .arg(now - (i % 1000) * 1000)
                        .toUtf8();
        }
        return text + "}}";
    };
    const QByteArray history = R"({"history":[],"tags":[]})";
    QHash<QString, merge::Value> shown{{merge::removedKey, merge::Value::of(record(0))},
                                       {key, merge::Value::of(history)}};
    const QSet<QString> embedded{merge::removedKey, key};
    const QJsonObject file{{merge::removedKey, platform::encodeStoredData(record(count / 2))},
                           {key, platform::encodeStoredData(history)}};
    for (auto _ : state) {
        merge::Merged merged = merge::mergeOutside(shown, embedded, file, {}, {}, true, merge::Seen::apart, now);
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(BM_MergeWithRemovals)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_StoreWrite)
    ->Arg(0)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    // The stores' journals go with the run, not into the user's state folder.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    QCoreApplication app(argc, argv);
    return tessa::bench::runBenchmarks(argc, argv);
}
