#pragma once

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <memory>

#include "hyiface/device/HylJobSettingsTag.h"
#include "kvlqtcommon_export.h"

class HylStreamDataPayload;
class HylStreamEventHeaderPayload;

// Store for merging the WAV streams of an array's members: it sizes its buffers from the member
// count of the job's ARRAY_SERIALS tag, the rate and the bytes per sample, and merges nothing yet.
class KVLQTCOMMON_EXPORT HylWavStreamMerger : public QObject
{
    Q_OBJECT

public:
    // Per-member buffers for kSeconds of data; the blocks are byte arrays of the given dimensions.
    struct StoredData
    {
        QByteArray channelFlags;   // members
        QByteArray channelStates;  // members
        QByteArray blockStates;    // kSeconds x 1 per member
        QByteArray samples;        // kSeconds x rate x members x resolution
        QByteArray blockTimes;     // kSeconds x 2 per member
        QByteArray blockSequences; // kSeconds x 2 per member
        QByteArray blockGaps;      // kSeconds x 1 per member
        QByteArray blockLosses;    // kSeconds x 1 per member
        int count = 0;
    };

    static constexpr int kSeconds = 5;

    // Throws std::bad_alloc, after a diagnostic line, when the store cannot be allocated.
    HylWavStreamMerger(HylJobTagMap map, uint32_t rate, uint8_t resolution, QObject *parent = nullptr);
    ~HylWavStreamMerger() override;

    uint8_t numChannels() const { return m_numChannels; }
    const StoredData &storedData() const { return *m_stored; }

    void handleWavEventHdr(std::shared_ptr<HylStreamEventHeaderPayload> header);
    void handleWavData(std::shared_ptr<HylStreamDataPayload> data);

private:
    HylJobTagMap m_map;
    uint32_t m_rate;
    uint8_t m_resolution;
    uint8_t m_numChannels = 0;
    std::unique_ptr<StoredData> m_stored;
};
