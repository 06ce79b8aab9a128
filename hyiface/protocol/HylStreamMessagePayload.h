/*
 * Declares the payloads a stream message can carry: event header, data, notification and status,
 * all below a base that holds the stream type. Those made of chunks keep them through shared
 * pointers to const, so copies of a payload refer to the same chunks. A payload is either parsed
 * by its static deserialize or assembled through its public constructor, and in both cases
 * m_streamType starts as HylStreamUnknown until someone sets it. Neither way checks the chunk
 * pointers for null, so readers must.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ByteStream.h"
#include "common/ISerializable.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "hyiface/protocol/HylStreamType.h"
#include "hyiface_export.h"

// Code of a stream notification: what became of the stream, and whether the device keeps the connection.
enum HylStreamNotifyCode : uint32_t {
    // The values are the numbers read from the message and also the index into both text arrays. A
    // new code needs a text in each array and a larger HylNotifyStringCount.
    HYL_NOTIFY_NO_ERROR = 0,
    HYL_NOTIFY_NO_CONNECTION = 1,  // no streaming connection free on the port; the connection is dropped
    HYL_NOTIFY_TIMEOUT = 2,        // the stream's duration ran out; the connection stays open
    HYL_NOTIFY_STOPPED = 3,        // stopped by a stop message or command; the connection is dropped
    HYL_NOTIFY_INVALID_START = 4,  // the start message was not understood; the connection stays open
    HYL_NOTIFY_DEVICE_LOGGING = 5, // the device is logging; the connection is dropped
};

// Short and long texts of the stream notification codes 0 to 5.
constexpr int HylNotifyStringCount = 6;
// Test a code against HylNotifyStringCount before using it as an index, as errorStr() does,
// because received codes are not limited to this range.
extern HYIFACE_EXPORT const std::string notifyStrings[HylNotifyStringCount];
extern HYIFACE_EXPORT const std::string notifyStringsWide[HylNotifyStringCount];

// The virtual destructor lets any payload be deleted through a pointer to this class and lets
// dynamic_cast find its real type.
class HYIFACE_EXPORT HylMessagePayload
{
public:
    virtual ~HylMessagePayload();
};

class HYIFACE_EXPORT HylStreamMessagePayload : public HylMessagePayload
{
public:
    ~HylStreamMessagePayload() override;

    // Set by whoever builds the payload: the stream reader, the scan conversion, a replay.
    HylStreamType m_streamType = HylStreamUnknown;
};

// The WAV or the FFT set-up of an event: at most one of the two is set.
class HYIFACE_EXPORT HylStreamSetupContainer
{
public:
    // Neither set-up is present; this is what a header keeps when no set-up was read or built.
    HylStreamSetupContainer() = default;
    explicit HylStreamSetupContainer(std::shared_ptr<const HylWavSetupChunk> wav);
    explicit HylStreamSetupContainer(std::shared_ptr<const HylFftSetupChunk> fft);
    HylStreamSetupContainer(const HylStreamSetupContainer &) = default;
    HylStreamSetupContainer &operator=(const HylStreamSetupContainer &) = default;
    virtual ~HylStreamSetupContainer();

    // Returns the pointer itself by reference, so a caller can replace it. Setting one kind here
    // does not clear the other; the caller has to keep the rule of at most one.
    std::shared_ptr<const HylWavSetupChunk> &wavSetup() { return m_wavSetup; }
    const std::shared_ptr<const HylWavSetupChunk> &wavSetup() const { return m_wavSetup; }
    std::shared_ptr<const HylFftSetupChunk> &fftSetup() { return m_fftSetup; }
    const std::shared_ptr<const HylFftSetupChunk> &fftSetup() const { return m_fftSetup; }

private:
    std::shared_ptr<const HylWavSetupChunk> m_wavSetup;
    std::shared_ptr<const HylFftSetupChunk> m_fftSetup;
};

// Describes an event ahead of its data: key, devices, channel status, set-up and scaling. The
// lists may be empty and the set-up container may hold nothing.
class HYIFACE_EXPORT HylStreamEventHeaderPayload
    : public HylStreamMessagePayload
    , public DeserializationFactory<HylStreamEventHeaderPayload>
{
public:
    using DeviceInfoList = std::vector<std::shared_ptr<const HylDeviceInfoChunk>>;
    using StreamStatusList = std::vector<std::shared_ptr<const HylStreamStatusChunk>>;
    using AmplScalingList = std::vector<std::shared_ptr<const HylAmplScalingChunk>>;

    // numChannels is stored as given and not compared with the lists. deserialize passes the
    // number of status chunks, so other callers should pass a count that fits their lists.
    HylStreamEventHeaderPayload(std::shared_ptr<const HylEventKeyChunk> eventKey, DeviceInfoList deviceInfo,
                                StreamStatusList streamStatus, HylStreamSetupContainer setup,
                                AmplScalingList amplScaling, uint8_t numChannels,
                                std::shared_ptr<const HylDeviceInfoChunk> arrayMasterInfo);
    ~HylStreamEventHeaderPayload() override;

    // A reference into this object, valid only as long as the payload lives; copy the pointer to
    // keep the key longer.
    const std::shared_ptr<const HylEventKeyChunk> &eventKey() const { return m_eventKey; }
    // Returns a copy of the list that shares the chunks. Store it in a variable before iterating:
    // begin() and end() taken from two calls belong to different copies.
    DeviceInfoList deviceInfoChunks() const { return m_deviceInfo; }
    StreamStatusList streamStatusChunks() const { return m_streamStatus; }
    AmplScalingList amplScalingChunks() const { return m_amplScaling; }
    const HylStreamSetupContainer &streamSetupChunk() const { return m_setup; }
    // Lets a holder of a non-const payload change the set-up in place after construction.
    HylStreamSetupContainer &streamSetupChunk() { return m_setup; }
    uint8_t numChannels() const { return m_numChannels; }
    std::shared_ptr<const HylDeviceInfoChunk> arrayMasterInfo() const { return m_arrayMasterInfo; }
    // Rests solely on the array master's info being present, not on the number of devices or
    // channels.
    bool isArray() const { return m_arrayMasterInfo != nullptr; }
    // This mark and the time below are set from outside; a parsed or newly built header starts
    // with false and 0.
    void setAdjacent(bool adjacent) { m_adjacent = adjacent; }
    bool isAdjacent() const { return m_adjacent; }
    void setAdjacentT(uint64_t time) { m_adjacentT = time; }
    uint64_t adjacentT() const { return m_adjacentT; }

    // The caller becomes the owner of the returned object. The stream should hold this one
    // payload, since an unknown chunk makes the reader discard all that is left.
    static HylStreamEventHeaderPayload *deserialize(ByteStream *stream);

private:
    std::shared_ptr<const HylEventKeyChunk> m_eventKey;
    DeviceInfoList m_deviceInfo;
    StreamStatusList m_streamStatus;
    HylStreamSetupContainer m_setup;
    AmplScalingList m_amplScaling;
    uint8_t m_numChannels;
    std::shared_ptr<const HylDeviceInfoChunk> m_arrayMasterInfo;
    bool m_adjacent = false;
    uint64_t m_adjacentT = 0;
};

// Joins one event's key with its samples. Either pointer may be null after parsing, and the
// setters skip a missing chunk without reporting it.
class HYIFACE_EXPORT HylStreamDataPayload
    : public HylStreamMessagePayload
    , public DeserializationFactory<HylStreamDataPayload>
{
public:
    HylStreamDataPayload(std::shared_ptr<const HylEventKeyChunk> eventKey,
                         std::shared_ptr<const HylStreamDataChunk> data);
    ~HylStreamDataPayload() override;

    std::shared_ptr<const HylEventKeyChunk> eventKey() const { return m_eventKey; }
    std::shared_ptr<const HylStreamDataChunk> data() const { return m_data; }
    uint8_t numChannels() const { return m_numChannels; }

    // The four setters change the chunks themselves, not this object, so they belong before the
    // payload is handed to consumers.
    void setLastEvent(bool last);
    void setTimeGap(int32_t gap);
    void setNoiseFiltered(bool filtered);
    void ResetD(uint32_t count);

    static HylStreamDataPayload *deserialize(ByteStream *stream);

private:
    std::shared_ptr<const HylEventKeyChunk> m_eventKey;
    std::shared_ptr<const HylStreamDataChunk> m_data;
    uint8_t m_numChannels = 0;
};

// Keeps the code exactly as received. A value of 9 stays readable through errorCode(), while both
// text methods return the text for an unknown error.
class HYIFACE_EXPORT HylStreamNotifyPayload
    : public HylStreamMessagePayload
    , public DeserializationFactory<HylStreamNotifyPayload>
{
public:
    explicit HylStreamNotifyPayload(uint32_t errorCode);
    ~HylStreamNotifyPayload() override;

    uint32_t errorCode() const { return m_errorCode; }
    std::string errorStr() const;
    std::string errorStrWide() const;

    static HylStreamNotifyPayload *deserialize(ByteStream *stream);

private:
    uint32_t m_errorCode;
};

// A snapshot with up to four independent parts. A null pointer means that the message had no such
// chunk in a readable version, not that the value is zero.
class HYIFACE_EXPORT HylStatusDataPayload
    : public HylStreamMessagePayload
    , public DeserializationFactory<HylStatusDataPayload>
{
public:
    HylStatusDataPayload(std::shared_ptr<const HylStreamTrigStatusChunk> trig,
                         std::shared_ptr<const HylStreamHeadStatusChunk> head,
                         std::shared_ptr<const HylStreamTempHumidChunk> temhum,
                         std::shared_ptr<const HylStreamBatteryChunk> batt);
    ~HylStatusDataPayload() override;

    // Like the three accessors below, returns a shared pointer by value, so the chunk stays alive
    // even after the payload is gone.
    std::shared_ptr<const HylStreamTrigStatusChunk> trigChunk() const { return m_trig; }
    std::shared_ptr<const HylStreamHeadStatusChunk> headChunk() const { return m_head; }
    std::shared_ptr<const HylStreamTempHumidChunk> temhumChunk() const { return m_temhum; }
    std::shared_ptr<const HylStreamBatteryChunk> battChunk() const { return m_batt; }
    uint8_t numChannels() const { return m_numChannels; }

    static HylStatusDataPayload *deserialize(ByteStream *stream);

private:
    std::shared_ptr<const HylStreamTrigStatusChunk> m_trig;
    std::shared_ptr<const HylStreamHeadStatusChunk> m_head;
    std::shared_ptr<const HylStreamTempHumidChunk> m_temhum;
    std::shared_ptr<const HylStreamBatteryChunk> m_batt;
    uint8_t m_numChannels = 0;
};
