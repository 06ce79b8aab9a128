// A stored spectrum/event log as replay opens it: the header read from the file (KvlSpectrumFileHeader::
// deserialise), then every data line after the column headings read into a spectrum record with the
// header's start date, the record's bins touched up to the count the line gave.
// kvl-fuzz: links HyIface KvlCommon
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/SpecSeeds.h"

namespace {

volatile uint64_t g_sink;

void use(uint64_t v)
{
    g_sink = g_sink + v;
}

// Levels read back may be anything a damaged file holds: touch them by their bits, never by converting
// a float that an integer cannot represent.
uint64_t toBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    return {kvlFuzzSeedFromText(kvlSeedSpectrumLog(820, 3, 1709683199)),
            kvlFuzzSeedFromText(kvlSeedSpectrumLog(16, 2, 1700000000)),
            kvlFuzzSeedFromText(kvlSeedSpectrumLog(820, 1, 0))};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::filesystem::path file
        = std::filesystem::temp_directory_path() / ("kvl-fuzz-speclog-" + std::to_string(getpid()) + ".txt");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    }
    KvlSpectrumFileHeader header;
    const int64_t dataPos = header.deserialise(file.wstring());
    if (dataPos < 0)
        return 0;
    if (uint64_t(dataPos) > size)
        std::abort(); // a position beyond the file
    use(header.startDt() + header.sampleRate() + toBits(header.readBinWidth()) + header.startDate().size()
        + header.strTimeZone().size());

    std::istringstream rest(
        std::string(reinterpret_cast<const char *>(data) + dataPos, size - size_t(dataPos)));
    std::string line;
    std::getline(rest, line); // the column headings
    while (std::getline(rest, line)) {
        KvlSpectrumFileData record;
        if (!record.deserialise(line, header.startDt(), header.startDate()))
            continue;
        const std::shared_ptr<uint8_t[]> bins = record.readSpectrum();
        if (record.numBins() > 0 && bins)
            use(bins[0] + bins[size_t(record.numBins()) - 1]);
        use(toBits(record.temperature()) + toBits(record.humidity()) + record.firstSample());
    }
    return 0;
}
