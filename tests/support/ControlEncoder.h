#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <cstdint>

// Writes control-protocol responses the way a device does, straight from the byte layouts (all
// numbers little-endian). Device simulators and tests use it; it shares no code with the readers.
namespace ControlEncoder {

// CRC-16/ARC, bit by bit.
uint16_t crc16Arc(const QByteArray &bytes);

void appendU8(QByteArray &out, uint8_t v);
void appendU16(QByteArray &out, uint16_t v);
void appendU32(QByteArray &out, uint32_t v);
void appendU64(QByteArray &out, uint64_t v);
// A NUL-padded text field of exactly size bytes (longer text is cut).
void appendText(QByteArray &out, const QByteArray &text, int size);

// "*", code, uint16 length, payload, CRC over all of it. A payload over 65535 bytes breaks the
// contract: logged, and the frame is empty (as with frameWithCrc).
QByteArray frame(char code, const QByteArray &payload);
// The same frame with a CRC of the caller's choice (for corrupted-frame tests).
QByteArray frameWithCrc(char code, const QByteArray &payload, uint16_t crc);

// Enquiry answer "E": the fixed part, then the device-type record as given.
struct Enquiry
{
    uint16_t serial = 0;
    QByteArray firmwareVer; // 8-byte field
    QByteArray buildDate;   // 18-byte field
    uint8_t devType = 0;
    uint8_t status = 0;
    QByteArray record; // one of the records below, or empty
};
QByteArray enquiryPayload(const Enquiry &e);

// Hydrophone record; only the groups that the version admits are written.
struct HFRecord
{
    uint8_t version = 5;
    int16_t sensitivity = 0; // tenths of a dB
    int16_t temperature = 0; // tenths of a degree
    uint16_t humidity = 0;   // tenths of a percent
    uint8_t battStat = 0;
    uint8_t battPercent = 0;
    uint8_t hardwareRev = 0;
    uint8_t linkType = 0;
    QByteArray firmwareRel; // 8-byte field
    uint8_t syncStatus = 0;
    uint8_t timeSrc = 0;
    QByteArray modelString; // NUL-terminated
};
QByteArray hfRecord(const HFRecord &r);

// A hydrophone's enquiry as the fuzz seeds and tests use it: serial 1234, firmware "1.2.3", a fixed build
// date, a hydrophone record with the given model text.
Enquiry sampleEnquiry(uint8_t devType, const QByteArray &model = QByteArray());

struct GTNRecord
{
    uint8_t version = 1;
    uint8_t hardwareRev = 0;
    uint8_t linkType = 0;
    QByteArray firmwareRel; // 8-byte field
};
QByteArray gtnRecord(const GTNRecord &r);

struct DepotRecord
{
    uint8_t version = 1;
    uint64_t hddSpace = 0;
    QByteArray modelString; // 16-byte field
    uint8_t hardwareRev = 0;
    uint8_t linkType = 0;
    uint8_t syncStatus = 0;
    uint8_t timeSrc = 0;
    uint8_t hddStat = 0;
    uint8_t battPercent = 0;
};
QByteArray depotRecord(const DepotRecord &r);

// Set-time answer "A": the device's time as int32.
QByteArray setTimePayload(int32_t time);

// Job set-up. A tag on the wire: uint16 key, uint16 length, value bytes.
struct Tag
{
    uint16_t key = 0;
    QByteArray value;     // the bytes after the length field
    int lengthField = -1; // -1: the value's size
};
Tag scalarTag(uint16_t key, uint32_t value);
// "D" answer with setup type 20 and the tags in the order given.
QByteArray jobSetupPayload(const QList<Tag> &tags, uint16_t setupType = 20);
// "F" answer: status byte, setup type, tags.
QByteArray jobSetupEnqPayload(const QList<Tag> &tags, uint8_t status = 0, uint16_t setupType = 20);
// "D" error answers: 0xFFFF, error code, setup type, then the code's own fields.
QByteArray jobSetupErrorPayload(uint16_t errorCode, uint16_t setupType = 20);
QByteArray jobSetupBadTagPayload(uint16_t errorCode, uint16_t badTagKey, uint16_t setupType = 20);
QByteArray jobSetupVerdictsPayload(const QList<QPair<uint16_t, uint16_t>> &verdicts, uint16_t setupType = 20);

// Triggers. A level trigger (kinds 5 and 6) as the device lays it out after the kind.
struct LevelTrigger
{
    uint16_t kind = 5;
    uint8_t trigNum = 0;
    uint8_t enabled = 1;
    uint16_t duration = 0;
    uint16_t eventHold = 0;
    uint32_t minFreq = 0;
    uint32_t maxFreq = 0;
    uint16_t threshType = 0;
    int16_t threshold = 0;
    uint16_t effect = 32;
    uint16_t preTrigger = 0;
};
// Kind and fields of one trigger: 2 + 22 bytes.
QByteArray levelTriggerRecord(const LevelTrigger &t);
// Set-up answer "S": the device's verdict byte, then the record.
QByteArray triggerSetupPayload(uint8_t errorCode, const QByteArray &record);
// Trigger list "R": count byte, then for each record its uint16 length (kind and fields) and the record.
QByteArray triggerListPayload(const QList<QByteArray> &records);
// A record of any kind: kind followed by raw field bytes.
QByteArray rawTriggerRecord(uint16_t kind, const QByteArray &fields);

// Time-sync answer "[": 2 reserved bytes, sync state, time source (bit 7: PPS-disciplined), offset in
// nanoseconds, PPS count, time since the last PPS, the device's system time (20 bytes).
struct TimeSync
{
    uint8_t syncStatus = 0;
    uint8_t timeSource = 0;
    uint32_t offsetNs = 0;
    uint32_t ppsCount = 0;
    uint32_t timeSincePps = 0;
    uint32_t sysTime = 0;
};
QByteArray timeSyncPayload(const TimeSync &t);

} // namespace ControlEncoder
