/*
 * Writes a data-collect request as one or two mask bytes and turns an answer back into chunks,
 * guided by the mask at its front. The pieces are expected in ascending order of their mask bits,
 * with the extended entries last. Each chunk reader takes its own bytes off the stream and thereby
 * fixes where the next piece begins. The chunks end up in m_chunks, where getChunk() looks them up
 * by kind.
 */
#include "hyiface/protocol/HylDataCollectCmd.h"

#include "common/KvlLog.h"
#include "common/LittleEndian.h"

HylDataCollectCmd::HylDataCollectCmd(uint8_t scanMask)
    : m_scanMask(scanMask)
{}

HylDataCollectCmd::~HylDataCollectCmd() = default;

void HylDataCollectCmd::serialize(uint64_t *length, uint8_t *buffer) const
{
    uint64_t count = 0;
    buffer[count++] = m_scanMask;
    // A scan mask of 0x38, for example, is followed by 0x30, its two stream bits.
    if (m_scanMask & HYL_SCAN_EXTENDED)
        buffer[count++] = m_scanMask & HYL_SCAN_STREAMS;
    *length += count;
}

std::optional<uint64_t> HylDataCollectCmd::serializedSize() const
{
    return uint64_t((m_scanMask & HYL_SCAN_EXTENDED) ? 2 : 1);
}

std::shared_ptr<DataCollChunk> HylDataCollectCmd::getChunk(DataCollMask kind) const
{
    const auto it = m_chunks.find(kind);
    return it == m_chunks.end() ? nullptr : it->second;
}

HylDataCollectCmd *HylDataCollectCmd::deserialize(ByteStream *stream)
{
    uint8_t mask = 0;
    le::read(stream, mask);
    auto *cmd = new HylDataCollectCmd(mask);
    // Takes ownership of the chunk, which must not be null; a second chunk of the same kind
    // replaces the first.
    auto file = [cmd](DataCollChunk *chunk) {
        cmd->m_chunks[chunk->typecode()] = std::shared_ptr<DataCollChunk>(chunk);
    };

    // The counter is wider than the mask on purpose: after 0x80 it becomes 0x100 and ends the
    // loop, where a uint8_t would wrap to 0 and loop forever.
    for (unsigned bit = 0x01; bit <= 0x80; bit <<= 1) {
        if (!(mask & bit))
            continue;
        switch (bit) {
        case HYL_SCAN_SKIPPED_WORD:
            stream->ignore(2);
            break;
        case HYL_SCAN_HUMIDITY:
            file(DataCollHumidityChunk::deserialize(stream));
            break;
        case HYL_SCAN_TEMPERATURE:
            file(DataCollTemperatureChunk::deserialize(stream));
            break;
        case HYL_SCAN_SPECTRUM:
            file(DataCollSpecChunk::deserialize(stream));
            break;
        case HYL_SCAN_WAVE:
            file(DataCollWavChunk::deserialize(stream));
            break;
        case HYL_SCAN_UNEXPECTED:
            KVL_WARNING("control") << "Got Unexpected Data in HylDataCollectCmd message. Skipping message.";
            // With the stream emptied, the extended loop below finds nothing to read either.
            stream->ignore(std::streamsize(stream->bytesAvailable()));
            break;
        default: // HYL_SCAN_EXTENDED (entries come at the end) and HYL_SCAN_ASK_AGAIN carry no bytes here
            break;
        }
    }

    if (mask & HYL_SCAN_EXTENDED) {
        while (stream->bytesAvailable() > 0) {
            uint16_t code = 0;
            uint16_t entryLength = 0;
            le::read(stream, code);
            // The length serves only to skip unknown entries. A known entry is as long as its
            // chunk reader makes it, and the next code is read right behind that.
            le::read(stream, entryLength);
            // Only the low byte of the code counts; it is the chunk kind shifted right by 8 bits.
            switch (uint8_t(code)) {
            case DataCollHeading >> 8:
                file(DataCollHeadingChunk::deserialize(stream));
                break;
            case DataCollSpecTime >> 8:
                file(DataCollSpecTimeChunk::deserialize(stream));
                break;
            case DataCollWavTime >> 8:
                file(DataCollWavTimeChunk::deserialize(stream));
                break;
            default:
                stream->ignore(entryLength);
                KVL_WARNING("control")
                    << "Got Unexpected Extended Data, Unexpected Mask: 0x" << std::hex << code << std::dec;
                break;
            }
        }
    }
    return cmd;
}
