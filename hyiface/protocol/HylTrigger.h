#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/ISerializable.h"
#include "hyiface/device/HylTypes.h"
#include "hyiface/protocol/HylCommand.h"
#include "hyiface_export.h"

// Kind of a trigger, 16 bits on the wire. Other kinds have no record class.
enum TEST_TYPE : uint16_t {
    TRIG_TEST_LEVEL_ABOVE = 0, // HylTrigger_0_1, read from devices only
    TRIG_TEST_LEVEL_BELOW = 1, // HylTrigger_0_1, read from devices only
    TRIG_TEST_KIND_4 = 4,      // HylTrigger_4, read from devices only
    TRIG_TEST_BAND_ABOVE = 5,  // HylTrigger_5_6: a band level at or above the threshold meets the test
    TRIG_TEST_BAND_BELOW = 6,  // HylTrigger_5_6: a band level at or below the threshold meets the test
};

// Kind of a band trigger's threshold (HylTrigger_5_6::threshType): stored, sent and compared, never
// interpreted by the program. A new trigger has the default, the only kind the trigger rows set.
constexpr uint16_t TRIG_THRESH_TYPE_DEFAULT = 0;

// A device's event trigger. Sent with "S" to set it up or "T" to remove it; read from the answer to
// "S" and, inside the trigger list, from the answer to "R". All numbers little-endian.
class HYIFACE_EXPORT HylTrigger
    : public HylControlMsgPayload
    , public DeserializationFactory<HylTrigger>
{
public:
    explicit HylTrigger(TEST_TYPE type = TRIG_TEST_LEVEL_ABOVE);
    // Copies the kind only: the length, verdict and command code start afresh.
    HylTrigger(const HylTrigger &other);
    HylTrigger &operator=(const HylTrigger &) = delete;

    // Writes the kind (2 bytes).
    void serialize(uint64_t *length, uint8_t *buffer) const override;
    std::optional<uint64_t> serializedSize() const override { return uint64_t(2); }
    ~HylTrigger() override;
    uint8_t commandCode() const override { return m_commandCode; }
    virtual void setCommandCode(uint8_t code) { m_commandCode = code; }

    TEST_TYPE testType() const { return m_testType; }
    void setTestType(TEST_TYPE type) { m_testType = type; }
    uint16_t payloadLen() const { return m_payloadLen; }
    void setPayloadLen(uint16_t length) { m_payloadLen = length; }
    uint8_t errorCode() const { return m_errorCode; }
    void setErrorCode(uint8_t code) { m_errorCode = code; }

    // Reads a set-up answer: verdict byte, kind, the kind's fields. None for a kind without a class.
    static HylTrigger *deserialize(ByteStream *stream);
    // Reads one record of a trigger list: length, kind, the kind's fields. Empty for a kind without a
    // class, and for a record cut off by the end of the payload.
    static std::shared_ptr<HylTrigger> deserializeP(ByteStream *stream);

    // Same kind and settings; the length, verdict and command code never count.
    bool compare(HylTrigger *other) const;
    // The text of the device's verdict; with withNumber, a set-up trigger's text names it by its
    // 1-based number ("Trigger 3 error: ...").
    std::string errorMes(bool withNumber) const;

protected:
    // Reads the kind's own fields; false when the payload ended first.
    virtual bool readFields(ByteStream *stream);

private:
    static HylTrigger *makeOfKind(TEST_TYPE type);

    TEST_TYPE m_testType;
    uint16_t m_payloadLen = 0;
    uint8_t m_errorCode = 0;
    uint8_t m_commandCode = 'S';
};

// Kinds 0 and 1: five 16-bit values and one 32-bit value, kept and compared but not interpreted here.
class HYIFACE_EXPORT HylTrigger_0_1 : public HylTrigger
{
public:
    explicit HylTrigger_0_1(TEST_TYPE type = TRIG_TEST_LEVEL_ABOVE);
    HylTrigger_0_1(const HylTrigger_0_1 &other);
    virtual bool operator==(const HylTrigger_0_1 &other) const;
    // Writes nothing: these kinds are only ever read from a device.
    void serialize(uint64_t *length, uint8_t *buffer) const override;
    std::optional<uint64_t> serializedSize() const override { return uint64_t(0); }

    uint16_t shortValue(int index) const { return index >= 0 && index < 5 ? m_shorts[index] : 0; }
    void setShortValue(int index, uint16_t value);
    uint32_t longValue() const { return m_long; }
    void setLongValue(uint32_t value) { m_long = value; }

protected:
    bool readFields(ByteStream *stream) override;

private:
    uint16_t m_shorts[5] = {0, 0, 0, 0, 32};
    uint32_t m_long = 0;
};

// Kind 4: two bytes, kept and compared but not interpreted here.
class HYIFACE_EXPORT HylTrigger_4 : public HylTrigger
{
public:
    explicit HylTrigger_4(TEST_TYPE type = TRIG_TEST_KIND_4);
    HylTrigger_4(const HylTrigger_4 &other);
    virtual bool operator==(const HylTrigger_4 &other) const;
    // Writes nothing: this kind is only ever read from a device.
    void serialize(uint64_t *length, uint8_t *buffer) const override;
    std::optional<uint64_t> serializedSize() const override { return uint64_t(0); }

    uint8_t byteValue(int index) const { return index >= 0 && index < 2 ? m_bytes[index] : 0; }
    void setByteValue(int index, uint8_t value);

protected:
    bool readFields(ByteStream *stream) override;

private:
    uint8_t m_bytes[2] = {0, 0};
};

// Kinds 5 and 6: a level test on a frequency band, with the host-side evaluation of that test on live
// spectra (calcTrigData). Wire order differs from the field order here: see serialize_5_6.
class HYIFACE_EXPORT HylTrigger_5_6 : public HylTrigger
{
public:
    // Host-side evaluation state: regime 0 inactive, 1 met and waiting for the duration, 2 event
    // running, 3 holding after the test stopped being met.
    struct HYIFACE_EXPORT SEventTrigger
    {
        virtual ~SEventTrigger() = default;
        virtual bool operator==(const SEventTrigger &other) const;

        uint8_t regime = 0;
        int64_t eventStart = 0;
        int64_t periodStart = 0;
        int64_t lastMet = 0;
        int32_t periodCount = 0;
        uint8_t flag = 1;
    };

    explicit HylTrigger_5_6(TEST_TYPE type = TRIG_TEST_BAND_ABOVE);
    HylTrigger_5_6(const HylTrigger_5_6 &other);
    virtual bool operator==(const HylTrigger_5_6 &other) const;

    // "S": the 24-byte set-up; "T": kind, trigNum, trigNum (4 bytes).
    void serialize(uint64_t *length, uint8_t *buffer) const override;
    std::optional<uint64_t> serializedSize() const override;
    // Writes the kind and moves buffer past it.
    void serializeBase(uint64_t *length, uint8_t *&buffer) const;
    // Writes the 22 bytes after the kind.
    void serialize_5_6(uint64_t *length, uint8_t *buffer) const;

    uint8_t trigNum() const { return m_trigNum; }
    void setTrigNum(uint8_t v) { m_trigNum = v; }
    uint8_t enabled() const { return m_enabled; }
    void setEnabled(uint8_t v) { m_enabled = v; }
    uint16_t duration() const { return m_duration; }
    void setDuration(uint16_t v) { m_duration = v; }
    uint16_t eventHold() const { return m_eventHold; }
    void setEventHold(uint16_t v) { m_eventHold = v; }
    uint32_t minFreq() const { return m_minFreq; }
    void setMinFreq(uint32_t v) { m_minFreq = v; }
    uint32_t maxFreq() const { return m_maxFreq; }
    void setMaxFreq(uint32_t v) { m_maxFreq = v; }
    uint16_t threshType() const { return m_threshType; }
    void setThreshType(uint16_t v) { m_threshType = v; }
    int16_t threshold() const { return m_threshold; }
    void setThreshold(int16_t v) { m_threshold = v; }
    uint16_t effect() const { return m_effect; }
    void setEffect(uint16_t v) { m_effect = v; }
    uint16_t preTrigger() const { return m_preTrigger; }
    void setPreTrigger(uint16_t v) { m_preTrigger = v; }

    // Evaluates the band test on one spectrum: freqs[i] is the frequency of bin i and levels[i] its
    // level in dB, count bins spanning fmax Hz; time is in the unit of duration, eventHold and
    // preTrigger. Moves the event state through its regimes; does nothing when the band lies above
    // fmax or outside the spectrum.
    void calcTrigData(int64_t time, std::shared_ptr<double[]> freqs, std::shared_ptr<double[]> levels,
                      int count, int period, double floor, int fmax);
    void setInactive(int period);
    const SEventTrigger &eventTrg() const { return m_event; }
    // The event state to change: the epoch records and settings set its status and trigger-kind bytes.
    SEventTrigger &eventTrg() { return m_event; }
    TrigRegime trgRegime() const { return static_cast<TrigRegime>(m_event.regime); }
    // Sets regime 1, 2 or 3 (anything else sets 0); true when the regime changed.
    bool setStatus(uint8_t regime);
    // true: as HylTrigger::errorMes(true); false: "Trigger <trigNum> <text>" (0-based), or empty.
    std::string errorMes(bool withNumber) const;

protected:
    bool readFields(ByteStream *stream) override;

private:
    uint8_t m_trigNum = 0;
    uint8_t m_enabled = 0;
    uint16_t m_duration = 0;
    uint16_t m_eventHold = 0;
    uint32_t m_minFreq = 0;
    uint32_t m_maxFreq = 0;
    uint16_t m_threshType = TRIG_THRESH_TYPE_DEFAULT;
    int16_t m_threshold = 0;
    uint16_t m_effect = 32;
    uint16_t m_preTrigger = 0;
    SEventTrigger m_event;
};
