#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "common/ISerializable.h"
#include "hyiface/protocol/DataCollChunk.h"
#include "hyiface/protocol/HylCommand.h"
#include "hyiface_export.h"

// The data collect command ("C"): as a request, a scan mask choosing what the device reports; as an
// answer, the scan mask followed by the selected pieces, each filed as a chunk under its DataCollMask.
// Scan-mask bits: 0x01 two bytes (skipped), 0x02 humidity, 0x04 temperature, 0x08 extended entries at
// the end, 0x10 spectrum, 0x20 wave block, 0x40 unexpected (rest dropped), 0x80 no bytes (the device
// asks for the next request at once). Answers are shared read-only once decoded.
class HYIFACE_EXPORT HylDataCollectCmd
    : public HylControlMsgPayload
    , public DeserializationFactory<HylDataCollectCmd>
{
public:
    explicit HylDataCollectCmd(uint8_t scanMask);
    ~HylDataCollectCmd() override;

    // Request payload: the scan mask and, when bit 0x08 is set, the extended mask (scan mask AND 0x30:
    // 0x10 asks for the spectrum time entry, 0x20 for the wave time entry). Adds 1 or 2 to *length.
    void serialize(uint64_t *length, uint8_t *buffer) const override;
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
