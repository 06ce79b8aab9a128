/*
 * Counts the members listed in the job map and, still in the constructor, allocates one
 * zero-filled store sized from that count, so an object that exists has its store.
 */
#include "qtcommon/devicelink/HylWavStreamMerger.h"

#include <limits>

#include <new>

#include "common/KvlLog.h"

namespace {

QByteArray bytes(uint64_t count)
{
    // A larger count would not fit the signed size type; it fails like a real allocation, so one
    // catch serves both.
    if (count > uint64_t(std::numeric_limits<qsizetype>::max()))
        throw std::bad_alloc();
    return QByteArray(qsizetype(count), '\0');
}

} // namespace

HylWavStreamMerger::HylWavStreamMerger(HylJobTagMap map, uint32_t rate, uint8_t resolution, QObject *parent)
    : QObject(parent)
    , m_map(std::move(map))
    , m_rate(rate)
    , m_resolution(resolution)
{
    const auto found = m_map.find(ARRAY_SERIALS);
    // Without this tag, or with one of another class, the count stays 0 and the per-member buffers
    // are empty.
    if (found != m_map.end()) {
        if (const auto *list = dynamic_cast<const GtnDeviceListTag *>(found->second.get()))
            m_numChannels = uint8_t(list->deviceList().size());
    }
    const uint64_t n = m_numChannels;
    try {
        auto stored = std::make_unique<StoredData>();
        stored->channelFlags = bytes(n);
        stored->channelStates = bytes(n);
        stored->blockStates = bytes(kSeconds * n);
        // Widening the rate keeps the product in 64 bits: 5 s at 4096 with 3 members and 4 bytes
        // give 245760 bytes.
        stored->samples = bytes(kSeconds * uint64_t(m_rate) * n * m_resolution);
        stored->blockTimes = bytes(2 * kSeconds * n);
        stored->blockSequences = bytes(2 * kSeconds * n);
        stored->blockGaps = bytes(kSeconds * n);
        stored->blockLosses = bytes(kSeconds * n);
        stored->count = kSeconds;
        m_stored = std::move(stored);
    } catch (const std::bad_alloc &) {
        KVL_DEBUG("control")
            << "Failed to allocate StoredData. Try reducing data size (channels, rate, resolution)";
        throw;
    }
}

HylWavStreamMerger::~HylWavStreamMerger() = default;

void HylWavStreamMerger::handleWavEventHdr(std::shared_ptr<HylStreamEventHeaderPayload>) {}

void HylWavStreamMerger::handleWavData(std::shared_ptr<HylStreamDataPayload>) {}
