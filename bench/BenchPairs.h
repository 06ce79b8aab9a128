#pragma once

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstddef>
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
// wall-clock time for work that waits on a disk, or the time each side measures itself and gives
// through State::SetIterationTime (a peer in another process timing its own CPU).
enum class KvlBenchClock { Cpu, Real, Own };

// Repetitions of a pair registered without a goal (a figure printed for reference); a caller may set others.
constexpr int kvlBenchReferenceRepetitions = 3;

// Registers "<name>" and "<name> [limit: <limitName>]". Both must do the same work per iteration; any
// options (ranges, ...) are set by the caller on both through the returned pointers. A Real clock also
// makes both benchmarks measure wall-clock time, an Own clock their own iteration times. A pair whose
// measured work or limit reports an error (its check of what it made failed) prints the error instead of
// a ratio.
KvlBenchPair kvlBenchPair(const std::string &name, std::function<void(benchmark::State &)> measured,
                          const std::string &limitName, std::function<void(benchmark::State &)> limit,
                          double goal = 0.0, KvlBenchClock clock = KvlBenchClock::Cpu);

// A figure that has a budget rather than a limit benchmark: the median of the counter `counter` of every
// run whose name starts with `name` is printed with the budget and whether it stays within it.
void kvlBenchBudget(const std::string &name, const std::string &counter, double budget,
                    const std::string &unit);

// A repetition's failed check, for benchmarks whose repetitions may fail one but not another (a job that
// does not start in time on a loaded machine). Google Benchmark 1.7 takes the statistics of a benchmark's
// repetitions from its first repetition's, which an error leaves without any: a first repetition that
// fails followed by two that succeed crashes the program after the last of them. So once a repetition of
// `key` (the benchmark and its arguments) has failed, every later one fails with the same message and no
// figure is made of the others. kvlBenchFail reports as State::SkipWithError does (inside the loop, the
// caller breaks out of it); kvlBenchFailedBefore, called before the loop, is true when an earlier
// repetition failed and this one has failed in turn: the caller then returns.
void kvlBenchFail(benchmark::State &state, const std::string &key, const std::string &message);
bool kvlBenchFailedBefore(benchmark::State &state, const std::string &key);

// CPU seconds of the whole process so far (every thread), for figures in percent of a core.
inline double kvlProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Resident memory of the process now, in MiB (/proc/self/statm).
double kvlResidentMb();

// CPU seconds of the calling thread so far.
inline double kvlThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Bytes beyond the last-level cache: twice its size, 64 MiB at least and 512 MiB at most (still above a
// cache of 256 MiB or more). Data spread over this many bytes comes from memory, as a live stream's does,
// not from a cache warmed by the previous iteration.
std::size_t kvlBenchBeyondCacheBytes();

// Copies of bytes laid one after the other over kvlBenchBeyondCacheBytes(), each starting on a cache line,
// and the one an iteration should take next.
class KvlBenchCopies
{
public:
    explicit KvlBenchCopies(const std::vector<uint8_t> &bytes);
    const uint8_t *next();
    std::size_t size() const { return m_size; }
    std::size_t count() const { return m_count; }
    const uint8_t *at(std::size_t i) const { return m_pool.data() + i * m_stride; }

private:
    std::vector<uint8_t> m_pool;
    std::size_t m_size = 0, m_stride = 0, m_count = 0, m_next = 0;
};

// The copies of these bytes, made on first use and kept until the program ends: filling hundreds of MiB
// takes a second or more, which every repetition of both sides of a pair would otherwise spend again. The
// measured work and its limit take the same copies.
KvlBenchCopies &kvlBenchCopiesOf(const std::vector<uint8_t> &bytes);

// The limit of a figure that takes in bytes: memcpy of the same bytes once per iteration, from copies
// spread beyond the last-level cache (kvlBenchCopiesOf, as the measured work should read them too) into one
// destination.
void kvlBenchMemcpy(benchmark::State &state, const std::vector<uint8_t> &bytes);

// Runs the registration function once before main (one per translation unit).
#define KVL_BENCH_REGISTER(fn) static const bool kvl_bench_registered_##fn = (fn(), true)
