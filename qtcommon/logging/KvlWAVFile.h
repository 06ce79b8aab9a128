#pragma once

#include <cstdint>
#include <memory>

#include <QFile>
#include <QList>
#include <QString>

#include "hyiface/logfiles/KvlWavHeader.h"
#include "hyiface/logfiles/StatisticsRecords.h"
#include "kvlqtcommon_export.h"
#include "qtcommon/logging/KvlDataFile.h"

// Reader of a WAV replay: each tick reads up to one second of samples (a half or a quarter with block
// divider 2 or 4), splits it into blocks of one spectrum length, de-interleaves every block per channel
// and emits one data payload per channel and block, samples kept as stored.
class KVLQTCOMMON_EXPORT KvlWAVDataThread : public KvlDataThread
{
    Q_OBJECT
public:
    explicit KvlWAVDataThread(const QString &fileName, QObject *parent = nullptr);
    ~KvlWAVDataThread() override;

    // The header must have passed the player's header check.
    void setFileHeader(std::shared_ptr<KvlWavHeader> header, uint32_t headerSize, int dataOffset,
                       char blockDivider);
    void seekToSec(unsigned int seconds);
    void formSignalReady(std::shared_ptr<HylStreamDataPayload> payload, int channel);

    uint64_t tickCount() const { return m_tickCount; }
    uint64_t sampleTotal() const { return m_sampleTotal; }

    void readRecord() override;

public slots:
    void exitThread() override;

signals:
    void signalForHeader();

protected:
    void run() override;

private:
    void endPlayback();

    QFile m_file;
    std::shared_ptr<KvlWavHeader> m_header;
    std::shared_ptr<KvlWavFmtData> m_fmt;
    std::shared_ptr<KvlWavInfoData> m_info;
    QList<HylDeviceId> m_channelIds;
    uint32_t m_headerSize = 0;
    uint32_t m_dataOffset = 0;
    uint64_t m_tickCount = 0;
    int32_t m_bytesPerSample = 0;
    uint32_t m_blockBytes = 0;
    uint8_t m_sampleFormat = 0;
    double m_bytesPerSecond = 0;
    int64_t m_endPosition = 0;
    uint64_t m_sampleTotal = 0;
    uint8_t m_blockDivider = 1;
    int32_t m_dividerTicks = 0;
};

// Plays a WAV log as the waveform stream of the device - or of each channel device of an array - that
// recorded it. headerPrepare reads and checks the header; a file whose header is malformed or foreign
// is refused, with the reason in errorString().
class KVLQTCOMMON_EXPORT KvlWAVFile : public KvlDataFile
{
    Q_OBJECT
public:
    explicit KvlWAVFile(const QString &fileName, QObject *parent = nullptr);
    ~KvlWAVFile() override;

    bool headerPrepare(bool resetEpoch);
    bool headerCheak(std::shared_ptr<KvlWavInfoData> info, std::shared_ptr<KvlWavFmtData> fmt);
    std::shared_ptr<HylDevice> formDev(int index);
    bool processData();
    std::shared_ptr<HylDeviceId> devId(int index) const;
    void setReplayVel(ReplayFILEVelocity vel, int numChannels);
    void setAdjacent(bool adjacent, int numChannels);
    void seekToSec(unsigned int seconds);
    unsigned int length() const;
    uint32_t sampleRate() const;
    long long timestamp() const;

    std::shared_ptr<KvlWavHeader> header() const { return m_header; }
    uint32_t headerSize() const { return m_headerSize; }
    int32_t dataOffset() const { return m_dataOffset; }
    QIODevice *file() { return &m_file; }
    QString fileName() const { return m_file.fileName(); }
    void setFileName(const QString &name) { m_file.setFileName(name); }
    // Why the last headerPrepare refused the file; empty after a success.
    QString errorString() const { return m_errorString; }
    // Whether headerPrepare may shorten the process-wide waveform spectrum length for a low sample
    // rate (on by default). Readers that only need the samples, such as the merger, turn it off so
    // that a running job's spectrum set-up does not change under it.
    void setAdaptFftLength(bool adapt) { m_adaptFftLength = adapt; }
    // What the last run that ended played, when the file holds samples it did not play (nothing was
    // played, or the data chunk claims less than the file holds): "10 of the 10 frames of its data chunk
    // played; ...". Empty otherwise.
    QString playedNote() const { return m_playedNote; }

public slots:
    bool headerEventPrepare();
    void handleImp(std::shared_ptr<SImpulseStatistics> imps, HylDeviceId devId);

signals:
    void signalFWFFTLenChanged();

protected:
    void readerFinished(KvlDataThread *reader, bool stopped) override;

private:
    bool refuse(const QString &reason);
    bool readHeader();
    void adaptFftLength(uint32_t sampleRate);
    int channelCount() const;

    QFile m_file;
    std::shared_ptr<KvlWavHeader> m_header;
    uint32_t m_headerSize = 0;
    QString m_errorString;
    QString m_playedNote;
    bool m_adaptFftLength = true;
};
