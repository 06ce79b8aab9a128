#include "bench/BenchPairs.h"

#include <cstdio>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

struct PairInfo
{
    std::string name;
    std::string limitName;
    double goal;
};

std::vector<PairInfo> &pairs()
{
    static std::vector<PairInfo> all;
    return all;
}

std::string limitLabel(const std::string &name, const std::string &limitName)
{
    return name + " [limit: " + limitName + "]";
}

struct Times
{
    double real = 0.0;
    double cpu = 0.0;
};

// The console table as usual, plus the per-iteration times of every run kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular)
    {
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration)
                continue;
            Times t;
            t.real = run.real_accumulated_time / static_cast<double>(run.iterations);
            t.cpu = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            // Names carry argument and option suffixes ("/64", "/real_time"): pair on the full name.
            times[run.run_name.str()] = t;
        }
    }

    void printRatios() const
    {
        bool header = false;
        for (const PairInfo &p : pairs()) {
            for (const auto &[runName, t] : times) {
                if (runName.rfind(p.name, 0) != 0)
                    continue;
                const std::string suffix = runName.substr(p.name.size());
                if (!suffix.empty() && suffix[0] != '/')
                    continue;
                const auto limit = times.find(limitLabel(p.name, p.limitName) + suffix);
                if (limit == times.end() || limit->second.real <= 0.0 || limit->second.cpu <= 0.0)
                    continue;
                if (!header) {
                    std::printf("\nRatio to the limit (time per iteration, measured / limit; 1.00x = as fast "
                                "as the limit):\n");
                    header = true;
                }
                const double real = t.real / limit->second.real;
                const double cpu = t.cpu / limit->second.cpu;
                std::printf("  %-44s vs %-22s real %6.2fx  cpu %6.2fx", runName.c_str(), p.limitName.c_str(),
                            real, cpu);
                if (p.goal > 0.0)
                    std::printf("  goal <= %.1fx: %s", p.goal, real <= p.goal ? "met" : "MISSED");
                std::printf("\n");
            }
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, Times> times;
};

} // namespace

KvlBenchPair kvlBenchPair(const std::string &name, std::function<void(benchmark::State &)> measured,
                          const std::string &limitName, std::function<void(benchmark::State &)> limit, double goal)
{
    pairs().push_back({name, limitName, goal});
    KvlBenchPair p;
    p.measured = benchmark::RegisterBenchmark(name.c_str(), measured);
    p.limit = benchmark::RegisterBenchmark(limitLabel(name, limitName).c_str(), limit);
    return p;
}

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
