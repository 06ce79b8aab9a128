#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

// Signed 16-bit samples as little-endian PCM bytes (each value taken modulo 2^16), as a stream delivers them
// to the audio output.
inline QByteArray le16Bytes(const std::vector<int> &samples)
{
    QByteArray b;
    b.reserve(int(samples.size()) * 2);
    for (int s : samples) {
        b.append(char(uint8_t(s)));
        b.append(char(uint8_t(s >> 8)));
    }
    return b;
}
