// The network-configuration ("Duzud") reader: answers arrive as UDP datagrams from anyone on the
// network, one datagram at a time into the ring. Nothing of one datagram may be left for the next, every
// decoded answer must write itself out again, and the reader must always make progress.
// kvl-fuzz: links HyIface KvlCommon
#include <cstdlib>
#include <iostream>
#include <vector>

#include "common/CircularByteBuffer.h"
#include "hyiface/protocol/HylDuzudProcessor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The input is a run of datagrams, each a 16-bit little-endian length and its bytes (the last one
    // takes what is left).
    static CircularByteBuffer ring(65536);
    static std::vector<uint8_t> out(4 + 0xFFFF + 2);
    ring.clear();
    HylDuzudProcessor reader;
    size_t pos = 0;
    while (pos + 2 <= size) {
        size_t length = size_t(data[pos]) | (size_t(data[pos + 1]) << 8);
        pos += 2;
        if (length > size - pos)
            length = size - pos;
        ring.write(data + pos, length);
        pos += length;

        DuzudMessageEvent event(ring);
        reader.setOutOfData(false);
        uint64_t guard = 4 * (length + 16);
        while (!reader.outOfData()) {
            reader.dispatch(&event);
            if (reader.isAtEndState()) {
                const auto message = reader.message();
                if (message && message->payload()) {
                    uint64_t written = 0;
                    message->serialize(&written, out.data());
                    if (written > out.size())
                        std::abort();
                }
            }
            if (guard-- == 0) {
                std::cerr << "Duzud reader makes no progress" << std::endl;
                std::abort();
            }
        }
        if (ring.size() != 0) {
            std::cerr << "Duzud reader left bytes of one datagram for the next" << std::endl;
            std::abort();
        }
    }
    return 0;
}
