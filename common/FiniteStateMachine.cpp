/*
 * Defines the event base's virtual destructor out of line, so one library holds it.
 */
#include "common/FiniteStateMachine.h"

StateEvent::~StateEvent() = default;
