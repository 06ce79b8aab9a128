// The whole data path for 16 devices streaming 24-bit samples at 512000 S/s: one second of their data
// per iteration, each device's frames received into its ring, decoded by its stream reader, converted to
// floats for the processors (unpackData) and written to its WAV log by its KvlWavWriter. The budget is
// 10 % of one core: the process CPU time (writer threads included) per second of data, as "core_percent".
// Frames of the largest payload (65535 bytes: event key, chunk header and 21835 samples) and of 16 KiB
// (5460 samples). Each device's samples decoded and bytes written are checked against what was sent: the
// samples counted, each file's data read back outside the timing and compared with the bytes sent.
// kvl-bench: links HyIface KvlCommon
// kvl-bench: support StreamEncoder
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bench/BenchFiles.h"
#include "bench/BenchPairs.h"
#include "common/CircularByteBuffer.h"
#include "hyiface/logfiles/KvlWavInfoData.h"
#include "hyiface/logfiles/KvlWavWriter.h"
#include "hyiface/protocol/HylSampleUnpack.h"
#include "hyiface/protocol/HylStreamProcessor.h"
#include "support/StreamEncoder.h"

namespace {

constexpr int kDevices = 16;
constexpr uint32_t kRate = 512000;

// One second of one device's frames, samplesPerFrame each (the last one shorter).
std::vector<std::vector<uint8_t>> secondOfFrames(uint32_t samplesPerFrame)
{
    using namespace StreamEncoder;
    std::vector<std::vector<uint8_t>> frames;
    const Bytes key = eventKey(0, 1700000000, 1);
    for (uint32_t first = 0; first < kRate; first += samplesPerFrame) {
        const uint32_t n = std::min(samplesPerFrame, kRate - first);
        Bytes pcm(size_t(n) * 3);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = uint8_t((first * 3 + i) * 131 + 7);
        frames.push_back(frame('1', cat({key, dataChunk(first, 1, 0x83, uint16_t(n), pcm)})));
    }
    return frames;
}

// True when the file ends with the second's sample bytes as sent (byte k of the second is k·131 + 7).
bool holdsSecond(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(-std::streamoff(kRate * 3), std::ios::end);
    std::vector<uint8_t> bytes(size_t(kRate) * 3);
    if (!in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size())))
        return false;
    for (size_t k = 0; k < bytes.size(); ++k)
        if (bytes[k] != uint8_t(k * 131 + 7))
            return false;
    return true;
}

void feed(KvlWavWriter &writer, KvlWavEventData *record, int time = 0, uint64_t seq = 0)
{
    WavStreamEvent event(record, time, seq);
    for (int i = 0; i < 10 && !event.isConsumed(); ++i)
        writer.dispatch(&event);
}

void pipeline(benchmark::State &state, uint32_t samplesPerFrame)
{
    const std::vector<std::vector<uint8_t>> frames = secondOfFrames(samplesPerFrame);
    std::vector<std::unique_ptr<CircularByteBuffer>> rings;
    std::vector<std::unique_ptr<HylStreamProcessor>> readers;
    for (int d = 0; d < kDevices; ++d) {
        rings.push_back(std::make_unique<CircularByteBuffer>(HylStreamProcessor::MinBufferCapacity * 2));
        readers.push_back(std::make_unique<HylStreamProcessor>(HylStreamWaveform));
    }
    std::vector<float> floats(samplesPerFrame);
    KvlWavSetupData setup;
    setup.setSampleRate(kRate);
    setup.setBitDepth(24);
    double cpu = 0;
    uint64_t second = 0;
    bool checked = true;
    std::vector<std::filesystem::path> files;
    for (auto _ : state) {
        files.clear();
        const double cpuStart = kvlProcessCpuSeconds();
        for (int d = 0; d < kDevices; ++d) {
            KvlWavWriter writer(3600, kvlBenchDir().wstring());
            KvlWavInfoDataHF info;
            info.setDeviceType(HYL_DEV_HYDREL_HF, 0);
            info.setSerialNo(uint16_t(1000 + d), 0);
            info.setFilename("dev" + std::to_string(d) + "_" + std::to_string(second));
            info.setTime(1700000001);
            feed(writer, &info, int(info.timestamp()));
            feed(writer, &setup);
            CircularByteBuffer &ring = *rings[size_t(d)];
            HylStreamProcessor &reader = *readers[size_t(d)];
            uint64_t decoded = 0;
            const auto take = [&] {
                StreamInputEvent event(ring);
                while (!reader.outOfData()) {
                    reader.dispatch(&event);
                    if (!reader.isAtEndState())
                        continue;
                    const auto payload
                        = std::dynamic_pointer_cast<const HylStreamDataPayload>(reader.message()->payload());
                    if (!payload || !payload->data())
                        continue;
                    decoded += payload->data()->numSamples();
                    unpackData(payload, floats.data());
                    benchmark::DoNotOptimize(floats.data());
                    KvlWavDataChunk chunk;
                    chunk.setNumChannels(1);
                    chunk.setBitDepth(24);
                    chunk.setNumSamples(payload->data()->numSamples());
                    chunk.setSampleNum(payload->data()->sampleNum());
                    chunk.setData(payload->data()->data().get());
                    feed(writer, &chunk);
                }
            };
            for (const std::vector<uint8_t> &frame : frames) {
                ring.write(frame.data(), frame.size());
                reader.notifyDataAvailable();
                take();
            }
            // The second's last frame waits for the next one's start; here the device's second ends.
            if (reader.isHoldingFrame()) {
                reader.drain();
                take();
            }
            writer.setStopLogging(true);
            writer.finishFile();
            checked = checked && decoded == kRate && writer.dataWritten() == uint64_t(kRate) * 3;
            files.push_back(kvlBenchDir() / writer.outputFileName());
        }
        cpu += kvlProcessCpuSeconds() - cpuStart;
        ++second;
        state.PauseTiming();
        for (const auto &file : files)
            checked = checked && holdsSecond(file);
        kvlBenchClearDir();
        state.ResumeTiming();
    }
    if (!checked) {
        state.SkipWithError("a device's samples were not all decoded, or its file does not hold them");
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kDevices * kRate * 3);
    // Seconds of CPU per second of data, in percent of one core.
    state.counters["core_percent"] = 100.0 * cpu / double(state.iterations());
}

void registerPipeline()
{
    benchmark::RegisterBenchmark("Pipeline16x512kSps24bit/64KiB-frames",
                                 [](benchmark::State &s) { pipeline(s, 21835); })
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Pipeline16x512kSps24bit/16KiB-frames",
                                 [](benchmark::State &s) { pipeline(s, 5460); })
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    kvlBenchBudget("Pipeline16x512kSps24bit", "core_percent", 10.0, "% of one core");
}

} // namespace

KVL_BENCH_REGISTER(registerPipeline);
