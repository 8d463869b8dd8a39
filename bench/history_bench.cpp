// One search keystroke in the history window, from the throttle's delivery
// to the updated list model, over a history of 10,000 links: applying the
// search results, and restoring the whole history when the text is cleared.

#include "TessalineKit/container/dependency_container.h"
#include "TessalineUIKit/history/history_view_model.h"
#include "platform/clock/clock.h"

#include "bench_main.h"
#include "memory_history.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>

#include <time.h>

namespace {

using namespace tessa;
using namespace std::chrono_literals;
using bench::makeHistory;
using bench::MemoryLinkRepository;

struct Screen {
    explicit Screen(int links)
        : repository(std::make_shared<MemoryLinkRepository>(makeHistory(links))),
          container(nullptr, nullptr, nullptr, repository, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
          model(container, clock) {}

    // A keystroke that makes `text` the query, and the throttle's delivery.
    void type(const QString &text) {
        model.setSearchQuery(text);
        clock.advance(500ms);
    }

    FakeClock clock;
    std::shared_ptr<MemoryLinkRepository> repository;
    DependencyContainer container;
    ui::HistoryViewModel model;
};

// From the whole history to the results of `query`.
void searchResults(benchmark::State &state, const QString &query) {
    Screen screen(int(state.range(0)));
    for (auto _ : state) {
        screen.type(query);
        state.PauseTiming();
        const int rows = screen.model.links()->count();
        screen.type(QString());
        state.ResumeTiming();
        state.counters["rows"] = rows;
    }
}

// From the results of `query` back to the whole history.
void restoredList(benchmark::State &state, const QString &query) {
    Screen screen(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        screen.type(query);
        state.ResumeTiming();
        screen.type(QString());
        state.counters["rows"] = screen.model.links()->count();
    }
}

void BM_KeystrokeToFewResults(benchmark::State &state) { searchResults(state, QStringLiteral("article/42")); }
void BM_KeystrokeToAllResults(benchmark::State &state) { searchResults(state, QStringLiteral("example.org")); }
void BM_KeystrokeToRestoredListFromFew(benchmark::State &state) { restoredList(state, QStringLiteral("article/42")); }
void BM_KeystrokeToRestoredListFromAll(benchmark::State &state) { restoredList(state, QStringLiteral("example.org")); }
BENCHMARK(BM_KeystrokeToFewResults)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeToAllResults)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeToRestoredListFromFew)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeToRestoredListFromAll)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    tessa::bench::useZoneWithClockChanges();
    QCoreApplication app(argc, argv);
    return tessa::bench::runBenchmarks(argc, argv);
}
