/*
 * Copies impulse and click records by value although their traces sit behind shared pointers: the
 * trace numbers are duplicated, not the pointers. Copy constructors go through freshCopy, which
 * allocates new arrays, and assignments through assignTrace, which writes into the arrays the
 * target already has. Both take the count from tracePoints() of the source record, so numPoints
 * itself is copied unchanged while the copying stays within kTracePoints. A trace array put into a
 * record from outside must therefore hold at least tracePoints() values.
 */
#include "hyiface/logfiles/StatisticsRecords.h"

#include <algorithm>

namespace {

// With a capacity of 500, 620 points become 500, -3 become 0 and 120 stay 120.
int clampPoints(int32_t points, int capacity)
{
    return std::clamp<int>(points, 0, capacity);
}

// Copy construction: a fresh array for a set source, nothing for an empty one.
template<typename T>
std::shared_ptr<T[]> freshCopy(const std::shared_ptr<T[]> &source, int capacity, int count)
{
    if (!source)
        return nullptr;
    // The array has full capacity whatever the count, and make_shared zeroes it: with 120 of 500
    // points copied, the other 380 read 0.
    auto copy = std::make_shared<T[]>(static_cast<size_t>(capacity));
    std::copy_n(source.get(), count, copy.get());
    return copy;
}

// Assignment: an empty source empties the target, otherwise the target keeps (or gets) its own array.
template<typename T>
void assignTrace(std::shared_ptr<T[]> &target, const std::shared_ptr<T[]> &source, int capacity, int count)
{
    if (!source) {
        target.reset();
        return;
    }
    if (!target)
        target = std::make_shared<T[]>(static_cast<size_t>(capacity));
    // If both sides already hold the same array there is nothing to copy, and it stays shared.
    // Otherwise only the first count values are overwritten: older values beyond them remain, and
    // any other holder of the target's array sees the new ones.
    if (target != source)
        std::copy_n(source.get(), count, target.get());
}

} // namespace

SImpulseStatistics::SImpulseStatistics()
    : levelTrace(std::make_shared<float[]>(kTracePoints))
    , pressureTrace(std::make_shared<float[]>(kTracePoints))
    , positionTrace(std::make_shared<float[]>(kTracePoints))
{}

SImpulseStatistics::SImpulseStatistics(const SImpulseStatistics &other)
    : timeStamp(other.timeStamp)
    , numPoints(other.numPoints)
    , seqNum(other.seqNum)
    , ambient(other.ambient)
    , detectThresh(other.detectThresh)
    , resetThresh(other.resetThresh)
    , ambientDb(other.ambientDb)
    , detectThreshDb(other.detectThreshDb)
    , resetThreshDb(other.resetThreshDb)
    , windowSelDb(other.windowSelDb)
    , maxLevelDb(other.maxLevelDb)
    , levelTrace(freshCopy(other.levelTrace, kTracePoints, other.tracePoints()))
    , pressureTrace(freshCopy(other.pressureTrace, kTracePoints, other.tracePoints()))
    , positionTrace(freshCopy(other.positionTrace, kTracePoints, other.tracePoints()))
    , padded(other.padded)
    , impulses(other.impulses)
{}

SImpulseStatistics &SImpulseStatistics::operator=(const SImpulseStatistics &other)
{
    if (this == &other)
        return *this;
    timeStamp = other.timeStamp;
    numPoints = other.numPoints;
    seqNum = other.seqNum;
    ambient = other.ambient;
    detectThresh = other.detectThresh;
    resetThresh = other.resetThresh;
    ambientDb = other.ambientDb;
    detectThreshDb = other.detectThreshDb;
    resetThreshDb = other.resetThreshDb;
    windowSelDb = other.windowSelDb;
    maxLevelDb = other.maxLevelDb;
    const int count = other.tracePoints();
    assignTrace(levelTrace, other.levelTrace, kTracePoints, count);
    assignTrace(pressureTrace, other.pressureTrace, kTracePoints, count);
    assignTrace(positionTrace, other.positionTrace, kTracePoints, count);
    padded = other.padded;
    impulses = other.impulses;
    return *this;
}

SImpulseStatistics::~SImpulseStatistics() = default;

int SImpulseStatistics::tracePoints() const
{
    return clampPoints(numPoints, kTracePoints);
}

// Unlike a new impulse record, which starts with no valid points, this one starts with numPoints
// at 1000, so its zeroed traces count as full.
SClickStatistics::SClickStatistics()
    : timeTrace(std::make_shared<double[]>(kTracePoints))
    , snrTrace(std::make_shared<double[]>(kTracePoints))
{}

// The traces are declared before numPoints and so are initialised first; their count has to come
// from the source, as this record's own numPoints is not set yet.
SClickStatistics::SClickStatistics(const SClickStatistics &other)
    : timeTrace(freshCopy(other.timeTrace, kTracePoints, other.tracePoints()))
    , snrTrace(freshCopy(other.snrTrace, kTracePoints, other.tracePoints()))
    , numPoints(other.numPoints)
    , clicks(other.clicks)
    , clickCount(other.clickCount)
    , meanInterval(other.meanInterval)
{}

SClickStatistics &SClickStatistics::operator=(const SClickStatistics &other)
{
    if (this == &other)
        return *this;
    const int count = other.tracePoints();
    assignTrace(timeTrace, other.timeTrace, kTracePoints, count);
    assignTrace(snrTrace, other.snrTrace, kTracePoints, count);
    numPoints = other.numPoints;
    clicks = other.clicks;
    clickCount = other.clickCount;
    meanInterval = other.meanInterval;
    return *this;
}

SClickStatistics::~SClickStatistics() = default;

int SClickStatistics::tracePoints() const
{
    return clampPoints(numPoints, kTracePoints);
}
