/*
 * Reads and writes job settings as a list of tagged values, for both the setup command and the
 * setup enquiry. A setup type at the front decides whether tags follow. Both deserializers share
 * readTags, which cuts out each value by its length and hands it to the class registered for its
 * key. Only the setup command decodes an error reply, into a HylJobSetupErr that can describe
 * itself as text.
 */
#include "hyiface/protocol/HylJobSetupCmd.h"

#include <vector>

#include "common/KvlLog.h"
#include "common/LittleEndian.h"

namespace {

using TagReader = std::shared_ptr<HylJobSettingsTag> (*)(ByteStream *);

template<class T>
std::shared_ptr<HylJobSettingsTag> readTag(ByteStream *stream)
{
    return std::shared_ptr<HylJobSettingsTag>(T::deserialize(stream));
}

// Expands to one map entry per tag class, filed under the class's own key. A class missing from
// the list in tagReaders is never decoded: its key is logged as unrecognized and its value
// skipped.
template<class... Tags>
std::map<JobTagKey, TagReader> readerTable()
{
    return {{Tags::key, &readTag<Tags>}...};
}

// The reader of each of the 38 keys.
const std::map<JobTagKey, TagReader> &tagReaders()
{
    static const std::map<JobTagKey, TagReader> readers
        = readerTable<HylAuxPinTag, HylLogStartTimeTag, HylSpecSampRateTag, HylSpecRefTag, HylPtsPerFftTag,
                      HylPtsBtwFftTag, HylFftProcTag, HylFftAccumTag, HylFftWeightTag, HylSpecLogModeTag,
                      HylSpecLogLenTag, HylDutyCycleTimeTag, HylDutyCycleActTag, HylDutyCycleIgnTimeTag,
                      HylWavSampleRateTag, HylWavBitDepthTag, HylWavGainTag, HylWavByteOrderTag,
                      HylWavLogModeTag, HylWavLogLenTag, HylAuxMsgTag, GtnDevTypeTag, GtnControlModeTag,
                      GtnWavLogModeTag, GtnFftLogModeTag, GtnEpochLogModeTag, GtnWavLogLenTag,
                      GtnFftLogLenTag, GtnSubnetTag, GtnGatewayTag, GtnDnsTag, GtnConsvBattTag,
                      GtnLogStartTimeTag, GtnDutyCycleTimeTag, GtnDutyCycleActTag, GtnDutyCycleDataTag,
                      GtnDeviceListTag, GtnDeviceIpListTag>();
    return readers;
}

// Decides which tag wins when a key is repeated: for values 10 and then 20, KeepFirst leaves 10
// and KeepLast leaves 20.
enum class Duplicates { KeepFirst, KeepLast };

// Reads the tag count and the tags behind it. Each tag is u16 key, u16 length and length bytes of
// value; the value is read from exactly those bytes, so no tag can consume its neighbour's bytes and
// the reader stays in step whatever a device puts in a tag. A tag cut off by the end of the payload,
// or whose value is shorter than its class needs, is not kept.
void readTags(ByteStream *stream, const char *who, bool passOverEmpty, Duplicates duplicates,
              HylJobTagMap &tags)
{
    uint16_t count = 0;
    if (!le::read(stream, count))
        return;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t key = 0;
        uint16_t length = 0;
        const bool header = stream->bytesAvailable() >= 4;
        if (header) {
            le::read(stream, key);
            le::read(stream, length);
        }
        // The length is checked before the value is allocated and read. Tags already stored stay
        // in the map: a cut in the second of 3 tags is logged as tag 2 of 3 and the first is kept.
        if (!header || stream->bytesAvailable() < length) {
            KVL_WARNING("control") << who << ": reply ends inside tag " << (i + 1) << " of " << count
                                   << ", ignoring the rest";
            return;
        }
        std::vector<uint8_t> value(length);
        stream->read(reinterpret_cast<char *>(value.data()), length);
        // This comes before the key lookup, so an empty tag with an unknown key is passed over
        // without a log line.
        if (length == 0 && passOverEmpty)
            continue;
        const auto reader = tagReaders().find(static_cast<JobTagKey>(key));
        if (reader == tagReaders().end()) {
            KVL_WARNING("control") << who << ": Unrecognized key, ignoring: " << key;
            continue;
        }
        // The tag class sees only its own value. Surplus bytes in it go unread, while reading past
        // its end sets the fail flag tested below.
        ByteStream tagStream(value.data(), length);
        std::shared_ptr<HylJobSettingsTag> tag = reader->second(&tagStream);
        if (!tag || tagStream.fail()) {
            KVL_WARNING("control") << who << ": Incomplete tag, ignoring: " << key;
            continue;
        }
        if (duplicates == Duplicates::KeepLast)
            tags[tag->tagKey()] = tag;
        else
            tags.emplace(tag->tagKey(), tag);
    }
}

// Verdicts without a case, 0 included, give an empty string.
const char *verdictText(TagErrCode verdict)
{
    switch (verdict) {
    case 1:
        return "Value is not valid; ";
    case 2:
        return "Value is in conflict with another tag value; ";
    case 3:
        return "Unchecked; ";
    case 4:
        return "Too High; ";
    case 5:
        return "Too Low; ";
    default:
        return "";
    }
}

} // namespace

HylJobSetupErr::HylJobSetupErr()
    : HylJobSetupErr(JOB_ERR_TAG_VALUES, HylJobSetupCmd::tagBasedSetup)
{}

HylJobSetupErr::HylJobSetupErr(JobErrCode code, JobSetupType type)
    : m_errorCode(code)
    , m_setupType(type)
{}

void HylJobSetupErr::addErr(JobTagKey key, TagErrCode verdict)
{
    // A key reported twice keeps its last verdict.
    m_tagErrors[key] = verdict;
}

HylJobSetupErr *HylJobSetupErr::deserialize(ByteStream *stream)
{
    auto *err = new HylJobSetupErr;
    uint16_t code = JOB_ERR_TAG_VALUES;
    le::read(stream, code);
    err->m_errorCode = static_cast<JobErrCode>(code);
    le::read(stream, err->m_setupType);
    // The error code decides what is read next: one tag key for an unknown tag or a bad length, a
    // counted list of key and verdict pairs for bad values, and nothing for the other codes.
    if (err->m_errorCode == JOB_ERR_UNKNOWN_TAG || err->m_errorCode == JOB_ERR_TAG_LENGTH) {
        uint16_t key = 0;
        if (le::read(stream, key))
            err->m_badTagKey = static_cast<JobTagKey>(key);
    } else if (err->m_errorCode == JOB_ERR_TAG_VALUES) {
        uint16_t count = 0;
        le::read(stream, count);
        // The count is only an upper limit, since each pair needs 4 bytes. With a count of 5 and 9
        // bytes left, two pairs are read and the odd byte stays.
        for (uint16_t i = 0; i < count && stream->bytesAvailable() >= 4; ++i) {
            uint16_t key = 0;
            uint16_t verdict = 0;
            le::read(stream, key);
            le::read(stream, verdict);
            err->addErr(static_cast<JobTagKey>(key), verdict);
        }
    }
    return err;
}

std::string HylJobSetupErr::toString() const
{
    std::string text = "Job Setup Error: ";
    switch (m_errorCode) {
    case JOB_ERR_UNKNOWN_TAG:
        return text + "Unrecognized Tag: " + HylJobSettingsTag::keyName(m_badTagKey);
    case JOB_ERR_TAG_LENGTH:
        return text + "Invalid tag length: " + HylJobSettingsTag::keyName(m_badTagKey);
    case JOB_ERR_TAG_VALUES:
        text += "Invalid or conflicting value: \n";
        // Entries with verdict 0 are left out. A verdict that verdictText does not know still
        // shows the key's name.
        for (const auto &[key, verdict] : m_tagErrors)
            if (verdict != 0)
                text += HylJobSettingsTag::keyName(key) + ": " + verdictText(verdict);
        return text;
    case 0xFFF6:
        return text + "Invalid time.";
    case 0xFFF7:
        return text + "Non-zero bytes found in reserved area.";
    case 0xFFF8:
        return text + "Invalid duty cycle settings.";
    case 0xFFF9:
        return text + "Failed to communicate with DSP.";
    case 0xFFFA:
        return text + "Memory allocation failed.";
    case 0xFFFB:
        return text + "Message payload was too small for the message type.";
    case 0xFFFC:
        return text + "Unused Error Code.";
    case 0xFFFD:
        return text + "Trigger could generate too much data.";
    case 0xFFFE:
        return text + "Too much data to log (change sample rate).";
    case 0xFFFF:
        return text + "The device is not ready to receive setup messages.";
    default:
        return text + "Unknown Error";
    }
}

HylJobSetupCmd::HylJobSetupCmd(const HylJobTagMap &tags, JobSetupType type)
    : m_setupType(type)
    , m_tags(tags)
{}

HylJobSetupCmd::~HylJobSetupCmd() = default;

// Counts in n from the start of this payload and adds the total to *length at the end, so a size
// already there is kept. For a type that is not tag-based only the two type bytes are written.
// Tags must not be null here; serializedSize reports such a map by returning no value.
void HylJobSetupCmd::serialize(uint64_t *length, uint8_t *buffer) const
{
    uint64_t n = 0;
    le::append<uint16_t>(&n, buffer, m_setupType);
    if (m_setupType == tagBasedSetup) {
        le::append<uint16_t>(&n, buffer, static_cast<uint16_t>(m_tags.size()));
        for (const auto &[key, tag] : m_tags) {
            le::append<uint16_t>(&n, buffer, static_cast<uint16_t>(key));
            // The tag writes behind its key and advances n by its own size, which places the next
            // key.
            tag->serialize(&n, buffer + n);
        }
    }
    *length += n;
}

// Must agree with serialize: 2 bytes of type, 2 of count, then 2 of key plus the tag's own size
// for each tag. Two tags of 4 and 6 bytes give 2 + 2 + 6 + 8 = 18.
std::optional<uint64_t> HylJobSetupCmd::serializedSize() const
{
    uint64_t size = 2;
    if (m_setupType != tagBasedSetup)
        return size;
    size += 2;
    for (const auto &entry : m_tags) {
        if (!entry.second)
            return std::nullopt;
        size += 2 + entry.second->serializedSize();
    }
    return size;
}

HylJobSetupCmd *HylJobSetupCmd::deserialize(ByteStream *stream)
{
    auto *cmd = new HylJobSetupCmd(HylJobTagMap(), 0);
    le::read(stream, cmd->m_setupType);
    if (cmd->m_setupType == tagBasedSetup) {
        readTags(stream, "HylJobSetupCmd::deserialize", false, Duplicates::KeepLast, cmd->m_tags);
    } else if (cmd->m_setupType == errorReply) {
        KVL_WARNING("control") << "HylJobSetupCmd::deserialize: JobSetup Error Returned!";
        // Of the three branches only this one fills m_error, and it leaves the tags empty.
        cmd->m_error.reset(HylJobSetupErr::deserialize(stream));
    } else {
        KVL_WARNING("control") << "HylJobSetupCmd::deserialize: Non Tag-Based setup.";
    }
    return cmd;
}

HylJobSetupEnq::HylJobSetupEnq(const HylJobTagMap &tags, JobSetupType type)
    : m_setupType(type)
    , m_tags(tags)
{}

HylJobSetupEnq::~HylJobSetupEnq() = default;

// The request names only the setup type; tags held by the object are not sent.
void HylJobSetupEnq::serialize(uint64_t *length, uint8_t *buffer) const
{
    le::put<uint16_t>(buffer, m_setupType);
    *length += 2;
}

HylJobSetupEnq *HylJobSetupEnq::deserialize(ByteStream *stream)
{
    auto *enq = new HylJobSetupEnq(HylJobTagMap(), 0);
    // The enquiry's answer has a status byte ahead of the type, unlike the setup command's. It is
    // read to stay in step and then dropped.
    uint8_t status = 0;
    le::read(stream, status);
    le::read(stream, enq->m_setupType);
    // Unlike the setup command, the enquiry passes over empty tags and keeps the first of a
    // repeated key. An error reply is only logged, so the caller sees its type and an empty map.
    if (enq->m_setupType == HylJobSetupCmd::tagBasedSetup)
        readTags(stream, "HylJobSetupEnq::deserialize", true, Duplicates::KeepFirst, enq->m_tags);
    else if (enq->m_setupType == HylJobSetupCmd::errorReply)
        KVL_WARNING("control") << "HylJobSetupEnq::deserialize: JobSetup Error Returned!";
    else
        KVL_WARNING("control") << "HylJobSetupEnq::deserialize: Non Tag-Based setup.";
    return enq;
}
