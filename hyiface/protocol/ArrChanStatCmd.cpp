/*
 * Converts the command to and from four little-endian bytes; serialize adds to the caller's length
 * instead of setting it.
 */
#include "hyiface/protocol/ArrChanStatCmd.h"

#include "common/LittleEndian.h"

ArrChanStatCmd::ArrChanStatCmd(int value)
    : m_value(value)
{}
ArrChanStatCmd::~ArrChanStatCmd() = default;

void ArrChanStatCmd::serialize(uint64_t *length, uint8_t *buffer) const
{
    le::put<int32_t>(buffer, m_value);
    *length += 4;
}

ArrChanStatCmd *ArrChanStatCmd::deserialize(ByteStream *stream)
{
    auto *cmd = new ArrChanStatCmd(0);
    le::read(stream, cmd->m_value);
    return cmd;
}
