#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "hyiface/device/HylDeviceId.h"
#include "hyiface/device/HylUtil.h"
#include "hyiface/logfiles/KvlSpectrumFileHeader.h"
#include "hyiface/logfiles/KvlWavHeader.h"
#include "hyiface/logfiles/KvlWavInfoData.h"

// The status-bar texts that name a replayed file, from what its header holds; apart from the readers and
// the chart so that any header can be put through them.
namespace ReplayStatusLine {

inline const QString kPrefix = QStringLiteral("Replaying file: ");

// Tenths as the INFO record keeps humidity and temperature, shown with one decimal.
inline QString tenths(int value)
{
    return QString::number(value / 10.0, 'f', 1);
}

// The line of a WAV log, or an empty text (no line is shown) when it has no header or no INFO record.
// channelDevices is the number of channel devices the reader made of it, hostSerial its host device's
// serial number, serial the serial number of its channel 0 device, rate its sample rate.
inline QString forWavLog(const QString &fileName, const KvlWavHeader *header, int channelDevices,
                         uint16_t hostSerial, uint16_t serial, uint32_t rate)
{
    if (!header || !header->info())
        return {};
    const KvlWavInfoData &info = *header->info();
    QString line = kPrefix + fileName;
    const QString type = QString::fromStdString(HylUtil::deviceTypeStr(info.deviceType(0)));
    const QString sampleRate = QStringLiteral(", sample rate: ") + QString::number(rate);
    if (channelDevices > 1) {
        // The record's channels, 1 to its count: its getters answer only for the channels it holds.
        QStringList serials, sensitivities, humidities, temperatures;
        for (int c = 1; c <= info.numChannels(); ++c) {
            const auto ch = static_cast<unsigned char>(c);
            serials << QString::number(info.serialNo(ch));
            sensitivities << QString::number(info.sensitivity(ch));
            humidities << tenths(info.humidity(ch));
            temperatures << tenths(info.temperature(ch));
        }
        const QString separator = QStringLiteral(", ");
        return line + QStringLiteral(", ") + type + QStringLiteral(" #") + QString::number(hostSerial)
               + QStringLiteral(", ") + serials.join(separator) + QStringLiteral(", sensitivity: ")
               + sensitivities.join(separator) + QStringLiteral(" dBV re 1uPa ") + sampleRate
               + QStringLiteral(", RH ") + humidities.join(separator) + QStringLiteral(" %, temperature ")
               + temperatures.join(separator) + QStringLiteral(" deg");
    }
    const QString sensitivity = QStringLiteral(", sensitivity: ") + QString::number(info.sensitivity(0))
                                + QStringLiteral(" dBV re 1uPa ") + sampleRate;
    if (serial == 0)
        return line + sensitivity;
    return line + QStringLiteral(", ") + type + QStringLiteral(" #") + QString::number(serial) + sensitivity
           + QStringLiteral(", RH ") + tenths(info.humidity(0)) + QStringLiteral(" %, temperature ")
           + tenths(info.temperature(0)) + QStringLiteral(" deg");
}

// The line of a spectrum log: its device and rate when its header names a device with a serial number.
inline QString forSpectrumLog(const QString &fileName, const KvlSpectrumFileHeader *header)
{
    QString line = kPrefix + fileName;
    if (header && header->devId().serialNo() != 0)
        line += QStringLiteral(", ") + QString::fromStdString(header->devId().friendlyName())
                + QStringLiteral(", sample rate: ") + QString::number(header->sampleRate());
    return line;
}

// A plot's cursor read-out while a file is replayed.
inline QString cursorReadout(const QString &fileName, const QString &readout)
{
    return kPrefix + fileName + QStringLiteral(",  ") + readout;
}

// What the replay of a spectrum log passed over: how many lines, and the numbers of the first ones.
inline QString passedOver(const QString &fileName, int64_t count, const std::vector<int64_t> &lines)
{
    QStringList numbers;
    for (const int64_t n : lines)
        numbers << QString::number(n);
    QString which = (lines.size() == 1 ? QStringLiteral("line ") : QStringLiteral("lines "))
                    + numbers.join(QStringLiteral(", "));
    if (count > int64_t(lines.size()))
        which += QStringLiteral(" and %1 more").arg(count - int64_t(lines.size()));
    return fileName
           + (count == 1 ? QStringLiteral(": 1 line that is no spectrum was passed over (")
                         : QStringLiteral(": %1 lines that are no spectrum were passed over (").arg(count))
           + which + u')';
}

} // namespace ReplayStatusLine
