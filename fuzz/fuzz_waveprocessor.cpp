// The wave stream processor fed with what a stream can carry: headers of any rate, channel count, bit depth
// and chunk counts, data payloads of any size, channel count, depth and event marks, in any order with the
// job's configuration calls in between. Nothing may be read or written beyond a buffer, and nothing may
// throw. Rates are kept to what a device streams (below 600000 S/s) so that a run stays fast; the refusal
// of absurd rates has its own test.
// kvl-fuzz: links KvlQtAcoustics KvlQtCommon HyIface KvlCommon Qt6::Core
// kvl-fuzz: support WavePayloads
// An input makes and frees arrays of megabytes (the processor's blocks). AddressSanitizer marks the shadow of
// such an array at each step of its life, and above its default threshold it maps that shadow afresh instead
// of clearing it, so that each page of it faults in again at the next mark. Cleared in place, the shadow
// stays mapped: the same marks, the same checks.
// kvl-fuzz: asan clear_shadow_mmap_threshold=1073741824
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "acoustics/KvlWaveStreamProcessor.h"
#include "fuzz/FuzzQt.h"
#include "fuzz/FuzzScript.h"
#include "fuzz/FuzzSeeds.h"
#include "support/WavePayloads.h"

namespace {

const HylDeviceId kDevice(HylDeviceType(5), 1234);

// Frames one input may feed in all: a second of the fastest stream and then some, so that the impulse
// analysis, which runs in every mode, completes a block at any rate (the third-octave bands of a stream
// above 362000 S/s all lie below its Nyquist frequency, at lower rates the top ones do not).
constexpr size_t kInputFrames = 600000;
// Of those, the frames fed while the click detector runs (FFT mode 9 at 512000 S/s): an eighth of a
// second. Each of its windows takes three transforms, which cost far more under the sanitizers than
// anything else an input does, and the part of a second that an event end sends out reaches every
// branch of it; a whole second would only repeat the same windows.
constexpr size_t kClickFrames = 65536;

// Impulse blocks a payload whose time is `seconds` after the last one's has analysed padded with zeros,
// before its own samples: the partial block, and one per missing second for gaps of 2 to 5 seconds.
size_t paddedBlocks(int32_t seconds)
{
    return seconds < 2 ? 0 : seconds <= 5 ? size_t(seconds) : 1;
}

void run(FuzzScript &s)
{
    KvlWaveStreamProcessor proc(kDevice);
    int32_t time = 1700000000;
    int steps = 0;
    size_t budget = kInputFrames;
    size_t clickBudget = kClickFrames;
    while (!s.done() && ++steps < 64) {
        switch (s.byte() % 8) {
        case 0: {
            WavePayloads::Header h;
            h.rate = uint32_t(s.word()) * (s.byte() % 10);
            h.channels = s.byte() % 5;
            h.bytesPerSample = uint8_t(1 + s.byte() % 4);
            h.deviceInfoChunks = s.byte() % 6 - 1;
            h.amplScalingChunks = s.byte() % 6 - 1;
            h.wavSetup = s.byte() % 8 != 0;
            h.streamType = s.byte() % 4 ? HylStreamWaveform : HylStreamType(s.byte());
            proc.handleStreamEventHdr(WavePayloads::header(h), kDevice);
            break;
        }
        case 1:
        case 2: {
            WavePayloads::Data d;
            d.channels = uint8_t(1 + s.byte() % 3);
            d.bytesPerSample = uint8_t(1 + s.byte() % 4);
            const uint8_t jump = s.byte();
            int32_t seconds = jump < 200 ? 1 : jump % 8;
            // The padded blocks are samples analysed too: a gap is taken only while the budget pays for
            // them (a jump of one second otherwise).
            const size_t padded = paddedBlocks(seconds) * proc.impLen();
            if (padded > budget)
                seconds = 1;
            else
                budget -= padded;
            time += seconds;
            d.time = time;
            d.seq = uint64_t(s.word()) << (s.byte() % 40);
            d.lastEvent = s.byte() % 5 == 0;
            size_t frames = std::min(size_t(s.word()) % 70000, budget);
            if (proc.FFTRegMode() == FFT_PROC_CLICKS && proc.sampleRate() == 512000) {
                frames = std::min(frames, clickBudget);
                clickBudget -= frames;
            }
            budget -= frames;
            const int32_t first = int32_t(s.word()) - 32768;
            proc.handleStreamData(WavePayloads::data(WavePayloads::ramp(frames * d.channels, first), d),
                                  kDevice);
            break;
        }
        case 3: {
            SSELSettings se;
            se.m_timeInterval = s.byte() % 40 - 2;
            se.m_timeWindow = s.byte() % 200 - 5;
            se.IRFilterPar().irType = s.byte() % 4;
            se.IRFilterPar().seCutOffFreq = s.byte() - 10;
            const uint8_t modes[] = {2, 3, 9, 4, 0};
            proc.setSEParams(FFTMode(modes[s.byte() % 5]), WAVEMode(s.byte() % 3), se, double(s.byte()));
            break;
        }
        case 4:
            proc.setTimeInterv(s.byte() % 40 - 2);
            break;
        case 5:
            proc.setStreamSoundExposure(s.byte() % 2);
            proc.setLogSoundExposureMode(HylLogMode(s.byte() % 2));
            break;
        case 6:
            proc.sewtMaxImpTime(int(s.word() % 3000) - 100);
            break;
        case 7:
            if (s.byte() % 2)
                proc.setBuffsToNull();
            else
                proc.resetContrData();
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kvlFuzzQtApplication("fuzz_waveprocessor");
    FuzzScript script(data, size);
    run(script);
    return 0;
}

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    // A 64000 S/s, 24-bit mono header in mode 2, then a second of data in two payloads; the same in mode 3
    // with an event end; and a header of 2 channels at 1000 S/s with its payloads.
    const KvlFuzzSeed header64k = {0, 0x00, 0x7D, 2, 1, 2, 0, 0, 1, 1};     // 32000 × 2
    const KvlFuzzSeed data = {1, 0, 2, 0, 0, 0, 0, 1, 0x40, 0x9C, 0, 0x80}; // 40000 frames
    const KvlFuzzSeed mode3 = {3, 12, 125, 1, 30, 1, 0, 0};
    const KvlFuzzSeed lastEvent = {2, 0, 2, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0x80}; // 1000 frames, event end
    const KvlFuzzSeed twoChannels = {0, 0xE8, 0x03, 1, 2, 2, 3, 3, 1, 1};
    const KvlFuzzSeed twoChannelData = {1, 1, 2, 0, 0, 0, 0, 1, 0xD0, 0x07, 0, 0x80};
    std::vector<KvlFuzzSeed> seeds;
    KvlFuzzSeed a = header64k;
    kvlFuzzAppend(a, data);
    kvlFuzzAppend(a, data);
    seeds.push_back(a);
    KvlFuzzSeed b = mode3;
    kvlFuzzAppend(b, header64k);
    kvlFuzzAppend(b, data);
    kvlFuzzAppend(b, lastEvent);
    seeds.push_back(b);
    KvlFuzzSeed c = twoChannels;
    kvlFuzzAppend(c, twoChannelData);
    kvlFuzzAppend(c, twoChannelData);
    seeds.push_back(c);
    // A click stream: mode 9 at 512000 S/s (64000 × 8), 40000 frames and an event end 1000 frames later.
    KvlFuzzSeed d = {3, 12, 125, 0, 30, 2, 0, 0, 0, 0x00, 0xFA, 8, 1, 2, 0, 0, 1, 1};
    kvlFuzzAppend(d, data);
    kvlFuzzAppend(d, lastEvent);
    seeds.push_back(d);
    return seeds;
}
