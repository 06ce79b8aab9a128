#pragma once

#include <cstdint>

#include "common/ByteStream.h"
#include "kvlcommon_export.h"

// Anything the system writes as bytes. serialize() writes the object's bytes at buffer and adds
// their count to *length; callers start *length at 0.
class KVLCOMMON_EXPORT ISerializable
{
public:
    virtual void serialize(uint64_t *length, uint8_t *buffer) const = 0;
    virtual ~ISerializable();
};

// Mixin of every class read from bytes: create() wraps the bytes in a ByteStream and calls the
// class's static deserialize(ByteStream *), which returns a new object that the caller owns.
template<class T>
class DeserializationFactory
{
public:
    static T *create(const uint8_t *bytes, uint64_t length)
    {
        ByteStream stream(bytes, length);
        return T::deserialize(&stream);
    }
};
