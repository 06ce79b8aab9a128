/*
 * Serves bytes the caller owns as an input stream without copying them, so they must outlive the
 * reading.
 */
#include "common/ByteStream.h"

ByteStreamBuffer::ByteStreamBuffer(const uint8_t *data, uint64_t length)
{
    setBytes(data, length);
}

void ByteStreamBuffer::setBytes(const uint8_t *data, uint64_t length)
{
    // std::streambuf works on char; the bytes are only read, never written through these pointers.
    char *begin = const_cast<char *>(reinterpret_cast<const char *>(data));
    // Null data gives an empty area, whatever the length.
    setg(begin, begin, begin + (data ? length : 0));
}

ByteStream::ByteStream(const uint8_t *data, uint64_t length)
    : std::istream(nullptr)
    , m_buffer(data, length)
{
    // The base is constructed before m_buffer, hence the null there; rdbuf also clears the badbit
    // that null set.
    rdbuf(&m_buffer);
    exceptions(std::ios_base::goodbit);
}

ByteStream::~ByteStream() = default;

void ByteStream::readFrom(const uint8_t *data, uint64_t length)
{
    m_buffer.setBytes(data, length);
    // Without this, eofbit or failbit left from the previous bytes would fail every new read.
    clear();
}

uint64_t ByteStream::bytesAvailable() const
{
    const std::streamsize left = const_cast<ByteStreamBuffer &>(m_buffer).in_avail();
    return left > 0 ? static_cast<uint64_t>(left) : 0;
}
