#pragma once

#include <cstdint>
#include <ostream>

#include "kvlcommon_export.h"

// Fixed-capacity ring of received bytes, one per connection or frame reader. It allocates once, at
// construction, and never overwrites bytes it still holds: a write stores what fits and returns how
// much that was. Not thread-safe: the owner serialises writes and reads.
class KVLCOMMON_EXPORT CircularByteBuffer
{
public:
    explicit CircularByteBuffer(uint64_t capacity);
    ~CircularByteBuffer();

    CircularByteBuffer(const CircularByteBuffer &) = delete;
    CircularByteBuffer &operator=(const CircularByteBuffer &) = delete;

    // Appends up to the free space; returns the count stored (0 for an empty or full buffer).
    uint64_t write(const uint8_t *bytes, uint64_t length);
    // Appends every byte other holds, oldest first; other is left unchanged.
    uint64_t write(const CircularByteBuffer *other);
    // Takes up to length of the oldest bytes; returns the count read.
    uint64_t read(uint8_t *out, uint64_t length);
    // Copies up to length held bytes from offset places after the read position, without taking them;
    // returns the count copied.
    uint64_t copy(uint64_t offset, uint8_t *out, uint64_t length) const;
    // The first length held bytes in place, when they lie in one run of the array (they do not wrap
    // round its end); else null, and copy() gives them. Valid until the next write.
    const uint8_t *heldRun(uint64_t length) const;
    // Where the next bytes written would go, as one run of the array: its start, and in length how many
    // bytes fit there (the free space up to the array's end, or all of it; 0 for a full ring). A reader
    // fills it in place and then commits what it put there: bytes taken from elsewhere are copied once.
    uint8_t *freeRun(uint64_t &length);
    // Takes the first count bytes of the free run as written (at most its length).
    void commit(uint64_t count);

    uint64_t startIndex() const { return m_startIndex; }
    uint64_t endIndex() const { return m_endIndex; }
    uint64_t size() const { return m_size; }
    uint64_t capacity() const { return m_capacity; }
    uint64_t freeSpace() const { return m_capacity - m_size; }

    // Moves the read position to an absolute array index and recounts the held bytes. An index past
    // the array is a caller's error: logged, and the buffer is left as it was.
    void setStartIndex(uint64_t index);
    // Recounts the held bytes from the two indices. Equal indices mean full when the buffer was
    // full and empty otherwise: the indices alone cannot tell the two apart.
    uint64_t recalcSize();
    // delta > 0 skips held bytes; delta < 0 re-exposes bytes already read (at most the free space).
    // Skipping all or more, or un-reading more than the free space, leaves the buffer empty.
    void moveStartIndex(int32_t delta);
    // Empties the buffer; the array keeps its bytes.
    void clear();
    // Once the read position has passed `from`, moves the held bytes, with up to `behind` bytes read just
    // before them (those moveStartIndex may re-expose), to the array's start, when they lie in one run and
    // number no more than `from` in all; true when it moved them. A ring whose reader keeps up then writes
    // over its first pages again and again and never touches those beyond (mapped when first written),
    // where cycling through the whole array would keep every page of it resident. Bytes read before those
    // kept are no longer there to re-expose.
    bool moveToFront(uint64_t from, uint64_t behind);

    // The held byte offset places after the read position, without taking it. Asking beyond the held
    // bytes (also on a buffer of capacity 0) is a caller's error: logged, and 0 is returned.
    uint8_t peek(uint64_t offset) const;
    // Byte at an absolute array position (not relative to the read position); 0 / null out of range.
    uint8_t at(uint64_t position) const;
    uint8_t *atp(uint64_t position);

    // Diagnostic dump of the held bytes as decimal numbers, each followed by ",", between line breaks
    // (an empty buffer: the two line breaks alone).
    KVLCOMMON_EXPORT friend std::ostream &operator<<(std::ostream &os, const CircularByteBuffer &buffer);

private:
    uint64_t m_startIndex = 0;
    uint64_t m_endIndex = 0;
    uint64_t m_size = 0;
    uint64_t m_capacity = 0;
    uint8_t *m_data = nullptr;
};
