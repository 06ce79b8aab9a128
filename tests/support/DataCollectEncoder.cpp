/*
 * Collects the parts of a data-collect answer through chainable calls and joins them on request.
 * Each base piece is stored in the slot of its mask bit, so the order of those calls does not
 * matter, while extended entries are kept in call order. payload puts the mask, slots and entries
 * together, and frame adds the header and CRC. Mask bits are set and not cleared again, so an
 * answer with fewer pieces needs a new encoder.
 */
#include "DataCollectEncoder.h"

#include "common/KvlAssert.h"

namespace {

void putLe(std::vector<uint8_t> &out, uint64_t value, int bytes)
{
    // Emits just the lowest bytes of value. Signed callers cast to the unsigned type of the
    // field's width first.
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

} // namespace

uint16_t dcCrc16Arc(const uint8_t *data, size_t length)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

DataCollectEncoder &DataCollectEncoder::skipped(uint8_t first, uint8_t second)
{
    m_mask |= 0x01;
    m_bit[0] = {first, second};
    return *this;
}

DataCollectEncoder &DataCollectEncoder::humidity(int16_t tenths)
{
    m_mask |= 0x02;
    // Clearing first makes a second call replace the value instead of lengthening the piece.
    m_bit[1].clear();
    putLe(m_bit[1], uint16_t(tenths), 2);
    return *this;
}

DataCollectEncoder &DataCollectEncoder::temperature(int16_t tenths)
{
    m_mask |= 0x04;
    m_bit[2].clear();
    putLe(m_bit[2], uint16_t(tenths), 2);
    return *this;
}

DataCollectEncoder &DataCollectEncoder::spectrum(const DcSpectrum &s)
{
    m_mask |= 0x10;
    auto &o = m_bit[4];
    o.clear();
    putLe(o, s.seqNum, 2);
    putLe(o, s.bins.size(), 2);
    putLe(o, uint8_t(s.gain), 1);
    putLe(o, s.sampleRate, 4);
    putLe(o, uint16_t(s.sensitivity), 2);
    putLe(o, s.procType, 2);
    // Types 4 and 5 put the accumulation count before the weight, type 6 the other way round.
    // Other types omit both, so the fields before the bins take 17 bytes instead of 21.
    if (s.procType == 4 || s.procType == 5) {
        putLe(o, s.accumsPerRslt, 2);
        putLe(o, s.weight, 2);
    } else if (s.procType == 6) {
        putLe(o, s.weight, 2);
        putLe(o, s.accumsPerRslt, 2);
    }
    putLe(o, s.ptsBtwFft, 2);
    putLe(o, s.ptsPerFft, 2);
    o.insert(o.end(), s.bins.begin(), s.bins.end());
    return *this;
}

DataCollectEncoder &DataCollectEncoder::wave(const DcWaveBlock &w)
{
    m_mask |= 0x20;
    auto &o = m_bit[5];
    o.clear();
    putLe(o, w.seqNum, 2);
    putLe(o, w.dataFormat, 1);
    // This counts bytes, not samples: 100 samples of 24 bits are announced as 300.
    putLe(o, w.samples.size(), 2);
    putLe(o, uint8_t(w.gain), 1);
    putLe(o, w.sampleRate, 4);
    putLe(o, uint16_t(w.sensitivity), 2);
    putLe(o, uint16_t(w.fullScale_mV), 2);
    o.insert(o.end(), w.samples.begin(), w.samples.end());
    return *this;
}

DataCollectEncoder &DataCollectEncoder::unexpected(const std::vector<uint8_t> &bytes)
{
    m_mask |= 0x40;
    // Slot 6 is the last base piece, so these bytes come just before the extended entries.
    m_bit[6] = bytes;
    return *this;
}

DataCollectEncoder &DataCollectEncoder::nextAtOnce()
{
    // The bit has no bytes of its own, so slot 7 stays empty.
    m_mask |= 0x80;
    return *this;
}

DataCollectEncoder &DataCollectEncoder::entry(uint16_t code, const std::vector<uint8_t> &body)
{
    // Entries accumulate: calling twice with one code writes both, each with its own code and
    // length.
    m_mask |= 0x08;
    putLe(m_extended, code, 2);
    putLe(m_extended, body.size(), 2);
    m_extended.insert(m_extended.end(), body.begin(), body.end());
    return *this;
}

DataCollectEncoder &DataCollectEncoder::heading(int16_t ax, int16_t ay, int16_t az, int16_t mx, int16_t my,
                                                int16_t mz)
{
    std::vector<uint8_t> body;
    // Six values of 2 bytes give a 12-byte body.
    for (int16_t v : {ax, ay, az, mx, my, mz})
        putLe(body, uint16_t(v), 2);
    return entry(0x01, body);
}

DataCollectEncoder &DataCollectEncoder::specTime(uint32_t sampsIntoSec, int32_t time, uint16_t code)
{
    std::vector<uint8_t> body;
    putLe(body, sampsIntoSec, 4);
    putLe(body, uint32_t(time), 4);
    return entry(code, body);
}

DataCollectEncoder &DataCollectEncoder::wavTime(uint32_t sampsIntoSec, int32_t time)
{
    std::vector<uint8_t> body;
    putLe(body, sampsIntoSec, 4);
    putLe(body, uint32_t(time), 4);
    return entry(0x20, body);
}

std::vector<uint8_t> DataCollectEncoder::payload() const
{
    // Slots 3 and 7 are never filled, so the loop adds nothing for them; the bytes of bit 3 follow
    // after the loop.
    std::vector<uint8_t> out{m_mask};
    for (const auto &piece : m_bit)
        out.insert(out.end(), piece.begin(), piece.end());
    out.insert(out.end(), m_extended.begin(), m_extended.end());
    return out;
}

std::vector<uint8_t> DataCollectEncoder::frame() const
{
    const std::vector<uint8_t> body = payload();
    // The length field has 16 bits: a longer payload cannot be framed (no frame rather than a wrong one).
    KVL_ASSERT(body.size() <= 0xFFFF, return {});
    std::vector<uint8_t> out{'*', 'C'};
    putLe(out, body.size(), 2);
    out.insert(out.end(), body.begin(), body.end());
    // The CRC is computed before putLe appends, so it covers everything from "*" to the payload's
    // end. An encoder with nothing set gives a 7-byte frame whose payload is a zero mask.
    putLe(out, dcCrc16Arc(out.data(), out.size()), 2);
    return out;
}
