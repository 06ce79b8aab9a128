// Spectrum log lines of 820 bins (a device spectrum) written through KvlSpecWriter, 500 lines a file,
// against writing the same bytes already formatted (the same file's text, line by line through an
// ofstream). The difference is the cost of formatting the numbers. Wall-clock time. Every log written
// must be as long as the text it is measured against and read back (outside the timing) to the bins sent,
// line by line, or no ratio is printed.
//
// Reading: spectrum lines of 820, 8193 and 32767 bins through the log reader, against finding the same
// fields and reading their numbers with from_chars, goal <= 4x at every length (CPU time): the reader's
// cost per bin must not grow with the line. Every line must read back to its bins.
// kvl-bench: links HyIface KvlCommon
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "bench/BenchFiles.h"
#include "bench/BenchPairs.h"
#include "hyiface/logfiles/KvlSpecWriter.h"
#include "hyiface/logfiles/KvlSpectrumEventData.h"
#include "hyiface/logfiles/KvlSpectrumFileHeader.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"

namespace {

constexpr uint16_t kBins = 820;
constexpr int kLines = 500;
constexpr int kReadLines = 4;

// The level of a bin on a line of the logs written and read here.
uint8_t levelOf(int line, int bin)
{
    return uint8_t(bin * 7 + line * 13);
}

// True when values holds the levels of the line's bins.
bool holdsLevels(const uint8_t *values, int bins, int line)
{
    for (int b = 0; b < bins; ++b)
        if (values[b] != levelOf(line, b))
            return false;
    return true;
}

struct Records
{
    KvlSpectrumFileHeader header;
    std::vector<std::unique_ptr<KvlSpectrumFileData>> lines;
};

Records &records()
{
    static Records r = [] {
        Records rec;
        rec.header.setStartDt(1709683199);
        rec.header.setDeviceId(HylDeviceId(HYL_DEV_HYDREL_HF, 1234));
        rec.header.setSampleRate(64000);
        rec.header.setAccums(4);
        for (int i = 0; i < kLines; ++i) {
            auto *bytes = new uint8_t[kBins];
            for (unsigned b = 0; b < kBins; ++b)
                bytes[b] = levelOf(i, int(b));
            auto *key = new stKEY_CHUNK_V0{};
            key->timeStamp = int32_t(1709683200 + i);
            HylStreamDataPayload payload(
                std::make_shared<HylEventKeyChunkV0>(key),
                std::make_shared<HylStreamDataChunkV0>(0, 1, 1, kBins, bytes, false));
            rec.lines.emplace_back(KvlSpectrumFileData::fromStreamData(payload));
            rec.lines.back()->setTemperature(21.5f);
            rec.lines.back()->setSeqNum(uint64_t(i));
        }
        return rec;
    }();
    return r;
}

void feed(KvlSpecWriter &writer, KvlSpectrumEventData *record)
{
    SpecStreamEvent event(record);
    for (int guard = 0; !event.isConsumed() && guard < 10; ++guard)
        writer.dispatch(&event);
}

// Writes one log through the writer; returns its file name.
std::wstring writeLog(const std::wstring &name)
{
    Records &r = records();
    KvlSpecWriter writer(3600, kvlBenchDir().wstring());
    r.header.setFname(name);
    feed(writer, &r.header);
    const std::wstring file = writer.outputFileName();
    for (auto &line : r.lines)
        feed(writer, line.get());
    writer.finishFile();
    return file;
}

std::vector<std::string> &preformatted()
{
    static std::vector<std::string> lines = [] {
        const std::wstring file = writeLog(L"preformat");
        std::ifstream in(kvlBenchDir() / file, std::ios::binary);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line + "\n");
        kvlBenchClearDir();
        return out;
    }();
    return lines;
}

// True when the log's spectrum lines read back to the bins sent, every line in order.
bool readsBack(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    int lines = 0;
    for (std::string line; std::getline(in, line);) {
        KvlSpectrumFileData record;
        if (!record.deserialise(line, 1709683199, std::string()))
            continue;
        const std::shared_ptr<uint8_t[]> bins = record.readSpectrum();
        if (lines >= kLines || !bins || !holdsLevels(bins.get(), kBins, lines))
            return false;
        ++lines;
    }
    return lines == kLines;
}

void throughWriter(benchmark::State &state)
{
    uint64_t n = 0, bytes = 0;
    for (const std::string &l : preformatted())
        bytes += l.size();
    bool complete = true;
    for (auto _ : state) {
        const std::wstring file = writeLog(L"spec_" + std::to_wstring(n++));
        state.PauseTiming();
        std::error_code ec;
        complete = complete && std::filesystem::file_size(kvlBenchDir() / file, ec) == bytes
                   && readsBack(kvlBenchDir() / file);
        kvlBenchClearDir();
        state.ResumeTiming();
    }
    if (!complete) {
        state.SkipWithError("a log is not as long as the text it is measured against or does not read back");
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

void plainWrite(benchmark::State &state)
{
    const std::vector<std::string> &lines = preformatted();
    uint64_t n = 0, bytes = 0;
    for (const std::string &l : lines)
        bytes += l.size();
    for (auto _ : state) {
        {
            std::ofstream out(kvlBenchDir() / ("plain_" + std::to_string(n++) + ".txt"), std::ios::binary);
            for (const std::string &l : lines)
                out.write(l.data(), std::streamsize(l.size()));
        }
        state.PauseTiming();
        kvlBenchClearDir();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

// Lines of n bins as the writer lays them out, for reading back.
const std::vector<std::string> &linesOf(int bins)
{
    static std::map<int, std::vector<std::string>> cache;
    std::vector<std::string> &lines = cache[bins];
    if (lines.empty()) {
        std::vector<uint8_t> values(static_cast<size_t>(bins));
        for (int i = 0; i < kReadLines; ++i) {
            for (int b = 0; b < bins; ++b)
                values[size_t(b)] = levelOf(i, b);
            KvlSpectrumFileData record;
            record.setSpectrum(values.data());
            record.setNumBins(int16_t(bins));
            record.setDataTime(1709683200 + uint64_t(i));
            std::ostringstream os;
            os << record;
            std::string line = os.str();
            line.pop_back(); // as getline leaves it
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

// Reads kReadLines lines of state.range(0) bins through the log reader; each must give back its bins.
void throughReader(benchmark::State &state)
{
    const int bins = int(state.range(0));
    const std::vector<std::string> &lines = linesOf(bins);
    bool complete = true;
    std::string text;
    for (auto _ : state) {
        for (int i = 0; i < kReadLines; ++i) {
            text = lines[size_t(i)];
            KvlSpectrumFileData record;
            const bool read = record.deserialise(text, 1709683199, std::string());
            const std::shared_ptr<uint8_t[]> values = record.readSpectrum();
            complete = complete && read && record.numBins() == bins && values
                       && holdsLevels(values.get(), bins, i);
        }
    }
    if (!complete) {
        state.SkipWithError("a line does not read back to the bins written");
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(lines[0].size()) * kReadLines);
}

// The least a reader of those lines does: each line copied, each field found and each bin's number read
// into its byte, compared as the reader's are.
void plainParse(benchmark::State &state)
{
    const int bins = int(state.range(0));
    const std::vector<std::string> &lines = linesOf(bins);
    bool complete = true;
    std::string text;
    std::vector<uint8_t> values(static_cast<size_t>(bins));
    for (auto _ : state) {
        for (int i = 0; i < kReadLines; ++i) {
            text = lines[size_t(i)];
            const char *at = text.data();
            const char *end = text.data() + text.size();
            int field = 0, stored = 0;
            while (const char *tab = static_cast<const char *>(std::memchr(at, '\t', size_t(end - at)))) {
                if (field++ >= 6 && stored < bins) {
                    int value = 0;
                    std::from_chars(at, tab, value);
                    values[size_t(stored++)] = uint8_t(value);
                }
                at = tab + 1;
            }
            complete = complete && stored == bins && holdsLevels(values.data(), bins, i);
        }
    }
    if (!complete) {
        state.SkipWithError("a line does not parse to the bins written");
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(lines[0].size()) * kReadLines);
}

void registerSpec()
{
    kvlBenchPair("KvlSpecWriter/820-bins-500-lines", throughWriter, "ofstream of the same text", plainWrite,
                 3.0, KvlBenchClock::Real);
    // A device spectrum, a 16384-point one and the longest line a log holds.
    const KvlBenchPair read = kvlBenchPair("KvlSpectrumFileData::deserialise", throughReader,
                                           "from_chars of the same fields", plainParse, 4.0);
    for (benchmark::internal::Benchmark *b : {read.measured, read.limit})
        b->Arg(820)->Arg(8193)->Arg(32767)->Unit(benchmark::kMicrosecond);
}

} // namespace

KVL_BENCH_REGISTER(registerSpec);
