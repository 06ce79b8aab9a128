#include "common/CircularByteBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/KvlAssert.h"

// The array starts zeroed: an un-read past what was ever written (moveStartIndex) exposes those bytes.
// calloc gives them without a pass over the array: a ring of megabytes comes as fresh pages of the
// kernel's, mapped when first written, where value-initialising it wrote every page at construction.
CircularByteBuffer::CircularByteBuffer(uint64_t capacity)
    : m_capacity(capacity)
    , m_data(static_cast<uint8_t *>(std::calloc(std::max<uint64_t>(capacity, 1), 1)))
{
    if (!m_data)
        throw std::bad_alloc();
}

CircularByteBuffer::~CircularByteBuffer()
{
    std::free(m_data);
}

uint64_t CircularByteBuffer::write(const uint8_t *bytes, uint64_t length)
{
    if (length == 0 || !bytes)
        return 0;
    const uint64_t count = std::min(length, m_capacity - m_size);
    if (count == 0)
        return 0;
    const uint64_t tail = m_capacity - m_endIndex;
    if (count > tail) {
        std::memcpy(m_data + m_endIndex, bytes, tail);
        std::memcpy(m_data, bytes + tail, count - tail);
        m_endIndex = count - tail;
    } else {
        std::memcpy(m_data + m_endIndex, bytes, count);
        m_endIndex += count;
        if (m_endIndex == m_capacity)
            m_endIndex = 0;
    }
    m_size += count;
    return count;
}

uint64_t CircularByteBuffer::write(const CircularByteBuffer *other)
{
    if (!other)
        return 0;
    // Taken before writing, so that appending a buffer to itself copies what it held at the call.
    const uint64_t held = other->m_size;
    const uint64_t firstRun = std::min(held, other->m_capacity - other->m_startIndex);
    const uint8_t *front = other->m_data;
    uint64_t stored = write(other->m_data + other->m_startIndex, firstRun);
    if (stored == firstRun && held > firstRun)
        stored += write(front, held - firstRun);
    return stored;
}

uint64_t CircularByteBuffer::copy(uint64_t offset, uint8_t *out, uint64_t length) const
{
    if (length == 0 || !out || offset >= m_size)
        return 0;
    const uint64_t count = std::min(m_size - offset, length);
    const uint64_t start = (m_startIndex + offset) % m_capacity;
    const uint64_t tail = m_capacity - start;
    if (tail >= count) {
        std::memcpy(out, m_data + start, count);
    } else {
        std::memcpy(out, m_data + start, tail);
        std::memcpy(out + tail, m_data, count - tail);
    }
    return count;
}

const uint8_t *CircularByteBuffer::heldRun(uint64_t length) const
{
    if (length == 0 || length > m_size || length > m_capacity - m_startIndex)
        return nullptr;
    return m_data + m_startIndex;
}

uint8_t *CircularByteBuffer::freeRun(uint64_t &length)
{
    length = std::min(m_capacity - m_size, m_capacity - m_endIndex);
    return m_data + m_endIndex;
}

void CircularByteBuffer::commit(uint64_t count)
{
    uint64_t run = 0;
    freeRun(run);
    KVL_ASSERT(count <= run, count = run);
    m_endIndex += count;
    if (m_endIndex == m_capacity)
        m_endIndex = 0;
    m_size += count;
}

uint64_t CircularByteBuffer::read(uint8_t *out, uint64_t length)
{
    if (!out)
        return 0;
    const uint64_t count = copy(0, out, length);
    if (count == 0)
        return 0;
    m_startIndex = (m_startIndex + count) % m_capacity;
    m_size -= count;
    return count;
}

void CircularByteBuffer::setStartIndex(uint64_t index)
{
    KVL_ASSERT(index < m_capacity, return );
    m_startIndex = index;
    recalcSize();
}

uint64_t CircularByteBuffer::recalcSize()
{
    if (m_endIndex > m_startIndex)
        m_size = m_endIndex - m_startIndex;
    else if (m_endIndex < m_startIndex)
        m_size = m_endIndex + m_capacity - m_startIndex;
    else if (m_size != m_capacity)
        m_size = 0; // a full ring keeps its bytes: equal indices alone would read as empty
    return m_size;
}

void CircularByteBuffer::moveStartIndex(int32_t delta)
{
    if (delta == 0) {
        recalcSize();
        return;
    }
    if (delta > 0) {
        const uint64_t skip = static_cast<uint64_t>(delta);
        if (skip >= m_size) {
            m_startIndex = m_endIndex;
            m_size = 0;
            return;
        }
        m_startIndex = (m_startIndex + skip) % m_capacity;
        m_size -= skip;
        return;
    }
    const uint64_t back = static_cast<uint64_t>(-static_cast<int64_t>(delta));
    const uint64_t freeBytes = m_capacity - m_size;
    // Un-reading exactly the free space fills the ring; only more than that is impossible.
    if (back > freeBytes) {
        m_startIndex = m_endIndex;
        m_size = 0;
        return;
    }
    m_startIndex = (m_startIndex + m_capacity - back) % m_capacity;
    m_size += back;
}

void CircularByteBuffer::clear()
{
    m_startIndex = 0;
    m_endIndex = 0;
    m_size = 0;
}

bool CircularByteBuffer::moveToFront(uint64_t from, uint64_t behind)
{
    if (m_startIndex == 0 || m_startIndex < from || m_size > m_capacity - m_startIndex)
        return false;
    const uint64_t keep = std::min(behind, m_startIndex);
    const uint64_t count = keep + m_size;
    if (count > from)
        return false;
    std::memmove(m_data, m_data + (m_startIndex - keep), count);
    m_startIndex = keep;
    m_endIndex = count; // below the read position's old place, so inside the array
    return true;
}

uint8_t CircularByteBuffer::peek(uint64_t offset) const
{
    KVL_ASSERT(offset < m_size, return 0);
    return m_data[(m_startIndex + offset) % m_capacity];
}

uint8_t CircularByteBuffer::at(uint64_t position) const
{
    return position < m_capacity ? m_data[position] : 0;
}

uint8_t *CircularByteBuffer::atp(uint64_t position)
{
    return position < m_capacity ? m_data + position : nullptr;
}

std::ostream &operator<<(std::ostream &os, const CircularByteBuffer &buffer)
{
    os << '\n';
    auto put = [&](uint64_t from, uint64_t to) {
        for (uint64_t i = from; i < to; ++i)
            os << static_cast<unsigned>(buffer.m_data[i]) << ',';
    };
    // The held run or runs only: with equal indices the buffer is either full or empty, and the bytes
    // of an empty one are stale.
    const uint64_t firstRun = std::min(buffer.m_size, buffer.m_capacity - buffer.m_startIndex);
    put(buffer.m_startIndex, buffer.m_startIndex + firstRun);
    put(0, buffer.m_size - firstRun);
    os << '\n';
    return os;
}
