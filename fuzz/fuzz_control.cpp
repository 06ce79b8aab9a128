// The control reader: device responses arriving in pieces of any size into the connection's ring,
// driven the way the device link drives it. It must stay inside its bytes, free what it decodes, always
// make progress, and every decoded response must write itself out again within one frame's size.
// kvl-fuzz: links HyIface KvlCommon
#include <cstdlib>
#include <iostream>
#include <vector>

#include "common/CircularByteBuffer.h"
#include "hyiface/protocol/HylControlMessage.h"
#include "hyiface/protocol/HylControlProcessor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // Byte 0 picks the ring's capacity, byte 1 how the stream is cut into pieces; the rest is the stream.
    static const uint64_t capacities[] = {70000, 4096, 256, 16};
    CircularByteBuffer ring(capacities[data[0] & 3]);
    const unsigned pieceBase = 1u + (data[1] & 0x3F);
    const bool varyPieces = (data[1] & 0x40) != 0;
    data += 2;
    size -= 2;

    HylControlProcessor processor;
    static std::vector<uint8_t> out(HylControlMessage::maxFrameSize * 2);
    size_t offset = 0;
    unsigned pieceNo = 0;
    while (offset < size) {
        size_t piece = varyPieces ? 1 + (pieceBase * 7 + pieceNo * 13) % (pieceBase + 1) : pieceBase;
        ++pieceNo;
        if (piece > size - offset)
            piece = size - offset;
        offset += ring.write(data + offset, piece);

        ControlResponseEvent event(ring);
        processor.setOutOfData(false);
        // Each dispatch consumes bytes or moves on a state; far more than that means the reader is stuck.
        uint64_t guard = 4 * (ring.size() + 16);
        while (!processor.outOfData()) {
            processor.dispatch(&event);
            if (processor.isAtEndState()) {
                const std::shared_ptr<HylControlMessage> message = processor.message();
                if (message && message->payload()) {
                    uint64_t length = 0;
                    message->serialize(&length, out.data());
                    if (length > HylControlMessage::maxFrameSize)
                        std::abort();
                }
            }
            if (guard-- == 0) {
                std::cerr << "control reader makes no progress" << std::endl;
                std::abort();
            }
        }
        // A ring that is full and a reader that wants more can never go on: the reader must not wedge.
        if (ring.size() == ring.capacity() && ring.write(data + offset, size - offset) == 0
            && offset < size) {
            std::cerr << "control reader wedged on a full ring" << std::endl;
            std::abort();
        }
    }
    return 0;
}
