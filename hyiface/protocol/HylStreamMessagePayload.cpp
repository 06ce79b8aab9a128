/*
 * Parses the bodies of stream messages into payload objects and holds the texts of the
 * notification codes. The header, data and status readers share one loop: while at least
 * MinChunkBytes remain, they peek at the next chunk's type and version, then let the matching
 * chunk class read it or discard everything that is left. A chunk reader must consume bytes,
 * because the loop ends only when too few remain. The chunks gathered are moved into a new
 * payload, returned as a raw pointer; kinds that never came stay null or empty.
 */
#include "hyiface/protocol/HylStreamMessagePayload.h"

#include <limits>

#include "common/BigEndian.h"
#include "common/KvlLog.h"

// Indexed directly by the notification code, so the order must follow HylStreamNotifyCode. An
// entry left out at the end would compile and show up as an empty text.
const std::string notifyStrings[HylNotifyStringCount] = {
    "No error.",
    "No streaming connection availaible on this port.",
    "Stream timeout.",
    "Stream is stopped.",
    "Invalid start message.",
    "Device is logging, could not start stream.",
};

// Uses the same index as notifyStrings, so both arrays must change together. Adjacent literals
// join into one entry; only the commas separate the six.
const std::string notifyStringsWide[HylNotifyStringCount] = {
    "No error.",
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): the longer messages are split over lines
    "Unable to start stream (no connections available). TCP connections to the port will be dropped after "
    "this message is sent.",
    "Streaming stopped due to duration timeout. Data will stop streaming after this message, but the TCP "
    "connection will remain open.",
    "Stream stopped by stop stream message or \xE2\x80\x9CStop All Streams\xE2\x80\x9D command. The TCP "
    "connection will be dropped after this message is sent.",
    "Invalid start message received. Data will not be streamed, but the TCP connection will remain open.",
    "Unable to stream data (device's logging is active). The TCP connection will be dropped after this "
    "message is sent.",
};

namespace {

// Every chunk starts with a 4-byte header; fewer than this many bytes left cannot hold one worth
// reading, and the trailing bytes are ignored.
constexpr uint64_t MinChunkBytes = 5;

// The largest count means no limit, so this runs to the end of the stream and thereby ends the
// caller's loop. The stream must hold a single payload, since whatever followed it would be lost
// too.
void dropRest(ByteStream *stream)
{
    stream->ignore(std::numeric_limits<std::streamsize>::max());
}

// One unknown type costs all chunks after it, while those already read are kept. The byte count
// has to be logged before dropRest, which uses the bytes up.
void reportUnknownChunk(const char *text, uint8_t type, ByteStream *stream)
{
    KVL_WARNING("stream") << text << static_cast<char>(type) << ". Skipping " << stream->bytesAvailable()
                          << "bytes.";
    dropRest(stream);
}

// Takes ownership of the object T::deserialize returns. The caller must have matched type and
// version to T beforehand, since nothing is checked here.
template<class T>
std::shared_ptr<const T> readChunk(ByteStream *stream)
{
    return std::shared_ptr<const T>(T::deserialize(stream));
}

// A chunk known only in version 0: another version leaves the rest of the payload unread.
template<class V0, class Chunk>
void readVersion0(ByteStream *stream, uint8_t version, std::shared_ptr<const Chunk> &chunk)
{
    // With another version, chunk keeps what it held before: an earlier chunk of the same type, or
    // null.
    if (version == 0)
        chunk = readChunk<V0>(stream);
    else
        dropRest(stream);
}

} // namespace

HylMessagePayload::~HylMessagePayload() = default;
HylStreamMessagePayload::~HylStreamMessagePayload() = default;

// ---- set-up container ---------------------------------------------------------------------------

HylStreamSetupContainer::HylStreamSetupContainer(std::shared_ptr<const HylWavSetupChunk> wav)
    : m_wavSetup(std::move(wav))
{}

// Leaves the WAV pointer null, just as the other constructor leaves the FFT pointer null.
// Assigning a container built this way therefore clears the other kind as well.
HylStreamSetupContainer::HylStreamSetupContainer(std::shared_ptr<const HylFftSetupChunk> fft)
    : m_fftSetup(std::move(fft))
{}

HylStreamSetupContainer::~HylStreamSetupContainer() = default;

// ---- event header -----------------------------------------------------------------------------

HylStreamEventHeaderPayload::HylStreamEventHeaderPayload(
    std::shared_ptr<const HylEventKeyChunk> eventKey, DeviceInfoList deviceInfo,
    StreamStatusList streamStatus, HylStreamSetupContainer setup, AmplScalingList amplScaling,
    uint8_t numChannels, std::shared_ptr<const HylDeviceInfoChunk> arrayMasterInfo)
    : m_eventKey(std::move(eventKey))
    , m_deviceInfo(std::move(deviceInfo))
    , m_streamStatus(std::move(streamStatus))
    , m_setup(std::move(setup))
    , m_amplScaling(std::move(amplScaling))
    , m_numChannels(numChannels)
    , m_arrayMasterInfo(std::move(arrayMasterInfo))
{}

HylStreamEventHeaderPayload::~HylStreamEventHeaderPayload() = default;

// Accepts the chunks in any order. Status, device and scaling chunks collect in order of arrival,
// while a second key or set-up replaces the first. The stream type is not in these chunks, so the
// caller has to set m_streamType.
HylStreamEventHeaderPayload *HylStreamEventHeaderPayload::deserialize(ByteStream *stream)
{
    std::shared_ptr<const HylEventKeyChunk> eventKey;
    DeviceInfoList deviceInfo;
    StreamStatusList streamStatus;
    HylStreamSetupContainer setup;
    AmplScalingList amplScaling;
    std::shared_ptr<const HylDeviceInfoChunk> arrayMaster;

    // Four or fewer bytes left over end the loop without a warning.
    while (stream->bytesAvailable() >= MinChunkBytes) {
        uint8_t type = 0;
        uint8_t version = 0;
        peekChunk(stream, &version, &type);
        switch (type) {
        case 'A':
            if (version == 0)
                eventKey = readChunk<HylEventKeyChunkV0>(stream);
            else if (version == 1)
                eventKey = readChunk<HylEventKeyChunkV1>(stream);
            else
                dropRest(stream);
            break;
        case 'C':
            streamStatus.push_back(readChunk<HylStreamStatusChunkV0>(stream));
            break;
        case 'D':
            if (version == 0) {
                deviceInfo.push_back(readChunk<HylDeviceInfoChunkV0>(stream));
            } else if (version == 1) {
                auto info = readChunk<HylDeviceInfoChunkV1>(stream);
                // The array master is kept apart, so the device list holds the other devices only
                // and isArray() becomes true. Version 0 chunks are not tested for this and go
                // straight into the list.
                if (info->channel() == HylDeviceInfoChunkV1::ArrayMasterChannel)
                    arrayMaster = std::move(info);
                else
                    deviceInfo.push_back(std::move(info));
            } else {
                dropRest(stream);
            }
            break;
        case 'E':
            // Replaces the whole container, so a WAV set-up arriving after an FFT set-up drops the
            // latter, and the other way round.
            setup = HylStreamSetupContainer(readChunk<HylWavSetupChunk>(stream));
            break;
        case 'F':
            if (version == 0)
                setup = HylStreamSetupContainer(
                    std::shared_ptr<const HylFftSetupChunk>(readChunk<HylFftSetupChunkV0>(stream)));
            else if (version == 1)
                setup = HylStreamSetupContainer(
                    std::shared_ptr<const HylFftSetupChunk>(readChunk<HylFftSetupChunkV1>(stream)));
            else
                dropRest(stream);
            break;
        case 'G':
            amplScaling.push_back(readChunk<HylAmplScalingChunkV0>(stream));
            break;
        default:
            // What was gathered before the unknown chunk still goes into the payload.
            reportUnknownChunk("Unknown chunk type in header.", type, stream);
            break;
        }
    }

    // Must be counted before the list is moved away below. Two status chunks give 2 channels; a
    // header without any gives 0.
    const auto numChannels = static_cast<uint8_t>(streamStatus.size());
    return new HylStreamEventHeaderPayload(std::move(eventKey), std::move(deviceInfo),
                                           std::move(streamStatus), std::move(setup), std::move(amplScaling),
                                           numChannels, std::move(arrayMaster));
}

// ---- data -------------------------------------------------------------------------------------

HylStreamDataPayload::HylStreamDataPayload(std::shared_ptr<const HylEventKeyChunk> eventKey,
                                           std::shared_ptr<const HylStreamDataChunk> data)
    : m_eventKey(std::move(eventKey))
    , m_data(std::move(data))
{}

HylStreamDataPayload::~HylStreamDataPayload() = default;

// Without a key this does nothing. The key's setter can be called through a pointer to const, so
// no cast is needed, and whoever shares the key sees the change.
void HylStreamDataPayload::setLastEvent(bool last)
{
    if (m_eventKey)
        m_eventKey->setLastEvent(last);
}

// Follows the same rules as setLastEvent: the shared key is changed in place, and a missing key is
// ignored.
void HylStreamDataPayload::setTimeGap(int32_t gap)
{
    if (m_eventKey)
        m_eventKey->setTimeGap(gap);
}

// The payload's single owner calls these before handing it on; the chunk is shared as const only
// towards the consumers.
void HylStreamDataPayload::setNoiseFiltered(bool filtered)
{
    // The cast gives another pointer to the same chunk, not a copy, so the change reaches every
    // holder of it.
    if (m_data)
        std::const_pointer_cast<HylStreamDataChunk>(m_data)->setNoiseFiltered(filtered);
}

// Also changes the shared chunk in place and is ignored when there is no data.
void HylStreamDataPayload::ResetD(uint32_t count)
{
    if (m_data)
        std::const_pointer_cast<HylStreamDataChunk>(m_data)->ResetD(count);
}

// Returns a payload even when the key, the data or both are missing, so callers must test each
// pointer. If a chunk type comes twice, the later one wins.
HylStreamDataPayload *HylStreamDataPayload::deserialize(ByteStream *stream)
{
    std::shared_ptr<const HylEventKeyChunk> eventKey;
    std::shared_ptr<const HylStreamDataChunk> data;

    while (stream->bytesAvailable() >= MinChunkBytes) {
        uint8_t type = 0;
        uint8_t version = 0;
        peekChunk(stream, &version, &type);
        if (type == 'A') {
            if (version == 0)
                eventKey = readChunk<HylEventKeyChunkV0>(stream);
            else if (version == 1)
                eventKey = readChunk<HylEventKeyChunkV1>(stream);
            else
                dropRest(stream);
        } else if (type == 'B') {
            // Any other version ends the reading; a key read earlier is kept, and data stays null
            // unless an earlier chunk filled it.
            if (version == 0) {
                data = readChunk<HylStreamDataChunkV0>(stream);
            } else {
                KVL_WARNING("stream") << "Unsupported data chunk version";
                dropRest(stream);
            }
        } else {
            reportUnknownChunk("Unknown chunk type in data", type, stream);
        }
    }
    return new HylStreamDataPayload(std::move(eventKey), std::move(data));
}

// ---- notify -----------------------------------------------------------------------------------

HylStreamNotifyPayload::HylStreamNotifyPayload(uint32_t errorCode)
    : m_errorCode(errorCode)
{}
HylStreamNotifyPayload::~HylStreamNotifyPayload() = default;

// Code 5 is the last with its own text. The code is unsigned, so the upper bound is the only test
// the index needs.
std::string HylStreamNotifyPayload::errorStr() const
{
    return m_errorCode < HylNotifyStringCount ? notifyStrings[m_errorCode]
                                              : std::string("Unknown Stream Error.");
}

std::string HylStreamNotifyPayload::errorStrWide() const
{
    return m_errorCode < HylNotifyStringCount ? notifyStringsWide[m_errorCode]
                                              : std::string("Unknown Stream Error.");
}

// The body is a bare big-endian number without a chunk header, so the chunk loop is not used:
// bytes 0, 0, 0, 3 give code 3.
HylStreamNotifyPayload *HylStreamNotifyPayload::deserialize(ByteStream *stream)
{
    uint8_t b[4] = {0, 0, 0, 0};
    stream->read(reinterpret_cast<char *>(b), sizeof b);
    // A short read fills just part of the array. Without this test the three bytes 0, 0, 1 would
    // decode as 256; instead the result equals HYL_NOTIFY_NO_ERROR.
    if (stream->gcount() != static_cast<std::streamsize>(sizeof b))
        return new HylStreamNotifyPayload(0); // a code cut short reads as the default
    const uint32_t code = be::get<uint32_t>(b);
    return new HylStreamNotifyPayload(code);
}

// ---- status -----------------------------------------------------------------------------------

HylStatusDataPayload::HylStatusDataPayload(std::shared_ptr<const HylStreamTrigStatusChunk> trig,
                                           std::shared_ptr<const HylStreamHeadStatusChunk> head,
                                           std::shared_ptr<const HylStreamTempHumidChunk> temhum,
                                           std::shared_ptr<const HylStreamBatteryChunk> batt)
    : m_trig(std::move(trig))
    , m_head(std::move(head))
    , m_temhum(std::move(temhum))
    , m_batt(std::move(batt))
{}

HylStatusDataPayload::~HylStatusDataPayload() = default;

// Holds at most one chunk of each kind, the last one read. Kinds that did not arrive stay null in
// the payload.
HylStatusDataPayload *HylStatusDataPayload::deserialize(ByteStream *stream)
{
    std::shared_ptr<const HylStreamTrigStatusChunk> trig;
    std::shared_ptr<const HylStreamHeadStatusChunk> head;
    std::shared_ptr<const HylStreamTempHumidChunk> temhum;
    std::shared_ptr<const HylStreamBatteryChunk> batt;

    while (stream->bytesAvailable() >= MinChunkBytes) {
        uint8_t type = 0;
        uint8_t version = 0;
        peekChunk(stream, &version, &type);
        switch (type) {
        case 'H':
            // The version 0 class is named here, while the base class is deduced from the pointer
            // to be filled.
            readVersion0<HylStreamTempHumidChunkV0>(stream, version, temhum);
            break;
        case 'I':
            readVersion0<HylStreamHeadStatusChunkV0>(stream, version, head);
            break;
        case 'K':
            readVersion0<HylStreamBatteryChunkV0>(stream, version, batt);
            break;
        case 'L':
            readVersion0<HylStreamTrigStatusChunkV0>(stream, version, trig);
            break;
        // Whatever follows this type is thrown away with it, even chunks of a known type, so it
        // counts as the last one.
        case 'J':
            // End of the status chunks.
            dropRest(stream);
            break;
        default:
            reportUnknownChunk("Unknown chunk type in data", type, stream);
            break;
        }
    }
    return new HylStatusDataPayload(std::move(trig), std::move(head), std::move(temhum), std::move(batt));
}
