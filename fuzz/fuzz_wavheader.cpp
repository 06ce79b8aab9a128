// The WAV log header reader, as replay drives it: file bytes arrive in blocks into a ring of one header
// block and the reader parses RIFF/RIFX, the INFO record, fmt and the data size. Whatever it accepts is
// then read the way replay reads it (every INFO accessor for every channel, the fmt record).
// kvl-fuzz: links HyIface KvlCommon
#include <cstdlib>
#include <iostream>

#include "common/CircularByteBuffer.h"
#include "fuzz/FuzzSeeds.h"
#include "fuzz/WavSeeds.h"
#include "hyiface/logfiles/KvlWavHeaderProcessor.h"

namespace {

volatile uint64_t g_sink;

void use(uint64_t v)
{
    g_sink = g_sink + v;
}

void readInfo(const KvlWavInfoData &info, int channels)
{
    use(uint64_t(info.timestamp()) + info.seqNum() + info.filename().size() + info.creatorStr().size()
        + uint64_t(int64_t(info.voltsPk())) + info.datetimeStr().size() + info.numChannels()
        + uint64_t(info.maxCount()));
    for (int ch = 0; ch <= channels + 1 && ch < 256; ++ch) {
        const auto c = static_cast<unsigned char>(ch);
        use(info.deviceStr(c).size() + uint64_t(info.deviceType(c)) + info.serialNo(c)
            + info.hwRelease(c).size() + info.hwVersion(c).size() + uint64_t(info.sensitivity(c))
            + uint64_t(info.temperature(c)) + info.humidity(c) + info.batteryPercent(c)
            + info.modelStr(c).size());
    }
    use(uint64_t(info.sensitivitySerial(1234)));
    use(info.serialized().size());
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    std::vector<KvlFuzzSeed> seeds;
    for (bool array : {false, true})
        for (unsigned bits : {16u, 24u, 32u})
            for (bool big : {false, true}) {
                KvlFuzzSeed seed{uint8_t(array ? 3 : 1), 0x3F};
                kvlFuzzAppend(seed, kvlSeedWavFile(array, bits, big));
                seeds.push_back(seed);
            }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // Byte 0: the channel count replay expects; byte 1: the block size the file arrives in.
    const int channels = data[0];
    const size_t block = 1 + (data[1] & 0x3F) * 17;
    data += 2;
    size -= 2;

    KvlWavHeaderProcessor reader(channels);
    CircularByteBuffer ring(KvlWavWriter::HeaderBufferSize);
    WavReadEvent event(ring);
    size_t pos = 0;
    // Each dispatch consumes bytes or moves on; far more than that means the reader is stuck.
    uint64_t guard = 4 * (size + 64);
    while (!reader.isAtEndState()) {
        if (reader.needMore() || ring.size() == 0) {
            if (pos >= size)
                break;
            const size_t n = std::min(block, size - pos);
            const uint64_t stored = ring.write(data + pos, n);
            if (stored == 0 && reader.needMore())
                break; // the header does not fit the block replay reads: replay gives up the same way
            pos += stored;
        }
        reader.dispatch(&event);
        if (guard-- == 0) {
            std::cerr << "WAV header reader makes no progress" << std::endl;
            std::abort();
        }
    }
    use(uint64_t(reader.errorCode()) + reader.headerSize() + reader.listChunkSize() + reader.isBigEndian());
    if (const auto header = reader.header()) {
        use(header->dataSize() + header->isBigEndian());
        if (const auto fmt = header->fmt())
            use(fmt->compCode() + fmt->numChannels() + fmt->sampleRate() + fmt->bytesPerSec()
                + fmt->blockAlign() + fmt->bitsPerSamp());
        if (const auto info = header->info())
            readInfo(*info, channels);
    }
    return 0;
}
