/*
 * Encodes no bytes and decodes none, so deserialize succeeds whatever the stream holds.
 */
#include "hyiface/protocol/HylResetCmd.h"

HylResetCmd::HylResetCmd() = default;
HylResetCmd::~HylResetCmd() = default;

void HylResetCmd::serialize(uint64_t *, uint8_t *) const {}

HylResetCmd *HylResetCmd::deserialize(ByteStream *)
{
    return new HylResetCmd;
}
