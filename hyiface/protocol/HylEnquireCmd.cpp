/*
 * Decodes the answer to a device enquiry: a fixed leading part, then a record whose class is
 * chosen by the device type. The record opens with a version byte that decides how many groups of
 * fields are read, and groups not sent keep their zero or empty defaults. All reads take from one
 * stream in wire order, so moving a line shifts every field after it.
 */
#include "hyiface/protocol/HylEnquireCmd.h"

#include "common/LittleEndian.h"
#include "hyiface/device/HylTypes.h"

HylEnqDeviceData::~HylEnqDeviceData() = default;

HylEnqHFData *HylEnqHFData::deserialize(ByteStream *stream)
{
    auto *d = new HylEnqHFData;
    le::read(stream, d->m_enqVersion);
    const uint8_t v = d->m_enqVersion;
    // The thresholds add up: version 2 reads only the sensitivity, version 4 all but the model
    // string, and version 9 the same as version 5.
    if (v >= 1)
        le::read(stream, d->m_sensitivity);
    if (v >= 3) {
        le::read(stream, d->m_temperature);
        le::read(stream, d->m_humidity);
        le::read(stream, d->m_battStat);
        le::read(stream, d->m_battPercent);
        le::read(stream, d->m_hardwareRev);
        le::read(stream, d->m_linkType);
    }
    if (v >= 4) {
        d->m_firmwareRel = le::readTextField(stream, 8);
        le::read(stream, d->m_syncStatus);
        le::read(stream, d->m_timeSrc);
    }
    if (v >= 5)
        d->m_modelString = le::readTextToNul(stream);
    return d;
}

HylEnqGTNData *HylEnqGTNData::deserialize(ByteStream *stream)
{
    auto *d = new HylEnqGTNData;
    le::read(stream, d->m_enqVersion);
    if (d->m_enqVersion >= 1) {
        le::read(stream, d->m_hardwareRev);
        le::read(stream, d->m_linkType);
        d->m_firmwareRel = le::readTextField(stream, 8);
    }
    return d;
}

HylEnqDepotData *HylEnqDepotData::deserialize(ByteStream *stream)
{
    auto *d = new HylEnqDepotData;
    le::read(stream, d->m_enqVersion);
    if (d->m_enqVersion >= 1) {
        le::read(stream, d->m_hddSpace);
        // The model text is a fixed 16-byte field here, while the hydrophone record reads it up to
        // a NUL.
        d->m_modelString = le::readTextField(stream, 16);
        le::read(stream, d->m_hardwareRev);
        le::read(stream, d->m_linkType);
        le::read(stream, d->m_syncStatus);
        le::read(stream, d->m_timeSrc);
        le::read(stream, d->m_hddStat);
        le::read(stream, d->m_battPercent);
    }
    return d;
}

HylEnquireCmd::HylEnquireCmd() = default;
HylEnquireCmd::~HylEnquireCmd() = default;

void HylEnquireCmd::serialize(uint64_t *, uint8_t *) const
{
    // The request carries no payload.
}

HylEnquireCmd *HylEnquireCmd::deserialize(ByteStream *stream)
{
    auto *cmd = new HylEnquireCmd;
    le::read(stream, cmd->m_serial);
    cmd->m_firmwareVer = le::readTextField(stream, 8);
    cmd->m_buildDate = le::readTextField(stream, 18);
    le::read(stream, cmd->m_devType);
    le::read(stream, cmd->m_status);
    // After fields of 2, 8, 18, 1 and 1 bytes, these two put the record's version byte at offset
    // 32.
    le::skip(stream, 2);
    switch (cmd->m_devType) {
    case HYL_DEV_HYDREL_HF:
    case HYL_DEV_HYDREL_AF:
    case HYL_DEV_PELLOW:
        cmd->m_deviceData.reset(HylEnqHFData::deserialize(stream));
        break;
    case HYL_DEV_GANTRY_UNIT:
        cmd->m_deviceData.reset(HylEnqGTNData::deserialize(stream));
        break;
    case HYL_DEV_POWER_CELL:
        cmd->m_deviceData.reset(HylEnqDepotData::deserialize(stream));
        break;
    default:
        // Passes over one byte and leaves m_deviceData empty, so callers must check it.
        le::skip(stream, 1);
        break;
    }
    return cmd;
}
