#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <cstdint>

#include "hyiface/device/HylDeviceId.h"
#include "hyiface/protocol/HylTrigger.h"
#include "kvlqtcommon_export.h"

// Who evaluated a trigger: the program, or the device (reported on its epoch stream); the third value
// marks a line that is not a trigger record.
enum TrigType : uint8_t {
    TrigProgram = 0,
    TrigDevice = 1,
    TrigNotATrigger = 2,
};

// What a record says happened (its `state`); stateText gives the texts. The values travel in epoch
// stream payloads and are compared in ranges (streaming 9 to 15), so they stay as they are.
enum SActiveTrigState : uint8_t {
    ACT_TRIG_INACTIVE = 0, // a program trigger fell back from pre-event to idle
    ACT_TRIG_PRE_EVENT = 1,
    ACT_TRIG_STARTED = 2,
    // A device's trigger, evaluated here on its spectra, became active from pre-event: shown, never logged.
    ACT_TRIG_DEVICE_SEEN_ACTIVE = 3,
    ACT_TRIG_ACTIVE_AGAIN = 4, // active again during the post-event hold
    ACT_TRIG_POST_EVENT = 5,
    ACT_TRIG_ENDED = 6,
    ACT_TRIG_WINDOW_ACTIVE = 7,   // a measuring window ended with exceeding spectra in it
    ACT_TRIG_LOGGING_STARTED = 8, // the epoch logger's own opening record
    ACT_STREAM_STARTED = 9,
    ACT_STREAM_WAV_STARTED = 10,
    ACT_STREAM_FFT_STARTED = 11,
    ACT_STREAM_FILE_WAV_STARTED = 12,
    ACT_STREAM_FILE_FFT_STARTED = 13,
    ACT_STREAM_STOPPED = 14,
    ACT_STREAM_FILE_STOPPED = 15,
};

// Something that happened to a trigger or a stream of one device. A plain value passed by value
// through signals, also across threads; registered as the meta-type "SActiveTrigger".
struct KVLQTCOMMON_EXPORT SActiveTrigger
{
    SActiveTrigger() = default;
    // Parses one line of a device's epoch stream. The line comes from the network: whatever it holds,
    // the parse reads only inside it and ends; a line that is not a trigger line gives trigType 2.
    SActiveTrigger(const QString &line, TrigType type);
    // The same on UTF-8 bytes; an empty array gives the default record with trigType 2.
    SActiveTrigger(const QByteArray &line, TrigType type);
    SActiveTrigger(const SActiveTrigger &other) = default;
    SActiveTrigger &operator=(const SActiveTrigger &other);

    // Text of the record's state; the flag changes nothing.
    QString mes(bool flag = false) const;
    // The epoch-log text of the record (one line, two for a file replay start), stamped with dt.
    // updateRate in hundredths of a second, measEventDur in seconds, expUpdates updates per
    // measured event duration.
    QString logMes(const QDateTime &dt, int updateRate, int measEventDur, int expUpdates) const;
    // The same at the record's own time: local time, UTC for program records.
    QString logMes(int updateRate, int measEventDur, int expUpdates) const;

    // Text of a state value.
    static QString stateText(uint8_t state);
    // Makes `trigger` a copy of t (the trigger classes have no assignment of their own).
    void setTrigger(const HylTrigger_5_6 &t);

    int64_t time = 0;                  // seconds since 1970-01-01T00:00:00Z
    uint64_t seqNum = 0;               // event sequence number
    int32_t elapsedSec = 0;            // seconds the event had lasted (epoch processor)
    uint32_t detCount = 0;             // detections in the current measured-event-duration window
    HylTrigger_5_6 trigger;            // the trigger the record is about
    HylDeviceId devId;                 // the device
    uint8_t state = ACT_TRIG_INACTIVE; // an SActiveTrigState; see stateText
    TrigType trigType{0};
    QString text; // file name of a replay start (ACT_STREAM_FILE_WAV_STARTED, ACT_STREAM_FILE_FFT_STARTED)
};

Q_DECLARE_METATYPE(SActiveTrigger)
