#include "bench/BenchPairs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

struct PairInfo
{
    std::string name;
    std::string limitName;
    double goal;
    KvlBenchClock clock;
};

std::vector<PairInfo> &pairs()
{
    static std::vector<PairInfo> all;
    return all;
}

struct BudgetInfo
{
    std::string name;
    std::string counter;
    double budget;
    std::string unit;
};

std::vector<BudgetInfo> &budgets()
{
    static std::vector<BudgetInfo> all;
    return all;
}

std::string limitLabel(const std::string &name, const std::string &limitName)
{
    return name + " [limit: " + limitName + "]";
}

struct Times
{
    std::vector<double> real;
    std::vector<double> cpu;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// The ratio of each repetition to the limit's repetition of the same rank (both sorted), so that the
// spread shows how far one run may stray; the goal is held on the median.
struct Spread
{
    double min = 0, median = 0, max = 0;
};

Spread ratioSpread(std::vector<double> measured, std::vector<double> limit)
{
    std::sort(measured.begin(), measured.end());
    std::sort(limit.begin(), limit.end());
    std::vector<double> ratios;
    for (size_t i = 0; i < measured.size() && i < limit.size(); ++i)
        if (limit[i] > 0.0)
            ratios.push_back(measured[i] / limit[i]);
    if (ratios.empty())
        return {};
    const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    return {*lo, median(ratios), *hi};
}

// The console table as usual, plus the per-iteration times of every repetition kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular)
    {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            if (run.error_occurred) {
                errors[run.run_name.str()] = run.error_message;
                continue;
            }
            if (run.iterations == 0)
                continue;
            // Names carry argument and option suffixes ("/64", "/real_time"): pair on the full name.
            Times &t = times[run.run_name.str()];
            t.real.push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
            t.cpu.push_back(run.cpu_accumulated_time / static_cast<double>(run.iterations));
            for (const auto &[counterName, counter] : run.counters)
                counters[run.run_name.str()][counterName].push_back(counter.value);
        }
    }

    void printRatios() const
    {
        bool header = false;
        const auto printHeader = [&header] {
            if (!header)
                std::printf(
                    "\nRatio to the limit (time per iteration, measured / limit; 1.00x = as fast as the "
                    "limit; median of the repetitions, min-max in brackets):\n");
            header = true;
        };
        // A check that failed: the error, and no ratio for its pair.
        for (const PairInfo &p : pairs()) {
            for (const auto &[runName, message] : errors) {
                if (!startsPair(runName, p.name) && !startsPair(runName, limitLabel(p.name, p.limitName)))
                    continue;
                printHeader();
                std::printf("  %-44s ERROR: %s (no ratio)\n", runName.c_str(), message.c_str());
            }
        }
        for (const PairInfo &p : pairs()) {
            for (const auto &[runName, t] : times) {
                if (runName.rfind(p.name, 0) != 0)
                    continue;
                const std::string suffix = runName.substr(p.name.size());
                if (!suffix.empty() && suffix[0] != '/')
                    continue;
                const auto limit = times.find(limitLabel(p.name, p.limitName) + suffix);
                if (limit == times.end() || errors.count(runName) || errors.count(limit->first))
                    continue;
                const double limitReal = median(limit->second.real), limitCpu = median(limit->second.cpu);
                if (limitReal <= 0.0 || limitCpu <= 0.0)
                    continue;
                printHeader();
                const double real = median(t.real) / limitReal;
                const double cpu = median(t.cpu) / limitCpu;
                const Spread realSpread = ratioSpread(t.real, limit->second.real);
                const Spread cpuSpread = ratioSpread(t.cpu, limit->second.cpu);
                if (p.clock == KvlBenchClock::Own) // what the process measures of a peer's time is its wait
                    std::printf("  %-44s vs %-22s own cpu %6.2fx (%.2f-%.2f)", runName.c_str(),
                                p.limitName.c_str(), real, realSpread.min, realSpread.max);
                else
                    std::printf("  %-44s vs %-22s real %6.2fx (%.2f-%.2f)  cpu %6.2fx (%.2f-%.2f)",
                                runName.c_str(), p.limitName.c_str(), real, realSpread.min, realSpread.max,
                                cpu, cpuSpread.min, cpuSpread.max);
                if (p.goal > 0.0) {
                    const bool onCpu = p.clock == KvlBenchClock::Cpu;
                    std::printf("  goal <= %.1fx (%s): %s", p.goal,
                                onCpu                           ? "cpu"
                                : p.clock == KvlBenchClock::Own ? "own cpu"
                                                                : "real",
                                (onCpu ? cpu : real) <= p.goal ? "met" : "MISSED");
                }
                std::printf("\n");
            }
        }
        bool budgetHeader = false;
        for (const BudgetInfo &b : budgets()) {
            for (const auto &[runName, message] : errors) {
                if (runName.rfind(b.name, 0) != 0)
                    continue;
                if (!budgetHeader)
                    std::printf("\nWithin budget (median of the repetitions):\n");
                budgetHeader = true;
                std::printf("  %-44s ERROR: %s (no figure)\n", runName.c_str(), message.c_str());
            }
            for (const auto &[runName, byCounter] : counters) {
                if (runName.rfind(b.name, 0) != 0 || errors.count(runName))
                    continue;
                const auto values = byCounter.find(b.counter);
                if (values == byCounter.end())
                    continue;
                if (!budgetHeader) {
                    std::printf("\nWithin budget (median of the repetitions):\n");
                    budgetHeader = true;
                }
                const double v = median(values->second);
                std::printf("  %-44s %s %8.3f %s  budget <= %g %s: %s\n", runName.c_str(), b.counter.c_str(),
                            v, b.unit.c_str(), b.budget, b.unit.c_str(), v <= b.budget ? "met" : "MISSED");
            }
        }
        std::fflush(stdout);
    }

private:
    // runName is the pair's name or that name with an argument or option suffix ("/64", "/real_time").
    static bool startsPair(const std::string &runName, const std::string &name)
    {
        return runName.rfind(name, 0) == 0 && (runName.size() == name.size() || runName[name.size()] == '/');
    }

    std::map<std::string, std::string> errors;
    std::map<std::string, Times> times;
    std::map<std::string, std::map<std::string, std::vector<double>>> counters;
};

} // namespace

KvlBenchPair kvlBenchPair(const std::string &name, std::function<void(benchmark::State &)> measured,
                          const std::string &limitName, std::function<void(benchmark::State &)> limit,
                          double goal, KvlBenchClock clock)
{
    pairs().push_back({name, limitName, goal, clock});
    KvlBenchPair p;
    p.measured = benchmark::RegisterBenchmark(name.c_str(), measured);
    p.limit = benchmark::RegisterBenchmark(limitLabel(name, limitName).c_str(), limit);
    // A pair without a goal is printed for reference only: three repetitions show its figure, and the
    // time of nine goes to the pairs held to a goal.
    if (goal <= 0.0) {
        p.measured->Repetitions(kvlBenchReferenceRepetitions);
        p.limit->Repetitions(kvlBenchReferenceRepetitions);
    }
    if (clock == KvlBenchClock::Real) {
        p.measured->UseRealTime();
        p.limit->UseRealTime();
    } else if (clock == KvlBenchClock::Own) {
        p.measured->UseManualTime();
        p.limit->UseManualTime();
    }
    return p;
}

void kvlBenchBudget(const std::string &name, const std::string &counter, double budget,
                    const std::string &unit)
{
    budgets().push_back({name, counter, budget, unit});
}

namespace {

// The first error of each benchmark that has failed; the messages live as long as the program, as
// SkipWithError needs.
std::map<std::string, std::string> &failures()
{
    static std::map<std::string, std::string> all;
    return all;
}

} // namespace

void kvlBenchFail(benchmark::State &state, const std::string &key, const std::string &message)
{
    state.SkipWithError(failures().try_emplace(key, message).first->second.c_str());
}

bool kvlBenchFailedBefore(benchmark::State &state, const std::string &key)
{
    const auto failed = failures().find(key);
    if (failed == failures().end())
        return false;
    // Failed inside the loop, as the repetition that failed first did: the library checks that every
    // repetition ran as many iterations.
    for (auto _ : state) {
        state.SkipWithError(failed->second.c_str());
        break;
    }
    return true;
}

int main(int argc, char **argv)
{
    // Nine repetitions unless asked otherwise, the measured work's and its limit's in a random interleaved
    // order: a busy machine's slow spell then falls on both sides of a pair alike rather than on all of
    // one side's repetitions, and the median of nine holds a ratio near its goal steady between runs.
    // Each repetition runs for 0.2 s at least (the library's default is 0.5 s): the steadiness comes from
    // the nine repetitions spread over the run, not from the length of each, and the shorter ones keep a
    // whole `make bench` within minutes. Benchmarks with a fixed number of iterations are not affected.
    std::vector<char *> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=9";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char minTime[] = "--benchmark_min_time=0.2";
    const auto given = [&args](const char *option) {
        return std::any_of(args.begin() + 1, args.end(), [option](const char *a) {
            return std::strncmp(a, option, std::strlen(option)) == 0;
        });
    };
    if (!given("--benchmark_repetitions"))
        args.push_back(repetitions);
    if (!given("--benchmark_enable_random_interleaving"))
        args.push_back(interleaving);
    if (!given("--benchmark_min_time"))
        args.push_back(minTime);
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}

double kvlResidentMb()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::size_t kvlBenchBeyondCacheBytes()
{
    const long llc = sysconf(_SC_LEVEL3_CACHE_SIZE) > 0 ? sysconf(_SC_LEVEL3_CACHE_SIZE)
                                                        : sysconf(_SC_LEVEL2_CACHE_SIZE);
    return std::clamp<std::size_t>(2 * std::size_t(std::max(llc, 0L)), std::size_t(64) << 20,
                                   std::size_t(512) << 20);
}

KvlBenchCopies::KvlBenchCopies(const std::vector<uint8_t> &bytes)
    : m_size(bytes.size())
    , m_stride((bytes.size() + 63) / 64 * 64)
{
    m_count = std::max<std::size_t>(1, kvlBenchBeyondCacheBytes() / std::max<std::size_t>(m_stride, 64));
    m_pool.resize(m_count * m_stride);
    for (std::size_t i = 0; i < m_count; ++i)
        std::memcpy(m_pool.data() + i * m_stride, bytes.data(), bytes.size());
}

const uint8_t *KvlBenchCopies::next()
{
    const uint8_t *p = at(m_next);
    m_next = (m_next + 1) % m_count;
    return p;
}

KvlBenchCopies &kvlBenchCopiesOf(const std::vector<uint8_t> &bytes)
{
    // A few sets in a program: a search through them costs nothing beside an iteration.
    static std::vector<std::pair<std::vector<uint8_t>, std::unique_ptr<KvlBenchCopies>>> made;
    for (const auto &[of, copies] : made)
        if (of.size() == bytes.size() && std::memcmp(of.data(), bytes.data(), bytes.size()) == 0)
            return *copies;
    made.emplace_back(bytes, std::make_unique<KvlBenchCopies>(bytes));
    return *made.back().second;
}

void kvlBenchMemcpy(benchmark::State &state, const std::vector<uint8_t> &bytes)
{
    KvlBenchCopies &from = kvlBenchCopiesOf(bytes);
    std::vector<uint8_t> out(bytes.size());
    for (auto _ : state) {
        std::memcpy(out.data(), from.next(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}
