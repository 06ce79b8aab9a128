// Job files, "LastJob.ini" among them, which the program reads at start-up and users edit by hand: any bytes
// are loaded as a job (as the first and as a second running copy of the program), then saved again and the
// saved file loaded once more. Nothing may end the program.
// kvl-fuzz: links KvlQtGui KvlQtCommon HyIface KvlCommon Qt6::Core
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzFiles.h"
#include "fuzz/FuzzQt.h"
#include "fuzz/FuzzSeeds.h"
#include "hyiface/protocol/HylTrigger.h"
#include "qtgui/job/TarnJob.h"

namespace {

void quiet()
{
    kvlFuzzQtApplication("fuzz_jobfile");
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    quiet();
    TarnJob job(false, QString(), 1);
    KvlNetHostInfo net(KvlIpAddr("10.0.0.11"));
    job.setChannelDevices(
        {HylDeviceId(HylDeviceType(5), 101, net, "north"), HylDeviceId(HylDeviceType(16), 7)});
    auto trigger = std::make_shared<HylTrigger_5_6>(TEST_TYPE(5));
    trigger->setThreshold(-20);
    job.setTriggers({trigger});
    job.setReplayFiles({QStringLiteral("/data/a.wav"), QStringLiteral("/data/b b.txt")});
    const QString path = kvlFuzzFolder() + "/seed.ini";
    job.saveAs(path);
    const QByteArray bytes = kvlFuzzReadFile(path);
    return {KvlFuzzSeed(bytes.begin(), bytes.end())};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quiet();
    const QString input = kvlFuzzFolder() + "/input.ini";
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    for (int instance : {1, 2}) {
        TarnJob job(instance == 2, input, instance);
        const QString saved = kvlFuzzFolder() + "/saved.ini";
        QFile::remove(saved);
        QFile::remove(job.getInstancePath(saved));
        job.saveAs(saved);
        TarnJob again(false, saved, instance);
        volatile auto channels = again.channelDevices().size();
        (void)channels;
    }
    return 0;
}
