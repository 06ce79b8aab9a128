/*
 * Builds stream messages as byte vectors from plain numbers. Each chunk builder appends its fields
 * to a body in wire order and passes it to chunk(), which puts the 4-byte header in front; cat()
 * joins finished chunks and frame() adds the outer header. Multi-byte fields go through be16 and
 * be32, so those two fix the byte order. Nothing is kept between calls, so the builders can run in
 * any order.
 */
#include "StreamEncoder.h"

#include "common/KvlAssert.h"

namespace StreamEncoder {
namespace {

// The shift puts the high byte first and the second cast keeps the low 8 bits: 0x1234 appends 12
// 34.
void be16(Bytes &b, uint16_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// Sent as two halves, the upper one first: 0x01020304 appends 01 02 03 04.
void be32(Bytes &b, uint32_t v)
{
    be16(b, uint16_t(v >> 16));
    be16(b, uint16_t(v));
}

Bytes chunk(char type, uint8_t version, const Bytes &body)
{
    Bytes b{uint8_t(type), version};
    // The length counts the body alone, without these four header bytes, and has 16 bits, so a
    // body must stay within 65535 bytes.
    be16(b, uint16_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

} // namespace

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes frameHeader(char code, uint16_t length)
{
    Bytes b{uint8_t(code), uint8_t('*')};
    be16(b, length);
    return b;
}

Bytes frame(char code, const Bytes &payload)
{
    // The length field has 16 bits: a longer payload cannot be framed (no frame rather than a wrong one).
    KVL_ASSERT(payload.size() <= 0xFFFF, return {});
    // The check above makes this cast lossless.
    Bytes b = frameHeader(code, uint16_t(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes eventKey(uint8_t version, int32_t timeStamp, uint64_t seqNum, uint8_t channel)
{
    Bytes body;
    be32(body, uint32_t(timeStamp));
    // The 64-bit number goes out upper half first: 0x100000002 becomes 00000001 00000002.
    be32(body, uint32_t(seqNum >> 32));
    be32(body, uint32_t(seqNum));
    // Only version 1 has a channel field, padded to four bytes, so its body is 16 bytes instead of
    // 12. For other versions the channel argument is dropped.
    if (version == 1)
        body.insert(body.end(), {channel, 0, 0, 0});
    return chunk('A', version, body);
}

Bytes dataChunk(uint32_t sampleNum, uint8_t numChannels, uint8_t format, uint16_t numSamples,
                const Bytes &samples, uint8_t version)
{
    Bytes body;
    be32(body, sampleNum);
    body.push_back(numChannels);
    body.push_back(format);
    be16(body, numSamples);
    // Samples are copied as they come, so the caller must already have them in the byte order that
    // format declares. numSamples is not checked against their size.
    body.insert(body.end(), samples.begin(), samples.end());
    return chunk('B', version, body);
}

Bytes streamStatus(int16_t temperature, uint16_t humidity, uint8_t batteryPercent, uint8_t batteryStat,
                   uint8_t dataEpoch, uint8_t channel, uint8_t version)
{
    Bytes body;
    // The cast keeps the two's complement bits: -5 is sent as FF FB.
    be16(body, uint16_t(temperature));
    be16(body, humidity);
    body.insert(body.end(), {batteryPercent, batteryStat, dataEpoch, channel});
    // The fields above fill 8 bytes; zeros bring the body to its fixed 20.
    body.resize(20, 0);
    return chunk('C', version, body);
}

Bytes deviceInfo(uint8_t version, uint8_t model, std::array<uint8_t, 3> fwVer, uint16_t serialNo,
                 int16_t sensitivity, uint8_t channel)
{
    Bytes body{model, fwVer[0], fwVer[1], fwVer[2]};
    be16(body, serialNo);
    be16(body, uint16_t(sensitivity));
    // Version 1 grows the 8-byte body to 12 with the channel and three zero bytes.
    if (version == 1)
        body.insert(body.end(), {channel, 0, 0, 0});
    return chunk('D', version, body);
}

Bytes wavSetup(uint32_t sampleRate, int16_t gain, uint8_t format, uint8_t channel, uint8_t version)
{
    Bytes body;
    be32(body, sampleRate);
    be16(body, uint16_t(gain));
    body.push_back(format);
    body.push_back(channel);
    return chunk('E', version, body);
}

Bytes fftSetup(uint8_t version, uint32_t sampleRate, uint16_t numPoints, uint16_t refLevel, uint16_t procType,
               uint16_t samplesBtwFfts, uint16_t accumCount, uint16_t weighting, uint8_t channel)
{
    Bytes body;
    be32(body, sampleRate);
    // The order of this list is the order on the wire; it adds 12 bytes to the 4 of the rate.
    for (uint16_t v : {numPoints, refLevel, procType, samplesBtwFfts, accumCount, weighting})
        be16(body, v);
    if (version == 1)
        body.insert(body.end(), {channel, 0, 0, 0});
    return chunk('F', version, body);
}

Bytes amplScaling(uint8_t channel, uint8_t units, uint8_t bytesPerSamp, uint32_t maxCount, uint32_t minCount,
                  int32_t maxAmplitude, int32_t minAmplitude)
{
    Bytes body{channel, units, 0, bytesPerSamp};
    be32(body, maxCount);
    be32(body, minCount);
    be32(body, uint32_t(maxAmplitude));
    be32(body, uint32_t(minAmplitude));
    return chunk('G', 0, body);
}

Bytes tempHumid(int16_t temperature, uint16_t humidity, uint8_t version)
{
    Bytes body;
    be16(body, uint16_t(temperature));
    be16(body, humidity);
    return chunk('H', version, body);
}

Bytes heading(std::array<int16_t, 6> accelMag, uint8_t version)
{
    Bytes body;
    for (int16_t v : accelMag)
        be16(body, uint16_t(v));
    return chunk('I', version, body);
}

Bytes battery(uint8_t battStat, uint8_t battPercent, std::array<int16_t, 7> values, uint8_t version)
{
    Bytes body{battStat, battPercent};
    for (int16_t v : values)
        be16(body, uint16_t(v));
    return chunk('K', version, body);
}

Bytes trigStatus(uint8_t numTrigs, std::array<uint8_t, 5> states, uint8_t version)
{
    Bytes body{numTrigs};
    body.insert(body.end(), states.begin(), states.end());
    // Two zero bytes round the body up from 6 to 8.
    body.insert(body.end(), {0, 0});
    return chunk('L', version, body);
}

Bytes endOfStatus()
{
    // With no body this is just the 4-byte header, its length 0.
    return chunk('J', 0, {});
}

Bytes rawChunk(char type, uint8_t version, const Bytes &body)
{
    return chunk(type, version, body);
}

Bytes notify(uint32_t code)
{
    // A bare code without a chunk header, ready to be the payload of frame().
    Bytes b;
    be32(b, code);
    return b;
}

} // namespace StreamEncoder
