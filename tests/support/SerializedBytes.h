#pragma once

#include <QByteArray>

#include <memory>
#include <vector>

#include "common/ISerializable.h"
#include "hyiface/protocol/HylControlMessage.h"

// The bytes an object writes, taken from a zeroed buffer with room for the largest control frame.
inline QByteArray serialized(const ISerializable &s)
{
    std::vector<uint8_t> buf(HylControlMessage::maxFrameSize * 2);
    uint64_t len = 0;
    s.serialize(&len, buf.data());
    return QByteArray(reinterpret_cast<const char *>(buf.data()), qsizetype(len));
}

// Reads a T from payload bytes the way the control reader hands them over.
template<class T>
std::unique_ptr<T> decode(const QByteArray &payload)
{
    return std::unique_ptr<T>(DeserializationFactory<T>::create(
        reinterpret_cast<const uint8_t *>(payload.constData()), uint64_t(payload.size())));
}
