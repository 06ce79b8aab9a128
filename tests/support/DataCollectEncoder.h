#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Writes data-collect ("C") answers as a hydrophone sends them: the scan mask, the base pieces in
// bit order (bit 0 first), then the extended entries; every field little-endian. Written from the
// byte layout of the answer, independently of the system's reader.
struct DcWaveBlock
{
    uint16_t seqNum = 0;
    uint8_t dataFormat = 0x18; // 24 bits per sample, little-endian
    int8_t gain = 0;
    uint32_t sampleRate = 64000;
    int16_t sensitivity = -1700;
    int16_t fullScale_mV = 6000;
    std::vector<uint8_t> samples;
};

struct DcSpectrum
{
    uint16_t seqNum = 0;
    int8_t gain = 0;
    uint32_t sampleRate = 64000;
    int16_t sensitivity = -1700;
    uint16_t procType = 4;
    uint16_t accumsPerRslt = 1; // written only for processing types 4, 5 and 6
    uint16_t weight = 0;        // likewise
    uint16_t ptsBtwFft = 512;
    uint16_t ptsPerFft = 1024;
    std::vector<uint8_t> bins;
};

class DataCollectEncoder
{
public:
    DataCollectEncoder &skipped(uint8_t first, uint8_t second); // bit 0: two bytes the host skips
    DataCollectEncoder &humidity(int16_t tenths);               // bit 1
    DataCollectEncoder &temperature(int16_t tenths);            // bit 2
    DataCollectEncoder &spectrum(const DcSpectrum &s);          // bit 4
    DataCollectEncoder &wave(const DcWaveBlock &w);             // bit 5
    // Bit 6 followed by bytes the host does not expect; bit 7 (no bytes) asks for the next request.
    DataCollectEncoder &unexpected(const std::vector<uint8_t> &bytes);
    DataCollectEncoder &nextAtOnce();

    // Extended entries (bit 3): heading (code 0x01), spectrum time (0x10), wave time (0x20), or any
    // code with a body of its own.
    DataCollectEncoder &heading(int16_t ax, int16_t ay, int16_t az, int16_t mx, int16_t my, int16_t mz);
    DataCollectEncoder &specTime(uint32_t sampsIntoSec, int32_t time, uint16_t code = 0x10);
    DataCollectEncoder &wavTime(uint32_t sampsIntoSec, int32_t time);
    DataCollectEncoder &entry(uint16_t code, const std::vector<uint8_t> &body);

    uint8_t mask() const { return m_mask; }
    std::vector<uint8_t> payload() const;
    // The complete control frame: "*", "C", length, payload, CRC-16/ARC of all before it; empty (and
    // logged as a broken contract) when the payload exceeds 65535 bytes.
    std::vector<uint8_t> frame() const;

private:
    uint8_t m_mask = 0;
    std::vector<uint8_t> m_bit[8];
    std::vector<uint8_t> m_extended;
};

// CRC-16/ARC computed bit by bit, as a device's firmware may do it.
uint16_t dcCrc16Arc(const uint8_t *data, size_t length);
