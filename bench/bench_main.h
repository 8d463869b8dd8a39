#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <time.h>

namespace tessa::bench {

// Day and month starts depend on the zone; the benchmarks run in one with
// clock changes.
inline void useZoneWithClockChanges() {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
}

// Runs the benchmarks the arguments select (after the application took its
// own); the process's exit code.
inline int runBenchmarks(int &argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace tessa::bench
