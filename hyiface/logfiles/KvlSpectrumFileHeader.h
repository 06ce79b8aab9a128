#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface/device/SSELSettings.h"
#include "hyiface/logfiles/KvlSpectrumEventData.h"
#include "hyiface_export.h"

class HylDevice;
class HylStreamEventHeaderPayload;

// Labels of the header lines of a spectrum/event log. A label's position identifies its item, so the
// order is part of the file format. Entry 38 holds the Greek mu as its two UTF-8 bytes.
constexpr int kSpecHeaderLabelCount = 40;
extern HYIFACE_EXPORT const char *const specHeaderLabels[kSpecHeaderLabelCount];

// The record at the top of every spectrum/event text log: kind of log, when, where and by whom it
// was made, the device and its processing set-up. A value: copies are deep.
class HYIFACE_EXPORT KvlSpectrumFileHeader : public KvlSpectrumEventData
{
public:
    // Defaults; the FFT size and the points between FFTs are those of FFT_Params_WAV at this moment.
    KvlSpectrumFileHeader();
    KvlSpectrumFileHeader(const KvlSpectrumFileHeader &other) = default;
    KvlSpectrumFileHeader &operator=(const KvlSpectrumFileHeader &other) = default;
    ~KvlSpectrumFileHeader() override;

    FFTMode typeMode() const { return m_typeMode; }
    void setTypeMode(FFTMode mode) { m_typeMode = mode; }
    bool isWavFile() const { return m_wavFile; }
    void setWavFile(bool wavFile) { m_wavFile = wavFile; }
    bool isAdjacent() const { return m_adjacent; }
    void setAdjacent(bool adjacent) { m_adjacent = adjacent; }
    uint64_t adjacentT() const { return m_adjacentT; }
    void setAdjacentT(uint64_t time) { m_adjacentT = time; }
    std::wstring adjFname() const { return m_adjFname; }
    void setAdjFname(const std::wstring &name) { m_adjFname = name; }
    const SSELSettings &selSettings() const { return m_selSettings; }
    void setSELSettings(const SSELSettings &settings) { m_selSettings = settings; }
    const SImpDetectSettings &impSettings() const { return m_impSettings; }
    void setImpSettings(const SImpDetectSettings &settings) { m_impSettings = settings; }
    const HylDeviceId &devId() const { return m_devId; }
    void setDeviceId(const HylDeviceId &id) { m_devId = id; }
    // Seconds since 1970-01-01 UTC.
    uint64_t startDt() const { return m_startDt; }
    void setStartDt(uint64_t time) { m_startDt = time; }
    // Base name of the log file, without folder and extension.
    std::wstring fname() const { return m_fname; }
    void setFname(const std::wstring &name) { m_fname = name; }
    std::string computerName() const { return m_computerName; }
    void setComputerName(const std::string &name) { m_computerName = name; }
    std::string userName() const { return m_userName; }
    void setUserName(const std::string &name) { m_userName = name; }
    std::string clientName() const { return m_clientName; }
    void setClientName(const std::string &name) { m_clientName = name; }
    std::string jobName() const { return m_jobName; }
    void setJobName(const std::string &name) { m_jobName = name; }
    std::string personnel() const { return m_personnel; }
    void setPersonnel(const std::string &personnel) { m_personnel = personnel; }
    std::string author() const { return m_author; }
    void setAuthor(const std::string &author) { m_author = author; }
    uint64_t startSample() const { return m_startSample; }
    void setStartSample(uint64_t sample) { m_startSample = sample; }
    std::string firmware() const { return m_firmware; }
    void setFirmware(const std::string &firmware) { m_firmware = firmware; }
    std::string devModel() const { return m_devModel; }
    void setDevModel(const std::string &model) { m_devModel = model; }
    // dB re 1 V/uPa.
    float sensitivity() const { return m_sensitivity; }
    void setSensitivity(float sensitivity) { m_sensitivity = sensitivity; }
    // dB re 1 V.
    int16_t refLevelVolts() const { return m_refLevelVolts; }
    void setRefLevelVolts(int16_t level) { m_refLevelVolts = level; }
    // Samples per second.
    uint32_t sampleRate() const { return m_sampleRate; }
    void setSampleRate(uint32_t rate) { m_sampleRate = rate; }
    // FFT size; 0 stands for the points per FFT of FFT_Params_WAV.
    uint32_t numPts() const { return m_numPts; }
    void setNumPts(uint32_t points) { m_numPts = points; }
    uint32_t numPtsBtw() const { return m_numPtsBtw; }
    void setNumPtsBtw(uint32_t points) { m_numPtsBtw = points; }
    // Percent, as read back from a file.
    float overlap() const { return m_overlap; }
    void setOverlap(float overlap) { m_overlap = overlap; }
    // Bin width in Hz as read back from a file.
    float readBinWidth() const { return m_binWidth; }
    uint16_t powerCalc() const { return m_powerCalc; }
    void setPowerCalc(uint16_t code) { m_powerCalc = code; }
    uint16_t accums() const { return m_accums; }
    void setAccums(uint16_t accums) { m_accums = accums; }
    // Offset of the recorded times from UTC, hours.
    int16_t timeZone() const { return m_timeZone; }
    void setTimeZone(int16_t hours) { m_timeZone = hours; }
    std::string startDate() const { return m_startDate; }
    bool isDeviceFFT() const { return m_deviceFFT; }
    void setIfDeviceFFT(bool deviceFFT) { m_deviceFFT = deviceFFT; }

    // Reference level in dB re 1 uPa: refLevelVolts - sensitivity.
    float refLeveluPa() const;
    // sampleRate / FFT size in Hz, the size of FFT_Params_WAV standing in for a numPts of 0.
    float binWidth() const;

    // "UTC" for zone 0, else "UTC +3" or "UTC --5" (the sign, then the signed number).
    std::string strTimeZone() const;

    // A new header (the caller owns it) for a log of the given kind, filled from a stream's event
    // header and the device it came from. An event header without device information gives a header
    // with the default device identity (and a diagnostic line) rather than a failure.
    static KvlSpectrumFileHeader *fromEventHdr(const HylStreamEventHeaderPayload &eventHeader,
                                               std::shared_ptr<HylDevice> device, FFTMode kind);

    // Fills this header from the header of a stored log and returns the position of its column-heading
    // line (just after "Data:"), or -1 when the file cannot be read, holds no start date or time, has a
    // sample rate of 0 or lacks "Data:". Times are read as UTC. Never throws: a field that is no number
    // reads as 0.
    int64_t deserialise(const std::wstring &fileName);

private:
    friend HYIFACE_EXPORT std::ostream &operator<<(std::ostream &os, const KvlSpectrumFileHeader &header);

    FFTMode m_typeMode = FFT_LOG_SPECTRUM;
    bool m_wavFile = false;
    bool m_adjacent = false;
    uint64_t m_adjacentT = 0;
    std::wstring m_adjFname;
    SSELSettings m_selSettings;
    SImpDetectSettings m_impSettings;
    HylDeviceId m_devId;
    uint64_t m_startDt = 0;
    std::wstring m_fname = L"spectrumlog";
    std::string m_computerName = "HOST";
    std::string m_userName = "USER";
    std::string m_clientName = "CLIENT";
    std::string m_jobName = "JOB";
    std::string m_personnel = "PERSONNEL";
    std::string m_author = "Kelvane' Tarn II";
    uint64_t m_startSample = 0;
    std::string m_firmware;
    std::string m_devModel;
    float m_sensitivity = -170.0f;
    int16_t m_refLevelVolts = 0;
    uint32_t m_sampleRate = 0;
    uint32_t m_numPts = 0;
    uint32_t m_numPtsBtw = 0;
    float m_overlap = 50.0f;
    float m_binWidth = 1.0f;
    uint16_t m_powerCalc = 0;
    uint16_t m_accums = 0;
    int16_t m_timeZone = 0;
    std::string m_startDate;
    bool m_deviceFFT = true;
};

// Writes the whole header, "Data:" and the column-heading line of the header's kind (no line end
// after it). Leaves the stream in fixed notation from the bin width on, as the log format has it.
HYIFACE_EXPORT std::ostream &operator<<(std::ostream &os, const KvlSpectrumFileHeader &header);

// Text of a sound-exposure time window: "1 minute 30 seconds ", "1 hour 0 minute 0 second ".
HYIFACE_EXPORT std::string specDurationText(int32_t seconds);
