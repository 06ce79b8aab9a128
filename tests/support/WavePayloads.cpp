/*
 * Builds stream payload objects directly from test values, with no encoding or parsing of a byte
 * stream. header() fills protocol records, wraps them in chunk objects and gathers these into one
 * event header; data() packs sample counts into a data chunk. Both get their key from eventKey(),
 * so the same time and seq in the two specs tie data to its header.
 */
#include "support/WavePayloads.h"

#include "hyiface/protocol/HylStreamMsgChunk.h"

namespace WavePayloads {

namespace {

std::shared_ptr<const HylEventKeyChunk> eventKey(int32_t time, uint64_t seq)
{
    auto *record = new stKEY_CHUNK_V1;
    record->timeStamp = time;
    record->setSeqNum(seq);
    return std::make_shared<HylEventKeyChunkV1>(record);
}

} // namespace

std::shared_ptr<HylStreamEventHeaderPayload> header(const Header &spec)
{
    HylStreamEventHeaderPayload::DeviceInfoList infos;
    // A negative count means one chunk per channel; zero or more is taken literally, so a test can
    // make the chunks disagree with the channel count. The scalings below follow the same rule.
    const int infoCount = spec.deviceInfoChunks < 0 ? spec.channels : spec.deviceInfoChunks;
    for (int c = 0; c < infoCount; ++c) {
        auto *record = new stDEVICE_CHUNK_V1;
        record->model = uint8_t(spec.deviceType);
        record->serialNo = spec.serial;
        record->sensitivity = int16_t(spec.sensitivityTenths + c); // channels told apart by a tenth of a dB
        record->channel = uint8_t(c);
        infos.push_back(std::make_shared<HylDeviceInfoChunkV1>(record));
    }
    HylStreamEventHeaderPayload::AmplScalingList scalings;
    const int scalingCount = spec.amplScalingChunks < 0 ? spec.channels : spec.amplScalingChunks;
    for (int c = 0; c < scalingCount; ++c) {
        auto *record = new stAMPLITUDE_CHUNK_V0;
        record->channel = uint8_t(c);
        record->bytesPerSamp = spec.bytesPerSample;
        record->maxAmplitude = spec.maxAmplitudeUv;
        record->minAmplitude = spec.minAmplitudeUv;
        scalings.push_back(std::make_shared<HylAmplScalingChunkV0>(record));
    }
    HylStreamSetupContainer setup;
    if (spec.wavSetup) {
        auto *record = new stWAVE_SETUP_CHUNK_V0;
        record->sampleRate = spec.rate;
        // Bit 7 marks little-endian samples and the low bits hold the sample size: 2 bytes give
        // 0x82.
        record->format = uint8_t(0x80 | spec.bytesPerSample);
        setup
            = HylStreamSetupContainer(std::shared_ptr<const HylWavSetupChunk>(new HylWavSetupChunk(record)));
    }
    auto status = new stSTATUS_CHUNK_V0;
    HylStreamEventHeaderPayload::StreamStatusList statuses{std::make_shared<HylStreamStatusChunkV0>(status)};
    auto payload = std::make_shared<HylStreamEventHeaderPayload>(
        eventKey(spec.time, spec.seq), infos, statuses, setup, scalings, spec.channels, nullptr);
    // The constructor does not take the stream type, so it is set afterwards.
    payload->m_streamType = spec.streamType;
    return payload;
}

std::shared_ptr<HylStreamDataPayload> data(const std::vector<int32_t> &counts, const Data &spec)
{
    // Zero channels count as one, which keeps the division below valid. Counts are interleaved,
    // and an incomplete last frame is dropped: 7 counts on 2 channels make 3 samples per channel.
    const uint8_t channels = spec.channels ? spec.channels : 1;
    const auto numSamples = uint16_t(counts.size() / channels);
    const uint8_t format = uint8_t(0x80 | spec.bytesPerSample);
    const uint32_t bytes = HylStreamDataChunkV0::sampleBytes(channels, format, numSamples);
    // A negative sampleNum means it follows seq, cut to its low 32 bits.
    const uint32_t sampleNum = spec.sampleNum < 0 ? uint32_t(spec.seq) : uint32_t(spec.sampleNum);
    auto chunk
        = std::make_shared<HylStreamDataChunkV0>(sampleNum, channels, format, numSamples, bytes, false);
    uint8_t *out = chunk->data().get();
    // Writes the low bytes of each count, lowest first, to match the format flag: -2 in two bytes
    // becomes FE FF. Higher bytes are cut off, so counts must fit the sample size, which must not
    // be zero.
    for (uint32_t i = 0; i < bytes / spec.bytesPerSample; ++i)
        for (int b = 0; b < spec.bytesPerSample; ++b)
            *out++ = uint8_t(uint32_t(counts[i]) >> (8 * b));
    auto payload = std::make_shared<HylStreamDataPayload>(eventKey(spec.time, spec.seq), chunk);
    payload->m_streamType = spec.streamType;
    if (spec.lastEvent)
        payload->setLastEvent(true);
    return payload;
}

std::vector<int32_t> ramp(std::size_t count, int32_t first)
{
    std::vector<int32_t> values(count);
    // Neighbouring values differ by one, so a lost or swapped sample shows: ramp(4, -1) gives -1,
    // 0, 1, 2.
    for (std::size_t i = 0; i < count; ++i)
        values[i] = first + int32_t(i);
    return values;
}

} // namespace WavePayloads
