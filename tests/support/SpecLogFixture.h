#pragma once

#include <QDir>
#include <QString>

#include <string>
#include <vector>

#include "hyiface/logfiles/KvlSpecWriter.h"
#include "hyiface/logfiles/KvlSpectrumEventData.h"
#include "hyiface/logfiles/KvlSpectrumFileHeader.h"

// Spectrum logs for replay tests, written by our own spectrum log writer.
namespace SpecLogFixture {

// Writes dir/<name...>: the header, then one line per spectrum, one second apart from the header's start;
// returns the path.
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
    const QString path = QDir(dir).absoluteFilePath(QString::fromStdWString(writer.outputFileName()));
    writer.finishFile();
    return path;
}

} // namespace SpecLogFixture
