/*
 * Gives the byte-writing interface its one out-of-line member, the destructor derived objects run
 * last.
 */
#include "common/ISerializable.h"

ISerializable::~ISerializable() = default;
