#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "common/ISerializable.h"
#include "hyiface/protocol/DataCollChunk.h"
#include "hyiface/protocol/HylCommand.h"
#include "hyiface_export.h"

// Bits of the data-collect scan mask, the same in a request and in its answer.
enum HylScanMaskBit : uint8_t {
    HYL_SCAN_SKIPPED_WORD = 0x01, // two bytes the reader skips
    HYL_SCAN_HUMIDITY = 0x02,
    HYL_SCAN_TEMPERATURE = 0x04,
    HYL_SCAN_EXTENDED = 0x08, // extended entries follow the pieces, at the end
    HYL_SCAN_SPECTRUM = 0x10,
    HYL_SCAN_WAVE = 0x20,       // a wave block
    HYL_SCAN_UNEXPECTED = 0x40, // content this program does not know: the rest is dropped
    HYL_SCAN_ASK_AGAIN = 0x80,  // no bytes; the device asks for the next request at once
    HYL_SCAN_STREAMS = HYL_SCAN_SPECTRUM | HYL_SCAN_WAVE, // both stream bits
};

// The data collect command ("C"): as a request, a scan mask (HylScanMaskBit) choosing what the device
// reports; as an answer, the scan mask followed by the selected pieces, each filed as a chunk under its
// DataCollMask. Answers are shared read-only once decoded.
class HYIFACE_EXPORT HylDataCollectCmd
    : public HylControlMsgPayload
    , public DeserializationFactory<HylDataCollectCmd>
{
public:
    explicit HylDataCollectCmd(uint8_t scanMask);
    ~HylDataCollectCmd() override;

    // Request payload: the scan mask and, with HYL_SCAN_EXTENDED, the extended mask (the scan mask's
    // stream bits: the spectrum bit asks for the spectrum time entry, the wave bit for the wave time
    // entry). Adds 1 or 2 to *length.
    void serialize(uint64_t *length, uint8_t *buffer) const override;
    std::optional<uint64_t> serializedSize() const override;
    uint8_t commandCode() const override { return 'C'; }
    uint8_t scanMask() const { return m_scanMask; }

    // The chunk of that kind in an answer, or an empty pointer; cast it to its concrete class.
    std::shared_ptr<DataCollChunk> getChunk(DataCollMask kind) const;

    // Reads one answer payload; never fails (pieces a short payload lacks are simply absent, and
    // unexpected content is reported on standard output). The caller owns the result.
    static HylDataCollectCmd *deserialize(ByteStream *stream);

private:
    uint8_t m_scanMask;
    std::map<DataCollMask, std::shared_ptr<DataCollChunk>> m_chunks;
};
