/*
 * Compares each block with the one before it: when the stamp is unchanged but sampleNum differs, a
 * changed key means per-block numbering, and that verdict stands until another such pair revises
 * it.
 */
#include "hyiface/protocol/HylBlockNumbering.h"

#include "hyiface/protocol/HylStreamMsgChunk.h"

uint64_t HylBlockNumbering::firstSample(uint64_t keySeq, uint32_t sampleNum, int64_t timeStamp)
{
    if (m_havePrevious && timeStamp == m_previousStamp && sampleNum != m_previousSampleNum)
        m_perBlock = keySeq != m_previousKey;
    m_havePrevious = true;
    m_previousKey = keySeq;
    m_previousSampleNum = sampleNum;
    m_previousStamp = timeStamp;
    return m_perBlock ? keySeq : keySeq + sampleNum;
}

uint64_t HylBlockNumbering::firstSample(const HylEventKeyChunk &key, const HylStreamDataChunk &chunk)
{
    return firstSample(key.seqNum(), chunk.sampleNum(), key.timeStamp());
}
