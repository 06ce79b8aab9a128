// The stream adapter's reception path: bytes of any content, cut into reads of any size, go through the
// path every socket read takes (frame reader, sequence and event checks, spectrum conversion, total power
// over the signal-power band, noise subtraction) with no socket. The first bytes choose the stream type,
// the read sizes, the job's rates and the band, so that spectra of any length meet any band.
// kvl-fuzz: links KvlQtCommon HyIface KvlCommon Qt6::Core Qt6::Network
// kvl-fuzz: support StreamEncoder
// An input makes and frees an array of megabytes (the adapter's frame ring). AddressSanitizer marks the
// shadow of such an array at each step of its life, and above its default threshold it maps that shadow
// afresh instead of clearing it, so that each page of it faults in again at the next mark. Cleared in
// place, the shadow stays mapped: the same marks, the same checks.
// kvl-fuzz: asan clear_shadow_mmap_threshold=1073741824
#include <cmath>
#include <cstdlib>

#include "fuzz/FuzzSeeds.h"
#include "hyiface/device/HylJobSettings.h"
#include "qtcommon/devicelink/HylStreamAdapter.h"
#include "qtcommon/logging/KvlNoiseFilter.h"
#include "support/StreamEncoder.h"

namespace {

const HylStreamType kTypes[]
    = {HylStreamWaveform,     HylStreamSpectrum,     HylStreamSensor, HylStreamWaveformScan,
       HylStreamSpectrumScan, HylStreamSpectrumFile, HylStreamEpoch,  HylStreamType(99)};

volatile double g_sink;

uint16_t be16(const uint8_t *p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

constexpr size_t kSetupBytes = 10;

} // namespace

// Input: type selector, piece size, WAV rate (u16 × 8), FFT rate (u16 × 8), band low and high (u16 Hz),
// then the stream.
std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    using namespace StreamEncoder;
    const Bytes key = eventKey(1, 1700000000, 8000);
    const Bytes wavHeader
        = frame('2', cat({key, deviceInfo(0, 5, {1, 2, 3}, 1234, -1765), streamStatus(215, 450, 87, 1, 1, 0),
                          wavSetup(8000, 3, 0x82, 0), amplScaling(0, 4, 2, 32767, 0, 3000000, -3000000)}));
    const Bytes wavData = frame('1', cat({key, dataChunk(0, 1, 0x82, 100, Bytes(200, 0x21))}));
    const Bytes nextHeader = frame('2', cat({eventKey(1, 1700000001, 24000), wavSetup(8000, 3, 0x82, 0)}));
    Bytes bins(410);
    for (size_t i = 0; i < bins.size(); ++i)
        bins[i] = uint8_t(i * 7);
    const Bytes spectrum = frame('1', cat({key, dataChunk(0, 1, 0x81, uint16_t(bins.size()), bins)}));
    const Bytes note = frame('0', notify(5));
    const Bytes status = frame('5', cat({trigStatus(2, {1, 2, 0, 0, 0}), endOfStatus()}));

    const auto seed = [](uint8_t type, uint8_t piece, uint16_t low, uint16_t high, const Bytes &stream) {
        KvlFuzzSeed s{
            type,         piece, 0x03, 0xE8, 0x1F, 0x40, uint8_t(low >> 8), uint8_t(low), uint8_t(high >> 8),
            uint8_t(high)};
        kvlFuzzAppend(s, stream);
        return s;
    };
    return {seed(0, 0, 0, 0, cat({wavHeader, wavData, wavData, nextHeader, note})),
            seed(0, 7, 0, 0, cat({wavHeader, wavData, status})),
            seed(1, 0, 1000, 9000, cat({spectrum, spectrum})),
            seed(1, 5, 30000, 31000, cat({Bytes{'x', '*'}, spectrum, note})),
            seed(5, 3, 0, 0, cat({spectrum, status}))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kSetupBytes)
        return 0;
    const HylStreamType type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const size_t piece = data[1] ? data[1] : size;
    const uint32_t wavRate = uint32_t(be16(data + 2)) * 8;
    const uint32_t fftRate = uint32_t(be16(data + 4)) * 8;
    const int low = be16(data + 6);
    const int high = be16(data + 8);
    data += kSetupBytes;
    size -= kSetupBytes;

    const HylDeviceId id(HylDeviceType(5), 1234);
    HylStreamAdapter adapter(type, 51678, id, 1000, false);
    HylDevice device(id.serialNo(), id.devType(), KvlNetHostInfo(), HylJobTagMap());
    HylJobSettings job(HylJobTagMap{});
    job.setWavRate(SampRate(wavRate));
    job.setFftRate(SampRate(fftRate));
    device.setJobSettings(job);
    adapter.updateDeviceInfo(device);

    CSignalPowerSettings band;
    band.setRates(int(wavRate), int(fftRate), true);
    band.setMinFreqFFT(low);
    band.setMaxFreqFFT(high);
    adapter.setSignalPowerSet(band);
    // A short curve on odd inputs: spectra longer than the curve must pass unfiltered.
    auto curve = std::make_shared<KvlNoiseFilter>(id, QString(), SampRate(fftRate));
    curve->data().assign(size_t(low % 512), 3.5f);
    adapter.setNoiseFilter(curve);
    adapter.setNoiseFiltMode(NoiseFilterSubtract, QString());

    QObject::connect(&adapter, &HylStreamAdapter::streamDataReady, &adapter,
                     [](std::shared_ptr<HylStreamDataPayload> payload, HylDeviceId) {
                         const auto chunk = payload->data();
                         if (chunk && chunk->isNoiseFiltered()) {
                             const auto values = chunk->dData();
                             if (!values)
                                 std::abort();
                             for (uint32_t i = 0; i < chunk->numSamples(); ++i)
                                 g_sink = g_sink + values[i];
                         }
                     });
    QObject::connect(&adapter, &HylStreamAdapter::signalTotalPower, &adapter,
                     [](const HylDeviceId &, double v) {
                         if (std::isnan(v) || std::isinf(v))
                             std::abort();
                         g_sink = g_sink + v;
                     });

    for (size_t at = 0; at < size; at += piece)
        adapter.takeReceived(data + at, std::min(piece, size - at));
    return 0;
}
