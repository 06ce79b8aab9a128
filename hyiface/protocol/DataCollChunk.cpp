/*
 * Builds data-collect chunks from a byte stream, one deserialize per kind, each returning a new
 * object. The wire has no field tags here, so the order of the read calls is the format, and
 * moving one shifts every field after it. Fields start at 0 and short reads leave them so, which
 * is why no result is checked.
 */
#include "hyiface/protocol/DataCollChunk.h"

#include <utility>

#include "common/LittleEndian.h"
#include "hyiface/device/HylTypes.h"

namespace {

// Little-endian field reader: a short read leaves the field as it was.
template<typename T>
void readLe(ByteStream *s, T &field)
{
    le::read(s, field);
}

// A zero-filled buffer of n bytes holding what the stream still has of them.
uint8_t *readBuffer(ByteStream *s, uint16_t n)
{
    // The parentheses zero the buffer, so bytes the stream cannot supply read 0. A count of 0
    // still gives a non-null array that needs delete[].
    uint8_t *buffer = new uint8_t[n]();
    s->read(reinterpret_cast<char *>(buffer), n);
    return buffer;
}

} // namespace

DataCollChunk::~DataCollChunk() = default;

DataCollHumidityChunk *DataCollHumidityChunk::deserialize(ByteStream *stream)
{
    int16_t raw = 0;
    readLe(stream, raw);
    return new DataCollHumidityChunk(raw);
}

DataCollTemperatureChunk *DataCollTemperatureChunk::deserialize(ByteStream *stream)
{
    int16_t raw = 0;
    readLe(stream, raw);
    return new DataCollTemperatureChunk(raw);
}

DataCollHeadingChunk *DataCollHeadingChunk::deserialize(ByteStream *stream)
{
    auto *c = new DataCollHeadingChunk;
    readLe(stream, c->m_accX);
    readLe(stream, c->m_accY);
    readLe(stream, c->m_accZ);
    readLe(stream, c->m_magX);
    readLe(stream, c->m_magY);
    readLe(stream, c->m_magZ);
    return c;
}

void DataCollTimeChunk::read(ByteStream *stream)
{
    readLe(stream, m_sampsIntoSec);
    readLe(stream, m_time);
}

DataCollSpecTimeChunk *DataCollSpecTimeChunk::deserialize(ByteStream *stream)
{
    auto *c = new DataCollSpecTimeChunk;
    c->read(stream);
    return c;
}

DataCollWavTimeChunk *DataCollWavTimeChunk::deserialize(ByteStream *stream)
{
    auto *c = new DataCollWavTimeChunk;
    c->read(stream);
    return c;
}

DataCollWavChunk::~DataCollWavChunk()
{
    delete[] m_wavData;
}

uint8_t *DataCollWavChunk::takeWavData() const
{
    // Clearing the pointer here keeps the destructor from freeing a buffer the caller now owns;
    // the member is mutable, so this works on a const chunk.
    return std::exchange(m_wavData, nullptr);
}

DataCollWavChunk *DataCollWavChunk::deserialize(ByteStream *stream)
{
    auto *c = new DataCollWavChunk;
    readLe(stream, c->m_seqNum);
    readLe(stream, c->m_dataFormat);
    readLe(stream, c->m_numBytes);
    readLe(stream, c->m_gain);
    readLe(stream, c->m_sampleRate);
    readLe(stream, c->m_sensitivity);
    readLe(stream, c->m_fullScale_mV);
    // The size comes from the field read above; if the stream ended before it, the buffer has no
    // bytes.
    c->m_wavData = readBuffer(stream, c->m_numBytes);
    return c;
}

DataCollSpecChunk::~DataCollSpecChunk()
{
    delete[] m_specData;
}

uint8_t *DataCollSpecChunk::takeSpecData() const
{
    return std::exchange(m_specData, nullptr);
}

DataCollSpecChunk *DataCollSpecChunk::deserialize(ByteStream *stream)
{
    auto *c = new DataCollSpecChunk;
    readLe(stream, c->m_seqNum);
    readLe(stream, c->m_numBytes);
    readLe(stream, c->m_gain);
    readLe(stream, c->m_sampleRate);
    readLe(stream, c->m_sensitivity);
    readLe(stream, c->m_procType);
    // The two fields swap places on the wire for the filtered type. Other types carry neither, so
    // nothing is read for them and the next two bytes are already m_ptsBtwFft.
    if (c->m_procType == HYL_FFT_MEAN || c->m_procType == HYL_FFT_PEAK) {
        readLe(stream, c->m_accumsPerRslt);
        readLe(stream, c->m_weight);
    } else if (c->m_procType == HYL_FFT_FILTERED) {
        readLe(stream, c->m_weight);
        readLe(stream, c->m_accumsPerRslt);
    }
    readLe(stream, c->m_ptsBtwFft);
    readLe(stream, c->m_ptsPerFft);
    c->m_specData = readBuffer(stream, c->m_numBytes);
    return c;
}
