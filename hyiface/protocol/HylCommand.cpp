/*
 * Keeps the virtual destructors of the command base classes out of line.
 */
#include "hyiface/protocol/HylCommand.h"

HylCommand::~HylCommand() = default;
HylCommandPayload::~HylCommandPayload() = default;
HylControlMsgPayload::~HylControlMsgPayload() = default;
