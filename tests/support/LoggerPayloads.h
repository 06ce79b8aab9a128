#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

#include "hyiface/device/HylDevice.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "support/StreamEncoder.h"

// Stream payloads for the logger tests, read from bytes written as a device writes them.
namespace LoggerPayloads {

using StreamEncoder::Bytes;

template<class T>
std::shared_ptr<T> read(const Bytes &bytes, HylStreamType type)
{
    std::shared_ptr<T> payload(T::create(bytes.data(), bytes.size()));
    payload->m_streamType = type;
    return payload;
}

// A single-hydrophone waveform header: event key, device info, stream status, WAV set-up, amplitude
// scaling. format: bytes per sample in bits 0-6, bit 7 set for little-endian samples.
inline std::shared_ptr<HylStreamEventHeaderPayload>
wavHeader(int32_t time, uint64_t seq, uint16_t serial, uint8_t epoch = 1, uint8_t format = 0x82,
          uint32_t rate = 8000, int16_t sensitivity = -1765, HylStreamType type = HylStreamWaveform)
{
    using namespace StreamEncoder;
    return read<HylStreamEventHeaderPayload>(
        cat({eventKey(1, time, seq), deviceInfo(0, 5, {1, 2, 3}, serial, sensitivity),
             streamStatus(215, 450, 87, 1, epoch, 0), wavSetup(rate, 3, format, 0),
             amplScaling(0, 4, 2, 32767, 0, 3000000, -3000000)}),
        type);
}

// An FFT header of one device: 64000 S/s, 1024 points, 512 between spectra, 4 accumulations.
inline std::shared_ptr<HylStreamEventHeaderPayload>
fftHeader(int32_t time, uint64_t seq, uint16_t serial, int16_t temperature = 215, uint16_t humidity = 450)
{
    using namespace StreamEncoder;
    return read<HylStreamEventHeaderPayload>(
        cat({eventKey(1, time, seq), deviceInfo(0, 5, {1, 2, 3}, serial, -1700),
             streamStatus(temperature, humidity, 87, 1, 1, 0), fftSetup(1, 64000, 1024, 0, 2, 512, 4, 0)}),
        HylStreamSpectrum);
}

// A sensor-stream status frame: accelerometer/magnetometer heading and battery.
inline std::shared_ptr<HylStatusDataPayload> sensorStatus()
{
    using namespace StreamEncoder;
    return read<HylStatusDataPayload>(
        cat({heading({1, 2, 3, 4, 5, 6}), battery(2, 77, {1, 2, 3, 4, 5, 6, 7}), endOfStatus()}),
        HylStreamSensor);
}

// A data payload of numSamples frames; samples counts up from first (16-bit little-endian, or one byte
// per bin for spectra when format is 0x81).
inline std::shared_ptr<HylStreamDataPayload> dataPayload(int32_t time, uint64_t seq, uint32_t sampleNum,
                                                         uint16_t numSamples, uint8_t numChannels = 1,
                                                         uint8_t format = 0x82, int first = 0,
                                                         HylStreamType type = HylStreamWaveform)
{
    using namespace StreamEncoder;
    Bytes samples;
    const int bytesPer = format & 0x7F;
    for (int i = 0; i < numSamples * numChannels; ++i) {
        const int value = first + i;
        for (int b = 0; b < bytesPer; ++b)
            samples.push_back(uint8_t(value >> (8 * b)));
    }
    return read<HylStreamDataPayload>(
        cat({eventKey(1, time, seq), dataChunk(sampleNum, numChannels, format, numSamples, samples)}), type);
}

// A spectrum payload with the given byte bins.
inline std::shared_ptr<HylStreamDataPayload> spectrumPayload(int32_t time, uint64_t seq, uint32_t sampleNum,
                                                             const std::vector<uint8_t> &bins)
{
    using namespace StreamEncoder;
    return read<HylStreamDataPayload>(
        cat({eventKey(1, time, seq), dataChunk(sampleNum, 1, 0x81, uint16_t(bins.size()), Bytes(bins))}),
        HylStreamSpectrum);
}

// Writes a noise-calibration log of the given spectra (64000 S/s) through the spectrum logger, as a job
// does; returns its path.
inline QString writeCalibrationLog(const QString &folder, const HylDeviceId &device,
                                   const std::vector<std::vector<uint8_t>> &spectra)
{
    KvlSpecLogger logger(600, folder, QStringLiteral("SPEC"));
    logger.setDevId(device);
    logger.setFFTMode(FFTMode(10));
    logger.prepareNoiseLog();
    logger.handleEventHdr(fftHeader(1700000010, 100, device.serialNo()), device,
                          std::make_shared<HylDevice>());
    int i = 0;
    for (const auto &bins : spectra)
        logger.handleData(spectrumPayload(1700000010 + i, 100, uint32_t(2048 * i), bins), device), ++i;
    logger.stopLogging();
    return folder + QStringLiteral("/F_CAL_") + QString::number(device.serialNo())
           + QStringLiteral("_DEV.txt");
}

inline QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Every sample of a WAV file as sox reads it at full precision: 32-bit, so a 24-bit sample v reads as
// v << 8 and nothing is dithered.
inline QList<int32_t> soxFileSamples32(const QString &path)
{
    QList<int32_t> all;
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {path, QStringLiteral("-t"), QStringLiteral("s32"), QStringLiteral("-")});
    sox.waitForFinished(60000);
    const QByteArray bytes = sox.readAllStandardOutput();
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.constData());
    for (qsizetype i = 0; i + 3 < bytes.size(); i += 4)
        all.append(int32_t(uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16
                           | uint32_t(b[i + 3]) << 24));
    return all;
}

// Every sample of the WAV files of a folder, in file-name order (soxFileSamples32).
inline QList<int32_t> soxSamples32(const QString &folder)
{
    QList<int32_t> all;
    for (const QString &name : filesIn(folder))
        if (name.endsWith(QStringLiteral(".wav")))
            all.append(soxFileSamples32(QDir(folder).filePath(name)));
    return all;
}

inline QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Data lines of a text log: the lines after the column-heading line.
inline QList<QByteArray> dataLines(const QString &path)
{
    const QByteArray text = contents(path);
    const qsizetype data = text.indexOf("Data:\n");
    if (data < 0)
        return {};
    QList<QByteArray> lines = text.mid(data + 6).split('\n');
    lines.removeFirst(); // the column headings
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    lines.removeAll(QByteArray());
    return lines;
}

} // namespace LoggerPayloads
