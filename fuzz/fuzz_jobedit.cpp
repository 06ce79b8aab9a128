// Job files edited in the program and saved, over the file and under another name: any bytes are loaded as a
// job file (as the first running copy of the program or as a second one, by the input's length), one setting
// is changed (which one by the input's length: the noise filter time, a trigger added, removed or changed,
// the replay files or folder, the job name, the connect address, the retrieve folder, a channel added), and
// the job is saved. The text saved over the file and the text saved under another name load as the same job,
// which is the edited one; every key of the file outside the groups the change writes reads in the saved text
// as it did; and that text, loaded and saved again, comes back byte for byte. All of it in memory.
// kvl-fuzz: links KvlQtGui KvlQtCommon HyIface KvlCommon Qt6::Core
//
// AddressSanitizer and libFuzzer as for the job file target (fuzz_jobfile.cpp says why).
// kvl-fuzz: asan fast_unwind_on_malloc=1:quarantine_size_mb=4:allocator_release_to_os_interval_ms=-1
// kvl-fuzz: asan max_malloc_fill_size=0:malloc_context_size=0
// kvl-fuzz: libfuzzer -entropic=0 -reload=0

#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzJob.h"

namespace {

void check(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz_jobedit: %s\n", what);
        std::abort();
    }
}

// Changes one setting as the program's pages do, and gives the groups whose keys the save may change ("" for
// the keys of the general section).
QStringList edit(TarnJob &job, int which, int instance)
{
    switch (which) {
    case 0:
        job.setNoiseFiltTime(job.noiseFiltTime() + 7);
        return {QStringLiteral("NoiseFilter/")};
    case 1: {
        auto triggers = job.triggers();
        auto added = std::make_shared<HylTrigger_5_6>(TEST_TYPE(6));
        added->setThreshold(-33);
        triggers.push_back(added);
        job.setTriggers(triggers);
        return {QStringLiteral("Triggers/")};
    }
    case 2: {
        auto triggers = job.triggers();
        if (!triggers.empty())
            triggers.erase(triggers.begin());
        job.setTriggers(triggers);
        return {QStringLiteral("Triggers/")};
    }
    case 3: {
        auto triggers = job.triggers();
        if (!triggers.empty()) {
            if (const auto first = std::dynamic_pointer_cast<HylTrigger_5_6>(triggers.front()))
                first->setThreshold(int16_t(first->threshold() - 1));
        }
        job.setTriggers(triggers);
        return {QStringLiteral("Triggers/")};
    }
    case 4:
        // Items the writer quotes or marks.
        job.setReplayFiles(job.replayFiles()
                           << QStringLiteral("/data/new, file.wav") << QStringLiteral("@x"));
        return {QStringLiteral("ReplayFiles/")};
    case 5:
        job.setJobReplayDir(job.jobReplayDir() + QStringLiteral("/more"));
        return {QStringLiteral("Replay/")};
    case 6:
        job.jobDetails().setJobName(QStringLiteral(" a;b,c=d \"q\" \\ \u00e9 @x ")
                                    + job.jobDetails().jobName());
        return {QStringLiteral("JobDetails/")};
    case 7:
        job.setAddressConnect(QStringLiteral("10.1.2.3"));
        return {QStringLiteral("Connection/")};
    case 8:
        job.setRetrieveDir(QStringLiteral("/a, b/c"));
        return {QStringLiteral("Retrieving/")};
    default:
        // The channels of a second copy go to its companion, and a job not controlled over the network writes
        // none.
        if (instance == 2 || job.controlType() != TarnJobCtrlNetwork)
            return {};
        // New channels take the job's modes and default device settings, and the devices' tags and keys.
        QList<HylDeviceId> devices = job.channelDevices();
        job.setChannelDevices(devices << HylDeviceId(HylDeviceType(5), 4242));
        return {QStringLiteral("Channels/"), QStringLiteral("JobSetupTags/"), QStringLiteral("JobCtrl/"),
                QString()};
    }
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    kvlFuzzJobQuiet("fuzz_jobedit");
    return {kvlFuzzJobSeed()};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kvlFuzzJobQuiet("fuzz_jobedit");
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const int instance = size % 2 == 0 ? 1 : 2;
    TarnJob job(instance == 2, QString(), instance);
    job.loadFromBytes(input, kvlFuzzJobPath());
    const QStringList changed = edit(job, int(size / 2 % 10), instance);

    const QByteArray saved = job.bytesToSave(kvlFuzzJobPath());
    TarnJob back(instance == 2, QString(), instance);
    back.loadFromBytes(saved, kvlFuzzJobPath());
    check(back.bytesToSaveUnchanged() == saved, "saved, loaded and saved again: another text");
    check(kvlFuzzKeysKept(job.jobFile().values(), back.jobFile().values(),
                          [&](const QString &key) {
                              const QString path = KvlSettingsMap::keyPath(key);
                              for (const QString &group : changed) {
                                  if (group.isEmpty() ? !path.contains(u'/') : path.startsWith(group))
                                      return true;
                              }
                              return false;
                          }),
          "a key outside the change lost or changed by the save");

    // Under another name nothing of the file's lines is kept: the job alone. A job not controlled over the
    // network writes no channels there, and reads those of the file it was loaded from.
    if (job.controlType() == TarnJobCtrlNetwork || job.channelDevices().isEmpty()) {
        TarnJob anew(instance == 2, QString(), instance);
        anew.loadFromBytes(job.bytesToSave(kvlFuzzNewJobPath()), kvlFuzzNewJobPath());
        check(anew.jobFile().baseline() == back.jobFile().baseline(),
              "saved over the file and under another name: two jobs");
    }
    return 0;
}
