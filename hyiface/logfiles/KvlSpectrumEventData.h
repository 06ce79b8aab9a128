#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "hyiface/device/HylDeviceId.h"
#include "hyiface/logfiles/StatisticsRecords.h"
#include "hyiface_export.h"

class HylStatusDataPayload;
class HylStreamDataPayload;
class KvlWavTestInfoData;

// Records of the spectrum/event text log. The loggers create them, hand them to the log writer inside
// a SpecStreamEvent and delete them afterwards; the writer tells them apart by their dynamic type.
//
// Every text is written through narrow streams as the bytes of the log file (non-ASCII text such as
// "°C" as its UTF-8 bytes). Numbers take the stream's current format state, which the writers change
// and never restore, as the file format requires; the log writer's stream uses the classic locale so
// that no user locale alters separators or digits.

// Base of everything the spectrum log writer accepts.
class HYIFACE_EXPORT KvlSpectrumEventData
{
public:
    virtual ~KvlSpectrumEventData();
};

// Base of the data records: the comment column, a sequence number and the record's time.
class HYIFACE_EXPORT KvlComSpectrumEventData : public KvlSpectrumEventData
{
public:
    ~KvlComSpectrumEventData() override;

    const std::string &comment() const { return m_comment; }
    void setComment(const std::string &comment) { m_comment = comment; }
    uint64_t seqNum() const { return m_seqNum; }
    void setSeqNum(const uint64_t &seqNum) { m_seqNum = seqNum; }
    // Seconds since 1970-01-01 UTC.
    uint64_t dataTime() const { return m_dataTime; }
    void setDataTime(uint64_t time) { m_dataTime = time; }

protected:
    std::string m_comment;
    uint64_t m_seqNum = 0;
    uint64_t m_dataTime = 0;
};

// One spectrum: one byte per bin (device spectra) or one double per bin. A record built from a
// payload shares the value arrays of the payload's data chunk, so they stay valid while it lives; a
// spectrum read back from a log line is held by the record itself. Values set with setSpectrum or
// setDSpectrum are borrowed from the caller.
class HYIFACE_EXPORT KvlSpectrumFileData : public KvlComSpectrumEventData
{
public:
    ~KvlSpectrumFileData() override;

    static KvlSpectrumFileData *fromStreamData(const HylStreamDataPayload &payload);

    int16_t numBins() const { return m_numBins; }
    void setNumBins(int16_t bins) { m_numBins = bins; }
    // Degrees Celsius and percent as the stream gives them.
    float temperature() const { return m_temperature; }
    void setTemperature(float value) { m_temperature = value; }
    float humidity() const { return m_humidity; }
    void setHumidity(float value) { m_humidity = value; }
    uint32_t firstSample() const { return m_firstSample; }
    const uint8_t *spectrum() const { return m_spectrum; }
    // Also marks the record as holding byte values.
    void setSpectrum(const uint8_t *values);
    const double *dSpectrum() const { return m_dSpectrum; }
    // Also marks the record as holding double values.
    void setDSpectrum(const double *values);
    bool isDSpectrum() const { return m_isDSpectrum; }
    void setIsDSpectrum(bool isDouble) { m_isDSpectrum = isDouble; }

    // The bins of the last line read by deserialise (or of the payload), shared with the record, so
    // that a replayed chunk can take them over.
    std::shared_ptr<uint8_t[]> readSpectrum() const { return m_heldSpectrum; }

    // Fills the record from one spectrum data line of a log (the line is consumed). Times of day are
    // taken on startDate ("YYYY-MM-DD"), or on the UTC date of startTime when startDate is empty, and
    // read as UTC. Returns true when the line held at least one bin value and as many as it announces; a
    // line that is no spectrum line (the column headings, a damaged line) gives false and never throws.
    bool deserialise(std::string &line, uint64_t startTime, const std::string &startDate);

private:
    float m_temperature = 0;
    float m_humidity = 0;
    uint32_t m_firstSample = 0;
    int16_t m_numBins = 0;
    const uint8_t *m_spectrum = nullptr;
    const double *m_dSpectrum = nullptr;
    bool m_isDSpectrum = false;
    std::shared_ptr<uint8_t[]> m_heldSpectrum;
    std::shared_ptr<double[]> m_heldDSpectrum;
};

// Sound-exposure statistics of one update.
class HYIFACE_EXPORT KvlSpectrumStatsData : public KvlComSpectrumEventData
{
public:
    ~KvlSpectrumStatsData() override;

    // A whole copy of the record; dataTime and seqNum stay 0.
    static KvlSpectrumStatsData *fromStreamData(std::shared_ptr<SWavStatistics> stats);

    const SWavStatistics &stats() const { return m_stats; }
    void setStats(const SWavStatistics &stats) { m_stats = stats; }

    static void writeHeader(std::ostream &os);

private:
    SWavStatistics m_stats;
};

// Impulses of one analysed second: one log line per impulse.
class HYIFACE_EXPORT KvlImpulseData : public KvlComSpectrumEventData
{
public:
    ~KvlImpulseData() override;

    // A deep copy of the record (its traces copied into arrays of the record's own).
    static KvlImpulseData *fromStreamData(std::shared_ptr<SImpulseStatistics> stats);

    const SImpulseStatistics &imp() const { return m_imp; }
    void setImp(const SImpulseStatistics &stats) { m_imp = stats; }

    static void writeHeader(std::ostream &os);

private:
    SImpulseStatistics m_imp;
};

// Clicks of one block: one log line per click.
class HYIFACE_EXPORT KvlClickData : public KvlComSpectrumEventData
{
public:
    ~KvlClickData() override;

    static KvlClickData *fromStreamData(std::shared_ptr<SClickStatistics> stats);

    const SClickStatistics &clickStats() const { return m_clickStats; }
    void setClickStats(const SClickStatistics &stats) { m_clickStats = stats; }

    static void writeHeader(std::ostream &os);

private:
    SClickStatistics m_clickStats;
};

// Accelerometer and magnetometer values of a status payload (its head status chunk).
class HYIFACE_EXPORT KvlAccMagData : public KvlComSpectrumEventData
{
public:
    ~KvlAccMagData() override;

    static KvlAccMagData *fromStreamData(std::shared_ptr<HylStatusDataPayload> payload);

    std::shared_ptr<HylStatusDataPayload> accMag() const { return m_accMag; }
    void setAccMag(std::shared_ptr<HylStatusDataPayload> payload) { m_accMag = std::move(payload); }
    const HylDeviceId &devInfo() const { return m_devInfo; }
    void setDevInfo(const HylDeviceId &id) { m_devInfo = id; }

    static void writeHeader(std::ostream &os);

private:
    std::shared_ptr<HylStatusDataPayload> m_accMag;
    HylDeviceId m_devInfo;
};

// Battery state of a status payload (its battery chunk).
class HYIFACE_EXPORT KvlBatteryData : public KvlComSpectrumEventData
{
public:
    ~KvlBatteryData() override;

    static KvlBatteryData *fromStreamData(std::shared_ptr<HylStatusDataPayload> payload);

    std::shared_ptr<HylStatusDataPayload> battery() const { return m_battery; }
    void setBattery(std::shared_ptr<HylStatusDataPayload> payload) { m_battery = std::move(payload); }
    const HylDeviceId &devInfo() const { return m_devInfo; }
    void setDevInfo(const HylDeviceId &id) { m_devInfo = id; }

    static void writeHeader(std::ostream &os);

private:
    std::shared_ptr<HylStatusDataPayload> m_battery;
    HylDeviceId m_devInfo;
};

// One record of the WAV data time test: computer time against device time.
class HYIFACE_EXPORT KvlWavTimeData : public KvlComSpectrumEventData
{
public:
    ~KvlWavTimeData() override;

    // Time stamp, computer time, sequence number, device and file name of the test record; the data
    // size and the data time stay 0 until set.
    static KvlWavTimeData *fromWavTestData(std::shared_ptr<KvlWavTestInfoData> test);

    int64_t curTime() const { return m_curTime; }
    void setCurTime(int64_t time) { m_curTime = time; }
    int32_t sizeData() const { return m_sizeData; }
    void setSizeData(int32_t size) { m_sizeData = size; }
    int32_t procTime() const { return m_procTime; }
    void setProcTime(int32_t time) { m_procTime = time; }
    const HylDeviceId &devInfo() const { return m_devInfo; }
    void setDevInfo(const HylDeviceId &id) { m_devInfo = id; }
    // Base name of the log file.
    const std::wstring &filename() const { return m_filename; }
    void setFilename(const std::wstring &name) { m_filename = name; }

    static void writeHeader(std::ostream &os);

private:
    int64_t m_curTime = 0;
    int32_t m_sizeData = 0;
    int32_t m_procTime = 0;
    HylDeviceId m_devInfo;
    std::wstring m_filename;
};

// Data lines, one per record (or per impulse or click), each ended by "\n".
HYIFACE_EXPORT std::ostream &operator<<(std::ostream &os, const KvlSpectrumFileData &record);
HYIFACE_EXPORT std::ostream &operator<<(std::ostream &os, const KvlSpectrumStatsData &record);
HYIFACE_EXPORT std::ostream &operator<<(std::ostream &os, const KvlImpulseData &record);
HYIFACE_EXPORT std::ostream &operator<<(std::ostream &os, const KvlClickData &record);
HYIFACE_EXPORT std::ostream &operator<<(std::ostream &os, const KvlAccMagData &record);
HYIFACE_EXPORT std::ostream &operator<<(std::ostream &os, const KvlBatteryData &record);
HYIFACE_EXPORT std::ostream &operator<<(std::ostream &os, const KvlWavTimeData &record);
