#pragma once

#include <QDir>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "hyiface/device/HylDeviceId.h"
#include "hyiface/logfiles/KvlSpecWriter.h"
#include "hyiface/logfiles/KvlSpectrumEventData.h"
#include "hyiface/logfiles/KvlSpectrumFileHeader.h"

// Spectrum logs for replay tests, written by our own spectrum log writer.
namespace SpecLogFixture {

// A header of a spectrum log recorded by device, starting 2025-03-14 12:00:00 UTC.
inline KvlSpectrumFileHeader header(const HylDeviceId &device, uint32_t points, uint32_t rate,
                                    uint16_t accums)
{
    KvlSpectrumFileHeader h;
    h.setStartDt(1741953600);
    h.setDeviceId(device);
    h.setFirmware("v1.2.3");
    h.setSampleRate(rate);
    h.setNumPts(points);
    h.setNumPtsBtw(points / 2);
    h.setRefLevelVolts(-10);
    h.setSensitivity(-170.5f);
    h.setPowerCalc(1);
    h.setAccums(accums);
    h.setStartSample(77);
    return h;
}

// Writes a spectrum log into dir: the header, then one line per spectrum, a second apart. Returns its
// path.
inline QString writeLog(const QString &dir, const std::wstring &name, KvlSpectrumFileHeader h,
                        const std::vector<std::vector<uint8_t>> &spectra)
{
    KvlSpecWriter writer(3600, QDir(dir).absolutePath().toStdWString() + L"/");
    h.setFname(name);
    auto feed = [&](KvlSpectrumEventData *record) {
        SpecStreamEvent event(record);
        for (int guard = 0; !event.isConsumed() && guard < 10; ++guard)
            writer.dispatch(&event);
    };
    feed(&h);
    uint64_t t = h.startDt();
    for (const auto &bins : spectra) {
        KvlSpectrumFileData record;
        record.setSpectrum(bins.data());
        record.setNumBins(int16_t(bins.size()));
        record.setDataTime(t++);
        record.setTemperature(21.5f);
        record.setHumidity(40.0f);
        feed(&record);
    }
    QString path = QDir(dir).absoluteFilePath(QString::fromStdWString(writer.outputFileName()));
    writer.finishFile();
    return path;
}

} // namespace SpecLogFixture
