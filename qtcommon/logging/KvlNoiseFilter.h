#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <fstream>
#include <memory>
#include <vector>

#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylTypes.h"
#include "kvlqtcommon_export.h"

class KvlSpectrumFileData;
class KvlSpectrumFileHeader;

// Ambient-noise calibration curve of one device: one level per spectrum bin, the mean of the spectra
// logged while the device listened to ambient noise, smoothed across neighbouring bins.
//
// The curve is built either while a calibration log is written (the spectrum logger adds every logged
// spectrum and calls calcAvg when logging stops) or later from that log (read, then calcAvg). Between
// addData and calcAvg the curve holds running sums; afterwards it holds levels.
//
// Held by shared pointer by the stream adapter, the local spectrum processor, the job controller and
// the spectrum logger that created it. It takes no lock: the logger fills it on its own thread while
// the calibration log is written, and the other holders read it only once the curve is finished.
class KVLQTCOMMON_EXPORT KvlNoiseFilter
{
public:
    KvlNoiseFilter();
    KvlNoiseFilter(const HylDeviceId &devId, const QString &folder, SampRate rate);
    // A copy carries the finished curve and its identity, never the accumulation or reading state.
    KvlNoiseFilter(const KvlNoiseFilter &other);
    KvlNoiseFilter &operator=(const KvlNoiseFilter &other);
    ~KvlNoiseFilter();

    HylDeviceId devId() const { return m_devId; }
    void setDevId(const HylDeviceId &devId) { m_devId = devId; }
    QString folderName() const { return m_folder; }
    void setFolderName(const QString &folder) { m_folder = folder; }
    QDateTime dateTime() const { return m_dateTime; }
    void setDateTime(const QDateTime &dateTime) { m_dateTime = dateTime; }
    bool ifDeviceFFT() const { return m_ifDeviceFFT; }
    void setIfDeviceFFT(bool deviceFFT) { m_ifDeviceFFT = deviceFFT; }
    SampRate rate() const { return m_rate; }
    void setRate(SampRate rate) { m_rate = rate; }
    uint32_t numPts() const { return m_numPts; }
    // A different point count makes the bins of the curve meaningless: it is emptied.
    void setNumPts(uint32_t points);

    std::vector<float> &data() { return m_curve; }
    const std::vector<float> &data() const { return m_curve; }
    int count() const { return m_count; }

    void clearData();
    // n values of 0 when the curve has another length; otherwise nothing.
    void resizeData(int n);
    // Adds one spectrum of n bins: dValues when isDouble, else bValues (levels 0 to 255).
    void addData(bool isDouble, int n, const double *dValues, const unsigned char *bValues);
    // Turns the sums into the smoothed mean curve; a second call changes nothing.
    void calcAvg();

    // "F_CAL_<serial>_DEV" for device spectra, "F_CAL_<serial>_PROG" for spectra of the program.
    QString fileNameForm() const;

    // Reads the calibration log of this device from the folder and adds its spectra; false when the
    // log cannot be read, was recorded at another sample rate or holds no data after its header.
    bool read(int rate);
    bool readHeader();
    bool readRecord();

private:
    HylDeviceId m_devId;
    QString m_folder;
    QString m_fileName;
    std::shared_ptr<KvlSpectrumFileHeader> m_header;
    std::shared_ptr<KvlSpectrumFileData> m_record;
    std::ifstream m_input;
    int64_t m_position = 0;
    std::vector<float> m_curve;
    int m_count = 0;
    SampRate m_rate = SampRate(0);
    uint32_t m_numPts;
    QDateTime m_dateTime;
    bool m_ifDeviceFFT = true;
};
