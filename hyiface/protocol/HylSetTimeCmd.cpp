/*
 * Writes and reads a time value as the four-byte little-endian payload of a command.
 */
#include "hyiface/protocol/HylSetTimeCmd.h"

#include "common/LittleEndian.h"

HylSetTimeCmd::HylSetTimeCmd(int time)
    : m_time(time)
{}
HylSetTimeCmd::~HylSetTimeCmd() = default;

// Adds to length, so the caller must initialise it.
void HylSetTimeCmd::serialize(uint64_t *length, uint8_t *buffer) const
{
    le::put<int32_t>(buffer, m_time);
    *length += 4;
}

HylSetTimeCmd *HylSetTimeCmd::deserialize(ByteStream *stream)
{
    auto *cmd = new HylSetTimeCmd(-1);
    le::read(stream, cmd->m_time);
    return cmd;
}
