// A stored spectrum/event log as replay opens and plays it: the header read from the file
// (KvlSpectrumFileHeader::deserialise), then the replay reader's line step (KvlFFTDataThread::nextLine) from
// the data section to its end, which it must reach within a step a line, and every data line after the
// column headings read into a spectrum record with the header's start date, the record's bins touched up to
// the count the line gave.
// kvl-fuzz: links KvlQtCommon HyIface KvlCommon Qt6::Core
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/SpecSeeds.h"
#include "qtcommon/logging/KvlFFTFile.h"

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
    // One as a crash leaves it: without its last line end.
    std::string cut = kvlSeedSpectrumLog(16, 2, 1700000000);
    cut.pop_back();
    return {kvlFuzzSeedFromText(kvlSeedSpectrumLog(820, 3, 1709683199)),
            kvlFuzzSeedFromText(kvlSeedSpectrumLog(16, 2, 1700000000)),
            kvlFuzzSeedFromText(kvlSeedSpectrumLog(820, 1, 0)), kvlFuzzSeedFromText(cut)};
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

    std::ifstream in(file, std::ios::in | std::ios::binary);
    int64_t readPos = dataPos;
    std::string line;
    // Every step reads a line or ends the file: as many steps as it has bytes after the header, and one to
    // find its end, at most.
    bool headings = true;
    for (size_t step = 0;; ++step) {
        if (step > size - size_t(dataPos) + 1)
            std::abort(); // the reader never reaches the end of the file
        const KvlFFTDataThread::LineStep read = KvlFFTDataThread::nextLine(in, readPos, line);
        if (read == KvlFFTDataThread::LineStep::End)
            break;
        if (read != KvlFFTDataThread::LineStep::Read || std::exchange(headings, false))
            continue;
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
