#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "common/ISerializable.h"
#include "hyiface/protocol/HylCommand.h"
#include "hyiface/protocol/HylTrigger.h"
#include "hyiface_export.h"

// Trigger enquiry "R": the request has no payload; the answer lists the device's triggers.
class HYIFACE_EXPORT HylEnquireTrigger
    : public HylControlMsgPayload
    , public DeserializationFactory<HylEnquireTrigger>
{
public:
    HylEnquireTrigger();
    // Holds copies of the records of kinds 0, 1, 4, 5 and 6 and leaves the others out; command code "S".
    explicit HylEnquireTrigger(const std::list<std::shared_ptr<HylTrigger>> &triggers);
    ~HylEnquireTrigger() override;

    // Writes nothing: the enquiry has no payload and the system never sends a list.
    void serialize(uint64_t *length, uint8_t *buffer) const override;
    std::optional<uint64_t> serializedSize() const override { return uint64_t(0); }
    uint8_t commandCode() const override { return m_commandCode; }

    // Reads the answer. An entry is empty for a kind without a record class (skipped by its length);
    // a record cut off by the end of the payload ends the list, so no trigger is made of missing bytes.
    static HylEnquireTrigger *deserialize(ByteStream *stream);

    // The number of records the device announced.
    uint8_t count() const { return m_count; }
    std::list<std::shared_ptr<HylTrigger>> triggers() const { return m_triggers; }

private:
    uint8_t m_count = 0;
    std::list<std::shared_ptr<HylTrigger>> m_triggers;
    uint8_t m_commandCode;
};
