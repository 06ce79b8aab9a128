// A log opened for replay, read by the replay readers, and the numbers the charts take from its header
// (FFT length limit, time steps, level corrections, automatic reference) and the status line naming it: any
// bytes, once as a WAV log and once as a spectrum log; none of those numbers may divide by zero, overflow or
// read past the stored bins, nor the line read past the channels the header holds.
// kvl-fuzz: links KvlQtCommon HyIface KvlCommon Qt6::Core
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

#include "app/chart/ReplayHeaderNumbers.h"
#include "app/chart/ReplayStatusLine.h"
#include "fuzz/FuzzSeeds.h"
#include "fuzz/SpecSeeds.h"
#include "fuzz/WavSeeds.h"
#include "hyiface/logfiles/KvlSpectrumEventData.h"
#include "hyiface/logfiles/KvlSpectrumFileHeader.h"
#include "hyiface/logfiles/KvlWavHeader.h"
#include "hyiface/logfiles/KvlWavInfoData.h"
#include "qtcommon/logging/KvlFFTFile.h"
#include "qtcommon/logging/KvlWAVFile.h"

namespace {

volatile double g_sink;

void use(double v)
{
    g_sink = g_sink + v;
}

void writeFile(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
}

void asWavLog(const QString &path)
{
    using namespace ReplayHeaderNumbers;
    KvlWAVFile reader(path);
    reader.setAdaptFftLength(false);
    if (!reader.headerPrepare(true) || !reader.header() || !reader.header()->fmt()
        || !reader.header()->info())
        return;
    const KvlWavFmtData &fmt = *reader.header()->fmt();
    const KvlWavInfoData &info = *reader.header()->info();
    use(ReplayStatusLine::forWavLog(QStringLiteral("replay.wav"), reader.header().get(),
                                    int(reader.channelDevices().size()), reader.hostDevId().serialNo(),
                                    reader.devId(0)->serialNo(), reader.sampleRate())
            .size());
    use(limitedFftLength(16384, fmt.sampleRate()));
    use(wavLogTimeStep(fmt.sampleRate()));
    const double rate = wavCorrectionRate(fmt.bytesPerSec(), fmt.bitsPerSamp());
    const int channels = fmt.numChannels() <= 1 ? 1 : std::min<int>(info.numChannels(), fmt.numChannels());
    for (int i = 0; i < channels; ++i) {
        const unsigned char channel = fmt.numChannels() <= 1 ? 0 : static_cast<unsigned char>(i + 1);
        const KvlDataScale scale
            = fileDataScale(info.voltsPk(), float(info.sensitivity(channel)), -180.0f, rate, REF_DB_UPA2_HZ);
        use(scale.binWidthDb + scale.bandCorrDb);
        use(reader.devId(i)->serialNo());
    }
}

void asSpectrumLog(const QString &path)
{
    using namespace ReplayHeaderNumbers;
    KvlFFTFile reader(path);
    if (!reader.headerPrepare(true) || !reader.fileHeader())
        return;
    const KvlSpectrumFileHeader &header = *reader.fileHeader();
    use(ReplayStatusLine::forSpectrumLog(QStringLiteral("replay.txt"), &header).size());
    use(spectrumLogTimeStep(header.sampleRate(), header.overlap(), header.accums(), header.numPts()));
    const KvlDataScale scale = fileDataScale(3.0f, header.sensitivity(), header.refLevelVolts(),
                                             double(header.numPts()), REF_DBV2_HZ);
    use(scale.binWidthDb);
    if (const std::shared_ptr<KvlSpectrumFileData> record = reader.fileDate()) {
        if (!record->isDSpectrum()) {
            const AutoReference found
                = autoReference(record->spectrum(), record->numBins(), header.refLeveluPa());
            use(found.reference + found.step);
        }
    }
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    std::vector<KvlFuzzSeed> seeds;
    for (bool array : {false, true})
        seeds.push_back(kvlSeedWavFile(array, 24, false));
    seeds.push_back(kvlFuzzSeedFromText(kvlSeedSpectrumLog(820, 3, 1709683199)));
    seeds.push_back(kvlFuzzSeedFromText(kvlSeedSpectrumLog(16, 1, 0)));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString wavPath = dir.path() + "/replay.wav";
    static const QString specPath = dir.path() + "/replay.txt";
    writeFile(wavPath, data, size);
    asWavLog(wavPath);
    writeFile(specPath, data, size);
    asSpectrumLog(specPath);
    return 0;
}
