// A WAV log opened for replay: the player reads and checks the header of a file of any content
// (headerPrepare), refuses what is malformed or foreign, and for what it accepts builds the devices of
// its channels and the event header, as the chart view does before playing.
// kvl-fuzz: links KvlQtCommon HyIface KvlCommon Qt6::Core
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/WavSeeds.h"
#include "qtcommon/logging/KvlWAVFile.h"

namespace {

void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "qFatal: %s\n", qPrintable(message));
        std::abort();
    }
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    std::vector<KvlFuzzSeed> seeds;
    for (bool array : {false, true})
        for (unsigned bits : {16u, 24u, 32u})
            for (bool big : {false, true})
                seeds.push_back(kvlSeedWavFile(array, bits, big));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(quietHandler), true);
    (void)quiet;
    static QTemporaryDir dir;
    static const QString path = dir.path() + "/replay.wav";
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    KvlWAVFile player(path);
    player.setAdaptFftLength(false);
    if (!player.headerPrepare(true))
        return 0;
    const int channels = player.channelDevices().size();
    for (int i = 0; i < channels && i < 300; ++i) {
        volatile bool made = player.formDev(i) != nullptr && player.devId(i) != nullptr;
        (void)made;
    }
    volatile uint64_t n
        = player.length() + player.sampleRate() + uint64_t(player.timestamp()) + player.headerSize();
    (void)n;
    player.headerEventPrepare();
    return 0;
}
