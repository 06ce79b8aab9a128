#pragma once

#include <cstdint>
#include <istream>
#include <streambuf>

#include "kvlcommon_export.h"

// Read-only stream buffer over bytes the caller owns. It cannot seek and has no put area: once the
// get area is used up, the next read finds end-of-file.
class KVLCOMMON_EXPORT ByteStreamBuffer : public std::streambuf
{
public:
    ByteStreamBuffer(const uint8_t *data, uint64_t length);
    void setBytes(const uint8_t *data, uint64_t length);
};

// Input stream that every payload, chunk, tag and record reader takes its bytes from. A read past the
// end delivers what is left, sets failbit and eofbit and never throws; later reads deliver nothing.
class KVLCOMMON_EXPORT ByteStream : public std::istream
{
public:
    ByteStream(const uint8_t *data, uint64_t length);
    ~ByteStream() override;

    // Reads other bytes from the start, as a new stream would: a reader of one record after another
    // keeps one stream rather than building one per record.
    void readFrom(const uint8_t *data, uint64_t length);

    uint64_t bytesAvailable() const;
    void reset() {}
    void seekoff(int64_t, std::ios_base::seekdir) {}

    // Reads sizeof(T) bytes into value as they lie in memory; returns false on a short read, in
    // which case value keeps its earlier content (the reader's default).
    template<typename T>
    bool readRaw(T &value)
    {
        T tmp;
        read(reinterpret_cast<char *>(&tmp), sizeof(T));
        if (gcount() != static_cast<std::streamsize>(sizeof(T)))
            return false;
        value = tmp;
        return true;
    }

private:
    ByteStreamBuffer m_buffer;
};
