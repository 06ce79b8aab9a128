// The INFO records of WAV log files (single device and array forms), read from the LIST body as the
// header reader hands it over; whatever is read must answer every accessor and write itself out again.
// kvl-fuzz: links HyIface KvlCommon
#include <cstdlib>
#include <memory>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/WavSeeds.h"

namespace {

volatile uint64_t g_sink;

void use(uint64_t v)
{
    g_sink = g_sink + v;
}

void exercise(KvlWavInfoData &info)
{
    const int channels = info.numChannels();
    use(uint64_t(info.timestamp()) + info.seqNum() + info.filename().size() + info.creatorStr().size()
        + uint64_t(int64_t(info.voltsPk())) + info.datetimeStr().size() + uint64_t(info.maxCount()));
    for (int ch = 0; ch <= channels + 1 && ch < 256; ++ch) {
        const auto c = static_cast<unsigned char>(ch);
        use(info.deviceStr(c).size() + uint64_t(info.deviceType(c)) + info.serialNo(c)
            + info.hwRelease(c).size() + info.hwVersion(c).size() + uint64_t(info.sensitivity(c))
            + uint64_t(info.temperature(c)) + info.humidity(c) + info.batteryPercent(c)
            + info.modelStr(c).size());
    }
    use(uint64_t(info.sensitivitySerial(short(info.serialNo(0)))));
    const std::vector<uint8_t> written = info.serialized();
    uint64_t length = 0;
    std::vector<uint8_t> buffer(written.size() + 16);
    info.serialize(&length, buffer.data());
    if (length > written.size() + 16)
        std::abort();
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    std::vector<KvlFuzzSeed> seeds;
    for (bool array : {false, true}) {
        KvlFuzzSeed seed{uint8_t(array)};
        kvlFuzzAppend(
            seed, kvlSeedInfo(array, array ? "array_20261213_101500" : "ABCD_20261213_101500")->serialized());
        seeds.push_back(seed);
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // Byte 0 picks the form (single device, array); the rest is the LIST body.
    if (data[0] & 1) {
        std::unique_ptr<KvlWavInfoDataGTN> rec(KvlWavInfoDataGTN::create(data + 1, size - 1));
        exercise(*rec);
    } else {
        std::unique_ptr<KvlWavInfoDataHF> rec(KvlWavInfoDataHF::create(data + 1, size - 1));
        exercise(*rec);
    }
    return 0;
}
