// WAV writing through KvlWavWriter against a plain sequential write of the same bytes to the same disk:
// one file per iteration of 128 records, each a 64 KiB frame's worth of 16-channel 24-bit samples
// (1365 instants, 65520 bytes, 8.4 MB a file), opened by its INFO record and finished at the end (as
// logging stops: the writer waits for its finishing thread). The limit writes the same header size and
// the same records with write(2) and closes the file.
//
// The goal (1.5x) is on the CPU time of the whole process, every thread, user and system: the writer's
// own work and its write calls into the page cache, against the limit's. Wall-clock time is printed
// beside it but not judged: on a machine whose disk and cores are shared it is mostly the others' load
// (writeback throttling, the finishing thread waiting for a core), which falls on the two sides
// unevenly. Each side also counts the bytes its write calls took ("written_per_file", /proc/self/io),
// which must be those of the file, so that the writer's CPU time cannot hide writing more than the
// limit. Each file must hold every byte sent, read back outside the timing (its data chunk, the file's
// last bytes, against the records sent), before any ratio is printed.
// kvl-bench: links HyIface KvlCommon
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchFiles.h"
#include "bench/BenchPairs.h"
#include "hyiface/logfiles/KvlWavInfoData.h"
#include "hyiface/logfiles/KvlWavWriter.h"

namespace {

constexpr uint8_t kChannels = 16;
constexpr uint16_t kInstants = 1365;
constexpr uint32_t kRecordBytes = uint32_t(kChannels) * 3 * kInstants;
constexpr int kRecords = 128;

const std::vector<uint8_t> &samples()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(kRecordBytes);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = uint8_t(i * 131 + 7);
        return b;
    }();
    return bytes;
}

void feed(KvlWavWriter &writer, KvlWavEventData *record, int time = 0, uint64_t seq = 0)
{
    WavStreamEvent event(record, time, seq);
    for (int i = 0; i < 10 && !event.isConsumed(); ++i)
        writer.dispatch(&event);
}

uint64_t headerBytes = 0;

// Bytes this process has handed to write calls so far ("wchar" of /proc/self/io).
uint64_t writtenSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return 0;
}

// Follows the bytes written in each iteration's timed part: read while the timing is paused, where
// nothing is written.
class WrittenBytes
{
public:
    WrittenBytes()
        : m_last(writtenSoFar())
    {}
    // The bytes written since the last call.
    uint64_t next()
    {
        const uint64_t now = writtenSoFar();
        const uint64_t written = now - m_last;
        m_last = now;
        m_total += written;
        return written;
    }
    double perFile(benchmark::State &state) const
    {
        return state.iterations() ? double(m_total) / double(state.iterations()) : 0.0;
    }

private:
    uint64_t m_last = 0, m_total = 0;
};

// The header patches of a file: its RIFF and data sizes, 4 bytes each, each time the writer's buffer goes
// to the file and once more when the file is finished.
constexpr uint64_t kPatchBytes = 8;
uint64_t patchBytes(uint64_t dataBytes)
{
    return kPatchBytes * (1 + dataBytes / KvlWavWriter::DataBufferSize);
}

// True when the file ends with the data of kRecords records of samples().
bool holdsSamples(const std::filesystem::path &file, uint64_t dataBytes)
{
    if (dataBytes != uint64_t(kRecords) * kRecordBytes)
        return false;
    std::ifstream in(file, std::ios::binary);
    in.seekg(-std::streamoff(dataBytes), std::ios::end);
    std::vector<uint8_t> record(kRecordBytes);
    for (int r = 0; r < kRecords; ++r)
        if (!in.read(reinterpret_cast<char *>(record.data()), kRecordBytes) || record != samples())
            return false;
    return true;
}

void throughWriter(benchmark::State &state)
{
    KvlWavInfoDataGTN info(kChannels);
    info.setTime(1700000001);
    KvlWavSetupData setup;
    setup.setSampleRate(512000);
    setup.setBitDepth(24);
    KvlWavDataChunk chunk;
    chunk.setNumChannels(kChannels);
    chunk.setBitDepth(24);
    chunk.setNumSamples(kInstants);
    chunk.setData(samples().data());
    uint64_t n = 0;
    bool complete = true, extra = false;
    std::filesystem::path file;
    uint64_t dataBytes = 0, fileBytes = 0;
    WrittenBytes written;
    for (auto _ : state) {
        info.setFilename("wav_" + std::to_string(n++));
        {
            KvlWavWriter writer(3600, kvlBenchDir().wstring());
            feed(writer, &info, int(info.timestamp()));
            feed(writer, &setup);
            for (int r = 0; r < kRecords; ++r) {
                chunk.setSampleNum(uint32_t(r * kInstants));
                feed(writer, &chunk);
            }
            file = kvlBenchDir() / writer.outputFileName();
            writer.setStopLogging(true);
            writer.finishFile();
            headerBytes = uint64_t(writer.riffChunkSize()) + 8 - writer.dataWritten();
            dataBytes = writer.dataWritten();
            fileBytes = uint64_t(writer.riffChunkSize()) + 8;
            std::error_code ec;
            complete = complete && std::filesystem::file_size(file, ec) == fileBytes;
        }
        state.PauseTiming();
        extra = extra || written.next() > fileBytes + patchBytes(dataBytes);
        complete = complete && holdsSamples(file, dataBytes);
        kvlBenchClearDir();
        state.ResumeTiming();
    }
    if (!complete) {
        state.SkipWithError("a WAV file does not hold every sample sent");
        return;
    }
    if (extra) {
        state.SkipWithError("the writer wrote more than its file and its size patches");
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecords * kRecordBytes);
    state.counters["written_per_file"] = written.perFile(state);
}

void plainWrite(benchmark::State &state)
{
    const std::vector<uint8_t> header(headerBytes ? headerBytes : 400, 0);
    uint64_t n = 0;
    WrittenBytes written;
    for (auto _ : state) {
        const std::string path = (kvlBenchDir() / ("plain_" + std::to_string(n++) + ".wav")).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            state.SkipWithError("cannot create a file in the benchmark folder");
            break;
        }
        bool ok = ::write(fd, header.data(), header.size()) == ssize_t(header.size());
        for (int r = 0; r < kRecords && ok; ++r)
            ok = ::write(fd, samples().data(), kRecordBytes) == ssize_t(kRecordBytes);
        ::close(fd);
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
        state.PauseTiming();
        written.next();
        kvlBenchClearDir();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRecords * kRecordBytes);
    state.counters["written_per_file"] = written.perFile(state);
}

void registerWav()
{
    const KvlBenchPair pair = kvlBenchPair("KvlWavWriter/16ch-24bit-8MB", throughWriter,
                                           "write(2) of the same bytes", plainWrite, 1.5, KvlBenchClock::Cpu);
    pair.measured->MeasureProcessCPUTime();
    pair.limit->MeasureProcessCPUTime();
}

} // namespace

KVL_BENCH_REGISTER(registerWav);
