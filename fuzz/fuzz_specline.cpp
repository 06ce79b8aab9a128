// Spectrum data lines of a stored log, read one by one into spectrum records as replay reads them (no
// file involved, so it runs fast); the record's bins are touched up to the count the line gave.
// kvl-fuzz: links HyIface KvlCommon
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/SpecSeeds.h"

namespace {

volatile uint64_t g_sink;

void use(uint64_t v)
{
    g_sink = g_sink + v;
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    // The data lines of logs our writer made; byte 0 picks the start date form.
    std::vector<KvlFuzzSeed> seeds;
    for (unsigned bins : {820u, 5u}) {
        const std::string log = kvlSeedSpectrumLog(bins, 2, 1709683199);
        const size_t data = log.find("Data:\n");
        if (data == std::string::npos)
            continue;
        const size_t headings = log.find('\n', data + 6);
        KvlFuzzSeed seed{0};
        kvlFuzzAppend(seed, kvlFuzzSeedFromText(log.substr(headings + 1)));
        seeds.push_back(seed);
    }
    return seeds;
}

// The values read back may be anything a damaged line holds: touch them without converting a float that
// an integer cannot represent.
template<typename F>
static uint64_t toBits(F value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(value) < sizeof(bits) ? sizeof(value) : sizeof(bits));
    return bits;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const char *dates[] = {"2024-03-05", "", "1970-01-01", "2038-01-19"};
    const std::string startDate = dates[data[0] & 3];
    const uint64_t startTime = (data[0] & 4) ? 0 : 1709683199;
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        KvlSpectrumFileData record;
        if (!record.deserialise(line, startTime, startDate))
            continue;
        const std::shared_ptr<uint8_t[]> bins = record.readSpectrum();
        if (record.numBins() > 0 && bins)
            use(bins[0] + bins[size_t(record.numBins()) - 1]);
        use(toBits(record.temperature()) + toBits(record.humidity()) + record.firstSample()
            + record.dataTime() + record.seqNum() + record.comment().size());
    }
    return 0;
}
