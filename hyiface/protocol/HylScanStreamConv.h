#pragma once

#include <cstdint>
#include <memory>

#include "hyiface/protocol/HylDataCollectCmd.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "hyiface/protocol/HylStreamType.h"
#include "hyiface_export.h"

class HylDevice;

// Turns data-collect answers (scan mode) into stream payloads of the scan stream types 16 (wave) and
// 17 (spectrum), so that consumers of live streams take scanned data unchanged. Keeps the wave block
// numbering to detect lost blocks: every wave answer must carry the next 16-bit block number. One
// object per stream adapter, used in that adapter's thread; no reset (a new object starts afresh).
// Sample and spectrum bytes are taken over from the answer, never copied: each answer's wave and
// spectrum data convert once, a second conversion of the same answer gives an empty pointer.
class HYIFACE_EXPORT HylScanStreamConv
{
public:
    HylScanStreamConv() = default;

    // New event key record (caller owns it) for stream type 1 (wave) or 2 (spectrum): time stamp from
    // the answer's time entry, sequence number = samples of all earlier blocks (wave) or the spectrum
    // number times its span (spectrum). Values the answer cannot supply stay 0.
    stKEY_CHUNK_V1 *getEventKeyChunk(std::shared_ptr<const HylDataCollectCmd> answer, HylStreamType type);

    // Event header for type 1 or 2; never empty. flag true writes the WAV set-up's byte-order bit in the
    // stream convention (bit 7 set = little-endian).
    std::shared_ptr<HylStreamEventHeaderPayload>
    extractEventHdr(std::shared_ptr<const HylDataCollectCmd> answer, const HylDevice &device,
                    HylStreamType type, bool flag);
    // The answer's spectrum as a data payload, or an empty pointer when it has none (left).
    std::shared_ptr<HylStreamDataPayload> extractSpectrumData(std::shared_ptr<const HylDataCollectCmd> answer,
                                                              const HylDevice &device);
    // The answer's wave block as a data payload; lost is set when blocks went missing before it (the
    // payload is then marked corrupted) or when its sample width is not 1 to 4 bytes (no payload).
    // An answer without wave data (left) gives an empty pointer and changes nothing.
    std::shared_ptr<HylStreamDataPayload> extractWaveData(std::shared_ptr<const HylDataCollectCmd> answer,
                                                          const HylDevice &device, bool &lost);

    uint64_t nextSeq() const { return m_nextSeq; }
    uint64_t rollOvers() const { return m_rollOvers; }

private:
    uint64_t m_nextSeq = 0;
    uint64_t m_rollOvers = 0;
};
