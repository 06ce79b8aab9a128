// Job files, "LastJob.ini" among them, which the program reads at start-up and users edit by hand: any bytes
// are loaded as a job (as the first or as a second running copy of the program). Nothing may end the
// program, and the round trip holds: the text the job would save, loaded again, is the same job (it would
// write the same values), every key of the file reads there as it did, and the keys it names as not taken in
// are the same. All of it in memory: no file is written or read for an input.
// kvl-fuzz: links KvlQtGui KvlQtCommon HyIface KvlCommon Qt6::Core
//
// An input made some 3,000 to 5,000 allocations (two whole jobs of some 250 keys, their texts and maps; now
// some 450, 0.25 MB). Unwound in full (the tests' setting, for Qt's frames without frame pointers) each
// allocation's stack took half of an input's time; with the default quarantine of 256 MB every input's memory
// was fresh pages, a third of what was left. Stacks are taken by frame pointers here (a report's stack ends
// at the first Qt frame; the failing input replays with full stacks under run-test.sh's options). The largest
// inputs (4 KB of text) free 0.3 MB: a quarantine of 2 MB keeps the freed memory of the last six inputs or
// more poisoned, every block an input frees until that input is over, and every access is still checked. A
// larger one only hands out memory that has long left the caches: with 32 MB each allocation and each
// recycled block missed them, 6 % of replaying a fixed corpus (perf); 4 MB cost some 4 % more CPU than 2 MB
// (ten replays of a fixed corpus alternated, every pair in favour of 2 MB). The page faults left come from
// start-up, the quarantine's first filling, libFuzzer's corpus files and the leak check at the end: under 2 %
// of a run. Freed pages are kept rather than given back to the kernel, only to be mapped again a few inputs
// later. New blocks are not filled with 0xbe (perf put the fill and the page faults it took at 5 to 9 % of a
// run): the fill only makes reads of memory never written show as garbage, which AddressSanitizer does not
// report either way; every access is checked as before.
// kvl-fuzz: asan fast_unwind_on_malloc=1:quarantine_size_mb=2:allocator_release_to_os_interval_ms=-1
// kvl-fuzz: asan max_malloc_fill_size=0
// Nor is an allocation's stack unwound: taking and storing them cost 7 to 13 % of the CPU time of
// replaying a fixed corpus. The runtime raises the size to one frame all the same (verbosity=1 shows it), the
// allocator's own address, which each allocation and each free still stores in the stack depot: it is
// always the same entry, found at once, under 0.4 % of a run (perf), and no option goes below it. A failing
// input replayed under the tests' settings (fuzz/README.md) shows where a block was made and freed.
// kvl-fuzz: asan malloc_context_size=0
//
// The job reaches some 11,000 coverage features an input: keeping their entropic weights up to date took a
// tenth of the run (perf), and is left out. Nothing else writes into the corpus folder while this runs.
// kvl-fuzz: libfuzzer -entropic=0 -reload=0

#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzJob.h"

namespace {

void check(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz_jobfile: %s\n", what);
        std::abort();
    }
}

// The keys a load named as not taken in (neither read nor written by the job), group by group.
QStringList notTakenIn(const TarnJob &job)
{
    QStringList named;
    for (const QString &problem : job.jobFile().problems()) {
        if (problem.endsWith(QLatin1String(" taken in")))
            named << problem;
    }
    return named;
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    kvlFuzzJobQuiet("fuzz_jobfile");
    return {kvlFuzzJobSeed()};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kvlFuzzJobQuiet("fuzz_jobfile");
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    // As the first running copy of the program or as a second one (channels in the companion, which is not
    // there, and is not looked for on the disk either): by the input's length, so that each input costs one
    // round trip.
    const int instance = size % 2 == 0 ? 1 : 2;
    TarnJob job(instance == 2, QString(), instance);
    job.loadFromBytes(input, kvlFuzzJobPath(), TarnJob::Companion::Absent);
    // Saved right after loading: the values the load noted, not built a second time.
    const QByteArray saved = job.bytesToSaveUnchanged();
    // Loaded again even where the saved text is the input itself, which would repeat the first load: of the
    // fuzzer's inputs only 2 in 13,000 come back unchanged, and a retrieve date left out is read as the start
    // of the day the load runs on, so that the two loads are not quite the same function.
    TarnJob again(instance == 2, QString(), instance);
    again.loadFromBytes(saved, kvlFuzzJobPath(), TarnJob::Companion::Absent);
    // What each would write right after reading is the whole job.
    check(again.jobFile().baseline() == job.jobFile().baseline(), "saved and loaded, another job");
    // Nor did the save lose or change a key the file had: each reads as it did.
    check(kvlFuzzKeysKept(job.jobFile().values(), again.jobFile().values(),
                          [](const QString &) { return false; }),
          "a key of the file lost or changed by a save of what was read");
    // The save keeps the lines of the keys the job did not take in, and writes only keys the job reads: the
    // saved text names the same ones, no more and no fewer.
    check(notTakenIn(again) == notTakenIn(job), "the saved text names other keys not taken in than the file");
    return 0;
}
