/*
 * Builds control-protocol messages as plain bytes. The append functions lay down integers and
 * padded text, the record and payload builders string those together in wire order, and frame or
 * frameWithCrc wraps a finished payload. A payload builder returns bare bytes, so its result still
 * has to go through one of the two framing functions. Nothing is kept between calls, and the order
 * of the append calls is the layout itself: moving one changes the message.
 */
#include "ControlEncoder.h"

#include "common/KvlAssert.h"

namespace ControlEncoder {

// Starts from zero and shifts right with the reflected polynomial 0xA001. The single byte 0x01
// gives 0xC0C1; an empty array gives 0.
uint16_t crc16Arc(const QByteArray &bytes)
{
    uint16_t crc = 0;
    for (char c : bytes) {
        // The cast keeps a char of 0x80 or above from being sign-extended into the upper byte of
        // the CRC.
        crc ^= static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

void appendU8(QByteArray &out, uint8_t v)
{
    out.append(static_cast<char>(v));
}

void appendU16(QByteArray &out, uint16_t v)
{
    // Low byte first: 0x1234 goes out as 34 12. The wider functions build on this order, low half
    // before high half.
    appendU8(out, v & 0xFF);
    appendU8(out, v >> 8);
}

void appendU32(QByteArray &out, uint32_t v)
{
    appendU16(out, v & 0xFFFF);
    appendU16(out, v >> 16);
}

void appendU64(QByteArray &out, uint64_t v)
{
    appendU32(out, static_cast<uint32_t>(v));
    appendU32(out, static_cast<uint32_t>(v >> 32));
}

void appendText(QByteArray &out, const QByteArray &text, int size)
{
    // Cutting first keeps the padding count from going negative. "1.2.3" in an 8-byte field gets
    // three NULs; text that fills the field has no terminator.
    QByteArray field = text.left(size);
    field.append(QByteArray(size - field.size(), '\0'));
    out.append(field);
}

QByteArray frameWithCrc(char code, const QByteArray &payload, uint16_t crc)
{
    // The length field has 16 bits: a longer payload cannot be framed (no frame rather than a wrong one).
    KVL_ASSERT(payload.size() <= 0xFFFF, return {});
    QByteArray f;
    f.append('*');
    f.append(code);
    appendU16(f, static_cast<uint16_t>(payload.size()));
    f.append(payload);
    // Written as given, without a check against the contents.
    appendU16(f, crc);
    return f;
}

QByteArray frame(char code, const QByteArray &payload)
{
    KVL_ASSERT(payload.size() <= 0xFFFF, return {});
    QByteArray f;
    f.append('*');
    f.append(code);
    appendU16(f, static_cast<uint16_t>(payload.size()));
    f.append(payload);
    // The CRC covers the marker, code and length as well as the payload, so it has to be computed
    // after everything else is in place.
    appendU16(f, crc16Arc(f));
    return f;
}

// The fixed part takes 32 bytes (2 + 8 + 18 + 1 + 1 + 2), so the record starts at offset 32.
QByteArray enquiryPayload(const Enquiry &e)
{
    QByteArray p;
    appendU16(p, e.serial);
    appendText(p, e.firmwareVer, 8);
    appendText(p, e.buildDate, 18);
    appendU8(p, e.devType);
    appendU8(p, e.status);
    appendU16(p, 0); // reserved
    p.append(e.record);
    return p;
}

QByteArray hfRecord(const HFRecord &r)
{
    QByteArray p;
    appendU8(p, r.version);
    // The version tests add up: each higher version keeps the earlier groups and appends its own.
    // Version 0 is the version byte alone, versions 1 and 2 give 3 bytes, version 3 gives 11 and
    // version 4 gives 21.
    if (r.version >= 1)
        appendU16(p, static_cast<uint16_t>(r.sensitivity));
    if (r.version >= 3) {
        appendU16(p, static_cast<uint16_t>(r.temperature));
        appendU16(p, r.humidity);
        appendU8(p, r.battStat);
        appendU8(p, r.battPercent);
        appendU8(p, r.hardwareRev);
        appendU8(p, r.linkType);
    }
    if (r.version >= 4) {
        appendText(p, r.firmwareRel, 8);
        appendU8(p, r.syncStatus);
        appendU8(p, r.timeSrc);
    }
    if (r.version >= 5) {
        // Unlike the padded fields, this text is written at full length, so an empty model still
        // leaves one NUL.
        p.append(r.modelString);
        p.append('\0');
    }
    return p;
}

QByteArray gtnRecord(const GTNRecord &r)
{
    QByteArray p;
    appendU8(p, r.version);
    if (r.version >= 1) {
        appendU8(p, r.hardwareRev);
        appendU8(p, r.linkType);
        appendText(p, r.firmwareRel, 8);
    }
    return p;
}

QByteArray depotRecord(const DepotRecord &r)
{
    QByteArray p;
    appendU8(p, r.version);
    // Version 0 stops after one byte; from version 1 the record has 31 bytes.
    if (r.version >= 1) {
        appendU64(p, r.hddSpace);
        appendText(p, r.modelString, 16);
        appendU8(p, r.hardwareRev);
        appendU8(p, r.linkType);
        appendU8(p, r.syncStatus);
        appendU8(p, r.timeSrc);
        appendU8(p, r.hddStat);
        appendU8(p, r.battPercent);
    }
    return p;
}

QByteArray setTimePayload(int32_t time)
{
    QByteArray p;
    appendU32(p, static_cast<uint32_t>(time));
    return p;
}

Tag scalarTag(uint16_t key, uint32_t value)
{
    Tag t;
    // lengthField stays at -1, so the tag announces the 4 bytes of its value.
    t.key = key;
    appendU32(t.value, value);
    return t;
}

static void appendTags(QByteArray &p, const QList<Tag> &tags)
{
    appendU16(p, static_cast<uint16_t>(tags.size()));
    for (const Tag &t : tags) {
        appendU16(p, t.key);
        // A lengthField of 0 or more replaces the real size, so a tag can announce 8 bytes and
        // carry 4. The value bytes are written unchanged either way.
        appendU16(p, static_cast<uint16_t>(t.lengthField >= 0 ? t.lengthField : t.value.size()));
        p.append(t.value);
    }
}

QByteArray jobSetupPayload(const QList<Tag> &tags, uint16_t setupType)
{
    QByteArray p;
    appendU16(p, setupType);
    // Any other set-up type yields just its two bytes, and the tags are ignored.
    if (setupType == 20)
        appendTags(p, tags);
    return p;
}

QByteArray jobSetupEnqPayload(const QList<Tag> &tags, uint8_t status, uint16_t setupType)
{
    QByteArray p;
    appendU8(p, status);
    appendU16(p, setupType);
    if (setupType == 20)
        appendTags(p, tags);
    return p;
}

QByteArray jobSetupErrorPayload(uint16_t errorCode, uint16_t setupType)
{
    QByteArray p;
    // 0xFFFF stands where a normal answer has its set-up type, which tells the two apart.
    appendU16(p, 0xFFFF);
    appendU16(p, errorCode);
    appendU16(p, setupType);
    return p;
}

QByteArray jobSetupBadTagPayload(uint16_t errorCode, uint16_t badTagKey, uint16_t setupType)
{
    QByteArray p = jobSetupErrorPayload(errorCode, setupType);
    appendU16(p, badTagKey);
    return p;
}

QByteArray jobSetupVerdictsPayload(const QList<QPair<uint16_t, uint16_t>> &verdicts, uint16_t setupType)
{
    // The error code is fixed here. Two verdicts make 16 bytes: 6 for the error head, 2 for the
    // count and 4 for each pair.
    QByteArray p = jobSetupErrorPayload(0xFFF5, setupType);
    appendU16(p, static_cast<uint16_t>(verdicts.size()));
    for (const auto &v : verdicts) {
        appendU16(p, v.first);
        appendU16(p, v.second);
    }
    return p;
}

QByteArray levelTriggerRecord(const LevelTrigger &t)
{
    QByteArray p;
    appendU16(p, t.kind);
    appendU8(p, t.trigNum);
    appendU8(p, t.enabled);
    appendU16(p, t.duration);
    appendU16(p, t.eventHold);
    appendU32(p, t.minFreq);
    appendU32(p, t.maxFreq);
    appendU16(p, t.threshType);
    // The cast keeps the two's complement bits: -100 goes out as 9C FF.
    appendU16(p, static_cast<uint16_t>(t.threshold));
    appendU16(p, t.effect);
    appendU16(p, t.preTrigger);
    return p;
}

QByteArray rawTriggerRecord(uint16_t kind, const QByteArray &fields)
{
    QByteArray p;
    appendU16(p, kind);
    // The fields are not checked against the kind, so a record can be too short or of an unknown
    // kind.
    p.append(fields);
    return p;
}

QByteArray triggerSetupPayload(uint8_t errorCode, const QByteArray &record)
{
    QByteArray p;
    appendU8(p, errorCode);
    p.append(record);
    return p;
}

QByteArray triggerListPayload(const QList<QByteArray> &records)
{
    QByteArray p;
    appendU8(p, static_cast<uint8_t>(records.size()));
    for (const QByteArray &r : records) {
        // The length includes the two kind bytes: a level trigger's 24 bytes are announced as 18
        // 00.
        appendU16(p, static_cast<uint16_t>(r.size()));
        p.append(r);
    }
    return p;
}

QByteArray timeSyncPayload(const TimeSync &t)
{
    QByteArray p;
    appendU16(p, 0);
    appendU8(p, t.syncStatus);
    appendU8(p, t.timeSource);
    appendU32(p, t.offsetNs);
    appendU32(p, t.ppsCount);
    appendU32(p, t.timeSincePps);
    appendU32(p, t.sysTime);
    return p;
}

Enquiry sampleEnquiry(uint8_t devType, const QByteArray &model)
{
    Enquiry e;
    e.serial = 1234;
    e.firmwareVer = "1.2.3";
    e.buildDate = "Jan 01 2026 12:00";
    e.devType = devType;
    // The record is a hydrophone one whatever devType says; apart from the model text it keeps its
    // defaults, thus version 5.
    HFRecord hf;
    hf.modelString = model;
    e.record = hfRecord(hf);
    return e;
}

} // namespace ControlEncoder
