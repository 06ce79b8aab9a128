/*
 * Hands the decoded synchronisation record to a payload that owns it and replaces null, since the
 * accessors dereference it unchecked.
 */
#include "hyiface/protocol/HylEnquireTimeSync.h"

HylEnquireTimeSync::HylEnquireTimeSync(HylTimeSyncChunkV0 *record)
    : m_record(record ? record : new HylTimeSyncChunkV0(nullptr))
{}

HylEnquireTimeSync::~HylEnquireTimeSync() = default;

void HylEnquireTimeSync::serialize(uint64_t *, uint8_t *) const {}

HylEnquireTimeSync *HylEnquireTimeSync::deserialize(ByteStream *stream)
{
    return new HylEnquireTimeSync(HylTimeSyncChunkV0::deserialize(stream));
}
