/*
 * Defines the interface's destructor once, out of line.
 */
#include "hyiface/protocol/ISerializable.h"

ISerializable::~ISerializable() = default;
