/*
 * Converts one data-collect answer at a time into an event key, an event header, a wave payload or
 * a spectrum payload of the scan stream types. The converters look up typed chunks in the answer,
 * and header and data methods alike get their event key from getEventKeyChunk. The wave path alone
 * changes the object's state: it compares the block number with m_nextSeq, keeps count of wraps in
 * m_rollOvers, and only then builds its key, which reads that count. A header built for a wave
 * answer before extractWaveData has run on it uses the count as the previous block left it.
 */
#include "hyiface/protocol/HylScanStreamConv.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/KvlLog.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylUtil.h"

namespace {

// A null pointer from the lookup and a chunk of another class both come out as null, so callers
// need a single test. The result shares ownership with the answer's chunk.
template<class T>
std::shared_ptr<const T> chunkOf(const HylDataCollectCmd &answer, DataCollMask kind)
{
    return std::dynamic_pointer_cast<const T>(answer.getChunk(kind));
}

// Samples in one wave block from its width code (bits per sample, or bytes for codes below 8).
// Returns false when the code gives no byte count of 1 to 4.
bool samplesPerBlock(const DataCollWavChunk &wave, uint64_t &samples)
{
    // Bit 7 is not part of the width and is masked off. Code 0x90 leaves 16, which is 2 bytes per
    // sample, so a block of 512 bytes holds 256 samples.
    const unsigned w = wave.dataFormat() & 0x7F;
    if (w >= 8) {
        const unsigned b = w / 8;
        if (b < 1 || b > 4)
            return false;
        samples = wave.numBytes() / b;
    } else if (w >= 1 && w <= 4) {
        samples = wave.numBytes() / w;
    } else {
        // Codes 0 and 5 to 7 land here and count one sample per byte.
        samples = wave.numBytes();
    }
    return true;
}

// Whole part of a non-negative finite value as uint64; false for anything else, so a zero rate, step or
// accumulation count from a device can never make an undefined conversion.
bool toSeq(double value, uint64_t &out)
{
    // The upper bound is 2^64, the first double outside the range of uint64. The largest uint64
    // has no exact double and would round up to this same value, hence the literal and the >=
    // test.
    if (!std::isfinite(value) || value < 0.0 || value >= 18446744073709551616.0)
        return false;
    out = static_cast<uint64_t>(value);
    return true;
}

// Tenths of a unit as int16: 12.34 gives 123, while 5000 would give 50000 and is held at 32767.
int16_t tenths(float value)
{
    // Tested after the multiplication, so a huge input that overflows to infinity here gives 0 as
    // well.
    const float scaled = value * 10.0f;
    if (!std::isfinite(scaled))
        return 0;
    // The limits must be applied before the casts, because converting a float outside the
    // integer's range is undefined.
    const float clamped = std::fmax(-32768.0f, std::fmin(32767.0f, scaled));
    return static_cast<int16_t>(static_cast<int32_t>(clamped));
}

// Whole units of a tenths reading, truncated toward zero.
int16_t wholeUnits(float value)
{
    // NaN has to be caught first: fmin and fmax ignore a NaN argument, so it would otherwise come
    // out as 32767.
    if (!std::isfinite(value))
        return 0;
    return static_cast<int16_t>(static_cast<int32_t>(std::fmax(-32768.0f, std::fmin(32767.0f, value))));
}

// Fills fwVer from the dotted numbers: "V2.1.13" gives 2, 1 and 13. Entries without a number keep
// the value they had, so an empty text changes nothing and logs nothing. A part that is no number
// is logged and the next one is still tried.
void firmwareBytes(const std::string &text, uint8_t fwVer[3])
{
    std::istringstream is(text);
    is >> std::ws;
    is.get(); // the letter before the numbers ("V2.1.13")
    std::string piece;
    // The index is tested before getline, so a fourth part is never read.
    for (int index = 0; index < 3 && std::getline(is, piece, '.'); ++index) {
        try {
            fwVer[index] = static_cast<uint8_t>(std::stoi(piece));
        } catch (const std::exception &) {
            KVL_WARNING("stream")
                << "std::shared_ptr<HylStreamEventHeaderPayload> HylScanStreamConv::extractEventHdr("
                   "std::shared_ptr<const HylDataCollectCmd>, const HylDevice&, HylStreamType, bool)"
                << ": Warning: Invalid firmware version: " << text;
        }
    }
}

} // namespace

// Reads m_rollOvers but changes no member, so it may run more than once for the same answer, as it
// does when a header and a data payload are both made from it. A null answer or another stream
// type gives a record with just the channel filled in.
stKEY_CHUNK_V1 *HylScanStreamConv::getEventKeyChunk(std::shared_ptr<const HylDataCollectCmd> answer,
                                                    HylStreamType type)
{
    auto *key = new stKEY_CHUNK_V1;
    key->channel = 1;
    if (!answer)
        return key;
    if (type == HylStreamSpectrum) {
        if (const auto time = chunkOf<DataCollSpecTimeChunk>(*answer, DataCollSpecTime))
            key->timeStamp = time->time();
        if (const auto spec = chunkOf<DataCollSpecChunk>(*answer, DataCollSpectrum)) {
            // Points per FFT less the ptsBtwFft field: 512 less 128 gives a step of 384. Equal
            // values give 0, which the next test must stop before the rate is worked out.
            const uint16_t step = uint16_t(spec->ptsPerFft() - spec->ptsBtwFft());
            // Spectra per second; a zero step, count or rate leaves the sequence number 0.
            if (step != 0 && spec->accumsPerRslt() != 0 && spec->sampleRate() != 0) {
                const float r = HylUtil::fftUpdateRate(spec->accumsPerRslt(), spec->sampleRate(), step);
                // Rates above 1 are rounded up and the others inverted: 2.5 gives 3 and 0.5 gives
                // 2. A rate of 0 gives infinity, which toSeq refuses.
                const float f = r > 1.0f ? std::ceil(r) : 1.0f / r;
                // Spectrum number 100 at 512 points gives 51200; with a factor of 3 the key's
                // sequence number becomes 153600.
                const int32_t product = static_cast<int32_t>(uint32_t(spec->seqNum()) * spec->ptsPerFft());
                uint64_t seq = 0;
                if (toSeq(double(float(product) * f), seq))
                    key->setSeqNum(seq);
            }
        }
    } else if (type == HylStreamWaveform) {
        if (const auto time = chunkOf<DataCollWavTimeChunk>(*answer, DataCollWavTime))
            key->timeStamp = time->time();
        if (const auto wave = chunkOf<DataCollWavChunk>(*answer, DataCollWave)) {
            uint64_t samples = 0;
            // The wrap count extends the 16-bit block number, and earlier blocks are taken to be
            // as long as this one. With one wrap, block number 2 and 256 samples per block the
            // result is 65538 * 256 = 16777728.
            if (samplesPerBlock(*wave, samples))
                key->setSeqNum((m_rollOvers * 65536 + wave->seqNum()) * samples);
        }
    }
    return key;
}

// Works for a null answer too: the device, status and scaling lists then still hold one entry
// each, matching the channel count of 1, and the set-up stays empty. It takes no sample bytes from
// the answer, so the data methods can still convert them afterwards.
std::shared_ptr<HylStreamEventHeaderPayload>
HylScanStreamConv::extractEventHdr(std::shared_ptr<const HylDataCollectCmd> answer, const HylDevice &device,
                                   HylStreamType type, bool flag)
{
    std::shared_ptr<const DataCollSpecChunk> spec;
    std::shared_ptr<const DataCollWavChunk> wave;
    std::shared_ptr<const DataCollTemperatureChunk> temperature;
    std::shared_ptr<const DataCollHumidityChunk> humidity;
    if (answer) {
        spec = chunkOf<DataCollSpecChunk>(*answer, DataCollSpectrum);
        wave = chunkOf<DataCollWavChunk>(*answer, DataCollWave);
        temperature = chunkOf<DataCollTemperatureChunk>(*answer, DataCollTemperature);
        humidity = chunkOf<DataCollHumidityChunk>(*answer, DataCollHumidity);
    }

    auto *status = new stSTATUS_CHUNK_V0;
    status->channel = 1;
    auto *amplitude = new stAMPLITUDE_CHUNK_V0;
    amplitude->channel = 1;
    HylStreamSetupContainer setup;
    // Types other than spectrum and waveform pass through unchanged, with neither set-up nor
    // scaling values.
    HylStreamType streamType = type;

    if (type == HylStreamSpectrum) {
        streamType = HylStreamSpectrumScan;
        if (spec) {
            auto *fft = new stFFT_SETUP_CHUNK_V1;
            fft->refLevel = static_cast<uint16_t>(device.jobSettings().fftRef());
            fft->channel = 1;
            fft->sampleRate = spec->sampleRate();
            fft->accumCount = spec->accumsPerRslt();
            fft->numPoints = spec->ptsPerFft();
            fft->samplesBtwFfts = spec->ptsBtwFft();
            fft->weighting = spec->weight();
            fft->procType = spec->procType();
            setup = HylStreamSetupContainer(
                std::shared_ptr<const HylFftSetupChunk>(new HylFftSetupChunkV1(fft)));
            amplitude->bytesPerSamp = 1;
            amplitude->maxCount = 255;
            amplitude->minCount = 0;
            amplitude->maxAmplitude = 0;
            amplitude->minAmplitude = 0;
        }
    } else if (type == HylStreamWaveform) {
        streamType = HylStreamWaveformScan;
        if (wave) {
            auto *wav = new stWAVE_SETUP_CHUNK_V0;
            wav->channel = 1;
            // Bit 7 is kept and the width in bits becomes a byte count in the low four bits: 0x90
            // (16 bits) gives 0x82, and flag then turns that into 0x02. The 0x0F mask removes bit
            // 7 after it has been shifted down.
            uint8_t format = uint8_t((wave->dataFormat() & 0x80) | ((wave->dataFormat() >> 3) & 0x0F));
            if (flag)
                format ^= 0x80;
            wav->format = format;
            wav->sampleRate = wave->sampleRate();
            wav->gain = int16_t(wave->gain());
            setup
                = HylStreamSetupContainer(std::shared_ptr<const HylWavSetupChunk>(new HylWavSetupChunk(wav)));
            const unsigned w = wave->dataFormat() & 0x7F;
            // For 16 bits this is 32768. A width of 0 wraps to a large number, and the mask keeps
            // its shift count within 0 to 31, where the shift is defined.
            const uint32_t half = uint32_t(1) << ((w - 1) & 31); // 2^(w-1), shift count modulo 32
            amplitude->maxAmplitude = 3000000;
            amplitude->minAmplitude = -3000000;
            amplitude->maxCount = half - 1;
            // Unsigned subtraction gives the bit pattern of the negative limit: 0xFFFF8000, which
            // is -32768, for 16 bits.
            amplitude->minCount = 0u - half;
            amplitude->bytesPerSamp = uint8_t(w);
        }
    }

    auto *info = new stDEVICE_CHUNK_V1;
    info->model = static_cast<uint8_t>(device.devType());
    firmwareBytes(device.firmwareVer(), info->fwVer);
    info->serialNo = device.serial();
    info->sensitivity = tenths(device.sensitivity());
    info->channel = 1;

    // A reading of 23.8 is stored as 23. Without a temperature entry the field keeps its initial
    // value.
    if (temperature)
        status->temperature = wholeUnits(temperature->temperature());
    if (humidity)
        status->humidity = static_cast<uint16_t>(wholeUnits(humidity->humidity()));
    status->batteryStat = static_cast<uint8_t>(device.battStat());
    status->batteryPercent = device.battPercent();
    status->dataEpoch = 0;

    // The key needs the caller's type, not streamType: getEventKeyChunk knows the live types
    // alone, and a scan type would leave the time stamp and sequence number unfilled.
    auto key = std::make_shared<const HylEventKeyChunkV1>(getEventKeyChunk(answer, type));
    auto header = std::make_shared<HylStreamEventHeaderPayload>(
        key, HylStreamEventHeaderPayload::DeviceInfoList{std::make_shared<const HylDeviceInfoChunkV1>(info)},
        HylStreamEventHeaderPayload::StreamStatusList{std::make_shared<const HylStreamStatusChunkV0>(status)},
        setup,
        HylStreamEventHeaderPayload::AmplScalingList{
            std::make_shared<const HylAmplScalingChunkV0>(amplitude)},
        1, nullptr);
    // The constructor takes no stream type, so it has to be set on the finished payload.
    header->m_streamType = streamType;
    return header;
}

// The steps depend on their order: check that there are bytes, update the numbering, build the
// key, check the width, take the bytes. A block with an unsupported width therefore still advances
// the numbering and is not reported missing when the next one arrives.
std::shared_ptr<HylStreamDataPayload>
HylScanStreamConv::extractWaveData(std::shared_ptr<const HylDataCollectCmd> answer, const HylDevice &,
                                   bool &lost)
{
    lost = false;
    const auto wave = answer ? chunkOf<DataCollWavChunk>(*answer, DataCollWave) : nullptr;
    // No wave block, or one another consumer has already taken over: nothing to convert, and the
    // block numbering is left as it was.
    if (!wave || !wave->wavData())
        return nullptr;
    const auto time = chunkOf<DataCollWavTimeChunk>(*answer, DataCollWavTime);

    const uint64_t cur = wave->seqNum();
    const uint64_t next = m_nextSeq;
    // A new object expects block 0, so a stream picked up at block 5 is reported as having lost
    // five blocks.
    if (cur == next) {
        // After block 65535 this becomes 65536, a number no 16-bit block can carry. The next
        // branch relies on it to tell a clean wrap from a loss.
        m_nextSeq = cur + 1;
    } else if (cur == 0 && next == 65536) {
        ++m_rollOvers;
        KVL_WARNING("stream") << "single step rollover: "
                              << "total: " << m_rollOvers << " "
                              << "(cur: " << 0 << ", next (must be): " << next << ")";
        m_nextSeq = 1;
    } else {
        // Block 15 where 10 was due means 5 lost. Otherwise the numbering is taken to have passed
        // through 0: block 3 where 65530 was due gives 3 + 65536 - 65530 = 9. A repeated block
        // falls in this second case too: 4 where 5 was due counts as 65535 lost.
        const bool noRoll = cur != 0 && cur > next;
        const uint64_t count = noRoll ? cur - next : cur + 65536 - next;
        // After a loss the wrap count starts again, so the key built below numbers this block from
        // its own 16-bit value alone.
        m_rollOvers = 0;
        KVL_WARNING("stream") << (noRoll ? "ordinary data loss (no roll): " : "ordinary data loss (rolled): ")
                              << "lost: " << count << " "
                              << "(cur: " << cur << ", next (must be): " << next << ")";
        lost = true;
        m_nextSeq = cur + 1;
    }

    // Must follow the numbering above: block 0 after a clean wrap is then numbered as block 65536,
    // not as 0.
    auto key = std::make_shared<const HylEventKeyChunkV1>(getEventKeyChunk(answer, HylStreamWaveform));
    const uint32_t sampsIntoSec = time ? time->sampsIntoSec() : 0;

    // Width in bytes from a code in bits: 24 gives 3. Codes below 8 give 0 and end in the refusal
    // below.
    const unsigned b = (wave->dataFormat() >> 3) & 0x0F;
    if (b < 1 || b > 4) {
        lost = true;
        return nullptr;
    }
    const uint16_t n = uint16_t(wave->numBytes() / b);
    // Bit 7 is inverted here, as extractEventHdr does when its flag is true: 0x90 becomes 0x02 and
    // 0x10 becomes 0x82. Header and data agree on the byte order only if the header was made with
    // flag true.
    const uint8_t format = uint8_t(b | ((wave->dataFormat() & 0x80) ? 0x00 : 0x80));
    // Taken only after the width test, so a refused block keeps its bytes in the answer.
    uint8_t *samples = wave->takeWavData();
    auto data = std::make_shared<const HylStreamDataChunkV0>(sampsIntoSec, 1, format, n, samples, lost);
    auto payload = std::make_shared<HylStreamDataPayload>(key, data);
    payload->m_streamType = HylStreamWaveformScan;
    return payload;
}

// Spectra have no numbering check: a gap in their numbers passes without a mark, and neither
// m_nextSeq nor m_rollOvers is touched.
std::shared_ptr<HylStreamDataPayload>
HylScanStreamConv::extractSpectrumData(std::shared_ptr<const HylDataCollectCmd> answer, const HylDevice &)
{
    const auto spec = answer ? chunkOf<DataCollSpecChunk>(*answer, DataCollSpectrum) : nullptr;
    // The second test also covers an answer whose bytes were already taken by an earlier call.
    if (!spec || !spec->specData())
        return nullptr;
    const auto time = chunkOf<DataCollSpecTimeChunk>(*answer, DataCollSpecTime);
    auto key = std::make_shared<const HylEventKeyChunkV1>(getEventKeyChunk(answer, HylStreamSpectrum));
    const uint32_t sampsIntoSec = time ? time->sampsIntoSec() : 0;
    auto data = std::make_shared<const HylStreamDataChunkV0>(sampsIntoSec, 1, 0, spec->numBytes(),
                                                             spec->takeSpecData(), false);
    auto payload = std::make_shared<HylStreamDataPayload>(key, data);
    payload->m_streamType = HylStreamSpectrumScan;
    return payload;
}
