// Triggers files ("*.cfg") that users pick and edit by hand: any bytes are loaded as a triggers file, the
// triggers found are saved over it again (merged into its lines), the previous file must be the backup, the
// saved file must load as the same triggers, and saving those again must change nothing.
// kvl-fuzz: links KvlQtGui KvlQtCommon HyIface KvlCommon Qt6::Core
// An input makes some hundreds of small allocations, and with AddressSanitizer's default quarantine of 256 MB
// each input's were fresh pages for the kernel to map: the frees of the last few dozen inputs stay poisoned
// (32 MB), and freed pages stay mapped. Every access is still checked.
// kvl-fuzz: asan quarantine_size_mb=32:allocator_release_to_os_interval_ms=-1
// Nor are allocation stacks unwound in full (the tests' setting) and kept: they are taken by frame pointers,
// as for the job file target; a failing input replays with full stacks under the tests' settings.
// kvl-fuzz: asan fast_unwind_on_malloc=1:malloc_context_size=0
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz/FuzzFiles.h"
#include "fuzz/FuzzSeeds.h"
#include "hyiface/protocol/HylTrigger.h"
#include "qtgui/job/TarnJob.h"

namespace {

// The files of the run, in memory where the system has a file system there (saving a triggers file syncs
// it to its disk, which in memory costs next to nothing), else in the temp folder.
const QString &folder()
{
    static const QString path = [] {
        const QFileInfo shm(QStringLiteral("/dev/shm"));
        static const auto dir
            = shm.isDir() && shm.isWritable()
                  ? std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/kvl-fuzz-XXXXXX"))
                  : std::make_unique<QTemporaryDir>();
        return dir->isValid() ? dir->path() : kvlFuzzFolder();
    }();
    return path;
}

TarnJob &job()
{
    static TarnJob *instance = [] {
        auto *j = new TarnJob(false, QString(), 1);
        j->setChannelDevices({HylDeviceId(HylDeviceType(5), 101)});
        return j;
    }();
    return *instance;
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    std::vector<KvlFuzzSeed> seeds;
    auto a = std::make_shared<HylTrigger_5_6>(TEST_TYPE(5));
    a->setThreshold(-20);
    a->setMinFreq(10);
    a->setMaxFreq(2000);
    auto b = std::make_shared<HylTrigger_5_6>(TEST_TYPE(6));
    b->setMaxFreq(4000000000u);
    for (const HylTriggerList &list :
         {HylTriggerList{}, HylTriggerList{a, b}, HylTriggerList{a, b, a, b, a, b}}) {
        const QString path = folder() + "/seed.cfg";
        job().saveTriggers(path, list);
        const QByteArray bytes = kvlFuzzReadFile(path);
        seeds.emplace_back(bytes.begin(), bytes.end());
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = folder() + "/input.cfg";
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    // A file without a single trigger type is no triggers file: not read, and nothing in the list.
    HylTriggerList read;
    if (!job().loadTriggers(input, &read)) {
        if (!read.empty())
            std::abort();
        return 0;
    }
    // Fewer than five are filled up with default blocks, which load as more triggers: compare what was read.
    if (!job().saveTriggers(input, read))
        std::abort();
    const QByteArray saved = kvlFuzzReadFile(input);
    if (saved != QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size))
        && kvlFuzzReadFile(input + ".bak")
               != QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)))
        std::abort();
    HylTriggerList back;
    if (!job().loadTriggers(input, &back) || back.size() < read.size())
        std::abort();
    for (std::size_t i = 0; i < read.size(); ++i) {
        const auto x = std::dynamic_pointer_cast<HylTrigger_5_6>(read[i]);
        const auto y = std::dynamic_pointer_cast<HylTrigger_5_6>(back[i]);
        if (!x || !y || x->testType() != y->testType() || x->threshold() != y->threshold()
            || x->minFreq() != y->minFreq() || x->maxFreq() != y->maxFreq() || x->enabled() != y->enabled()
            || x->effect() != y->effect() || x->preTrigger() != y->preTrigger()
            || x->duration() != y->duration() || x->eventHold() != y->eventHold()
            || x->threshType() != y->threshType())
            std::abort();
    }
    if (!job().saveTriggers(input, back) || kvlFuzzReadFile(input) != saved)
        std::abort();
    return 0;
}
