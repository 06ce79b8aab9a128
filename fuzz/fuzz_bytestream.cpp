// The stream every payload, chunk, tag and record reader takes its bytes from: reads of every width in
// an order the input chooses must stay inside the bytes and keep the count of what is left exact.
// kvl-fuzz: links KvlCommon
#include <cstdlib>

#include "common/ByteStream.h"
#include "fuzz/FuzzSeeds.h"

std::vector<KvlFuzzSeed> kvlFuzzSeeds()
{
    return {KvlFuzzSeed{0, 1, 2, 3, 4, 5, 6, 7},
            KvlFuzzSeed{3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the read widths; the rest is the stream.
    const uint8_t plan = data[0];
    ByteStream stream(data + 1, size - 1);
    uint64_t left = size - 1;
    for (int step = 0; left > 0 && step < 64; ++step) {
        bool ok = false;
        uint64_t width = 0;
        switch ((plan >> (step % 4 * 2)) & 3) {
        case 0: {
            uint8_t v;
            ok = stream.readRaw(v);
            width = 1;
            break;
        }
        case 1: {
            uint16_t v;
            ok = stream.readRaw(v);
            width = 2;
            break;
        }
        case 2: {
            uint32_t v;
            ok = stream.readRaw(v);
            width = 4;
            break;
        }
        default: {
            double v;
            ok = stream.readRaw(v);
            width = 8;
            break;
        }
        }
        if (ok != (width <= left))
            std::abort();
        left = ok ? left - width : 0;
        if (stream.bytesAvailable() != left)
            std::abort();
    }
    return 0;
}
