#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/ISerializable.h"
#include "hyiface/device/HylJobSettingsTag.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface/protocol/HylCommand.h"
#include "hyiface_export.h"

// First word of a job set-up payload: 20 is a tag-based set-up, the only kind whose replies carry tags;
// 0xFFFF in a reply marks an error.
using JobSetupType = uint16_t;
// JobErrCode (hyiface/device/HylTypes.h): what went wrong with a job set-up (see HylJobSetupErr::toString).
// The device's verdict on one tag of a refused set-up.
using TagErrCode = uint16_t;

// A device's refusal of a job set-up.
class HYIFACE_EXPORT HylJobSetupErr
{
public:
    HylJobSetupErr();
    HylJobSetupErr(JobErrCode code, JobSetupType type);

    JobErrCode errorCode() const { return m_errorCode; }
    JobSetupType setupType() const { return m_setupType; }
    // The offending key, for JOB_ERR_UNKNOWN_TAG and JOB_ERR_TAG_LENGTH (0 otherwise).
    JobTagKey badTagKey() const { return m_badTagKey; }
    // The verdict on each tag, for JOB_ERR_TAG_VALUES.
    std::map<JobTagKey, TagErrCode> tagErrors() const { return m_tagErrors; }
    void addErr(JobTagKey key, TagErrCode verdict);

    // Reads the record that follows 0xFFFF in an error reply; keeps only verdicts that arrived whole.
    static HylJobSetupErr *deserialize(ByteStream *stream);
    // "Job Setup Error: " and the text of the code.
    std::string toString() const;

private:
    JobErrCode m_errorCode;
    JobSetupType m_setupType;
    JobTagKey m_badTagKey = static_cast<JobTagKey>(0);
    std::map<JobTagKey, TagErrCode> m_tagErrors;
};

// Job set-up "D": the host sends a job's tags, the device answers with tags or an error record.
class HYIFACE_EXPORT HylJobSetupCmd
    : public HylControlMsgPayload
    , public DeserializationFactory<HylJobSetupCmd>
{
public:
    static constexpr JobSetupType tagBasedSetup = 20;
    static constexpr JobSetupType errorReply = 0xFFFF;

    // The tags are shared with the caller's map, not copied.
    HylJobSetupCmd(const HylJobTagMap &tags, JobSetupType type);
    ~HylJobSetupCmd() override;

    void serialize(uint64_t *length, uint8_t *buffer) const override;
    std::optional<uint64_t> serializedSize() const override;
    uint8_t commandCode() const override { return 'D'; }
    // Reads a "D" reply. Each tag is framed by its own length field: a tag is read from exactly its
    // bytes, so padded or longer tags cannot push later ones out of step, and only tags that arrived
    // whole are kept. When two tags share a key, the last one wins.
    static HylJobSetupCmd *deserialize(ByteStream *stream);

    JobSetupType setupType() const { return m_setupType; }
    const HylJobTagMap &jobSetup() const { return m_tags; }
    bool containsTag(JobTagKey key) const { return m_tags.count(key) != 0; }
    bool isError() const { return m_setupType == errorReply; }
    std::shared_ptr<HylJobSetupErr> error() const { return m_error; }

private:
    JobSetupType m_setupType;
    HylJobTagMap m_tags;
    std::shared_ptr<HylJobSetupErr> m_error;
};

// Job set-up enquiry "F": the host asks, the device answers with its current tags.
class HYIFACE_EXPORT HylJobSetupEnq
    : public HylControlMsgPayload
    , public DeserializationFactory<HylJobSetupEnq>
{
public:
    HylJobSetupEnq(const HylJobTagMap &tags, JobSetupType type);
    ~HylJobSetupEnq() override;

    // The request is the setup type alone.
    void serialize(uint64_t *length, uint8_t *buffer) const override;
    std::optional<uint64_t> serializedSize() const override { return uint64_t(2); }
    uint8_t commandCode() const override { return 'F'; }
    // Reads an "F" reply (a status byte comes first). Tags are framed by their length as in "D";
    // tags of length 0 are passed over, and of two tags with one key the first is kept.
    static HylJobSetupEnq *deserialize(ByteStream *stream);

    JobSetupType setupType() const { return m_setupType; }
    const HylJobTagMap &jobSetup() const { return m_tags; }
    bool containsTag(JobTagKey key) const { return m_tags.count(key) != 0; }

private:
    JobSetupType m_setupType;
    HylJobTagMap m_tags;
};
