// Seeds of fuzz_commandadapter: scripts of answers as a device writes them, data-collect answers large
// (up to the largest frame) and small, with and without the next-at-once bit, ordinary answers, noise and
// raw frames between them, in and out of scan mode, cut into reads of several sizes and near frame starts.
// kvl-fuzz: links HyIface KvlCommon Qt6::Core
// kvl-fuzz: support ControlEncoder
#include <QByteArray>

#include "fuzz/FuzzSeeds.h"
#include "support/ControlEncoder.h"

namespace {

// Steps of the target's script.
KvlFuzzSeed collect(uint16_t sampleBytes, uint8_t fill, bool nextAtOnce = false)
{
    return {0, uint8_t(sampleBytes), uint8_t(sampleBytes >> 8), fill, uint8_t(nextAtOnce ? 1 : 0)};
}
const KvlFuzzSeed ordinary{1};
KvlFuzzSeed noise(const QByteArray &bytes)
{
    KvlFuzzSeed step{2, uint8_t(bytes.size() - 1)};
    step.insert(step.end(), bytes.begin(), bytes.end());
    return step;
}
KvlFuzzSeed raw(const QByteArray &bytes)
{
    KvlFuzzSeed step{3, uint8_t(bytes.size() - 1)};
    step.insert(step.end(), bytes.begin(), bytes.end());
    return step;
}
KvlFuzzSeed cutInto(uint8_t bytes)
{
    return {4, bytes};
}
KvlFuzzSeed cutBack(uint16_t bytes)
{
    return {5, uint8_t(bytes), uint8_t(bytes >> 8)};
}

KvlFuzzSeed script(uint8_t mode, uint8_t reads, std::initializer_list<KvlFuzzSeed> steps)
{
    KvlFuzzSeed seed{mode, reads};
    for (const KvlFuzzSeed &step : steps)
        kvlFuzzAppend(seed, step);
    return seed;
}

} // namespace

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    const uint16_t largest = 0xFFFF; // clamped to the largest wave a frame carries
    const QByteArray undecodable = ControlEncoder::frame('S', QByteArray("\x00\x09\x00", 3));
    const QByteArray unknown = ControlEncoder::frame('k', QByteArray("\x01\x02", 2));

    // Mode byte: bit 0 scan mode, bits 1-7 the mask; reads byte: size code, varying, toggling.
    return {
        script(0x00, 0x1F, {ordinary, collect(300, 1), ordinary, collect(3000, 2)}),
        script(0x01 | 0x20, 0x3F, {collect(largest, 1), collect(largest, 2), ordinary, collect(largest, 3)}),
        // Reads ending inside the next answer's first bytes, behind answers of the largest size.
        script(0x01 | 0x20, 0x3F,
               {collect(largest, 1), cutInto(3), collect(largest, 2), cutInto(5), collect(0xFF00, 3),
                cutInto(1), ordinary, collect(largest, 4)}),
        script(0x01 | 0x30, 0x40 | 0x10,
               {collect(30, 1), ordinary, noise("xy"), collect(60, 2, true), noise("\x01C\x05"),
                collect(90, 3)}),
        script(
            0x01 | 0x20, 0x80 | 0x40 | 0x25,
            {collect(largest, 1), ordinary, collect(0x8000, 2), cutBack(100), collect(900, 3), cutInto(2)}),
        script(0x01 | 0x20, 0x40 | 0x07,
               {collect(600, 1), raw(undecodable), collect(600, 2), raw(unknown), ordinary, collect(600, 3)}),
    };
}
