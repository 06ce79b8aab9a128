#pragma once

#include <cstdint>

#include "hyiface_export.h"

class HylEventKeyChunk;
class HylStreamDataChunk;

// The sample number of the first sample of each data block of one stream, whichever way its device
// numbers the blocks. A data payload carries the event key's sequence number and the data chunk's
// sampleNum, the block's offset into its second; the key holds either the second's first sample (so
// block = key + sampleNum) or already the block's own running sample number (block = key). A key
// that moves between blocks of the same second is the block's own number; one that stays is the
// second's. Until a second has shown which, the key is taken as the second's first sample; the two
// readings agree on a second's first block anyway.
//
// One per stream and consumer; reset() when the stream starts anew.
class HYIFACE_EXPORT HylBlockNumbering
{
public:
    uint64_t firstSample(uint64_t keySeq, uint32_t sampleNum, int64_t timeStamp);
    uint64_t firstSample(const HylEventKeyChunk &key, const HylStreamDataChunk &chunk);
    void reset() { *this = HylBlockNumbering(); }
    // The key was found to number the blocks themselves.
    bool keyIsPerBlock() const { return m_perBlock; }

private:
    bool m_perBlock = false;
    bool m_havePrevious = false;
    uint64_t m_previousKey = 0;
    uint32_t m_previousSampleNum = 0;
    int64_t m_previousStamp = 0;
};
