#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Every figure of the data path is measured next to its limit in the same run: the plain operation that
// does the same amount of work (memcpy of the same bytes, a sequential write of the same bytes). The
// shared main prints, after Google Benchmark's table, measured time / limit time for each pair (median of
// the repetitions) and, where a goal is given, whether the ratio stays within it.
struct KvlBenchPair
{
    benchmark::internal::Benchmark *measured;
    benchmark::internal::Benchmark *limit;
};

// Which time a goal is judged on: CPU time for work that only computes (steady on a busy machine),
// wall-clock time for work that waits on a disk.
enum class KvlBenchClock { Cpu, Real };

// Registers "<name>" and "<name> [limit: <limitName>]". Both must do the same work per iteration; any
// options (ranges, ...) are set by the caller on both through the returned pointers. A Real clock also
// makes both benchmarks measure wall-clock time.
KvlBenchPair kvlBenchPair(const std::string &name, std::function<void(benchmark::State &)> measured,
                          const std::string &limitName, std::function<void(benchmark::State &)> limit,
                          double goal = 0.0, KvlBenchClock clock = KvlBenchClock::Cpu);

// A figure that has a budget rather than a limit benchmark: the median of the counter `counter` of every
// run whose name starts with `name` is printed with the budget and whether it stays within it.
void kvlBenchBudget(const std::string &name, const std::string &counter, double budget,
                    const std::string &unit);

// CPU seconds of the whole process so far (every thread), for figures in percent of a core.
inline double kvlProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The limit of a figure that takes in bytes: memcpy of the same bytes, once per iteration.
void kvlBenchMemcpy(benchmark::State &state, const std::vector<uint8_t> &bytes);

// Runs the registration function once before main (one per translation unit).
#define KVL_BENCH_REGISTER(fn) static const bool kvl_bench_registered_##fn = (fn(), true)
