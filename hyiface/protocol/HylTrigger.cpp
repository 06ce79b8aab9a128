/*
 * Turns device triggers into wire bytes and back, compares them, words the device's verdicts and
 * runs the band test on live spectra. Both readers take the kind first, let makeOfKind pick the
 * class and leave the remaining bytes to that class's readFields. Only band triggers write fields
 * of their own. calcTrigData carries its event state from one call to the next, so it has to be
 * fed spectra in order of time.
 */
#include "hyiface/protocol/HylTrigger.h"

#include <cmath>

#include "common/LittleEndian.h"

namespace {

// Verdict texts of a trigger set-up. Codes 1 to 31 are bit sets of which only the lowest set bit is
// reported; the negative codes arrive as their byte values.
std::string errorText(uint8_t code)
{
    // Only 16 gets past the four bit tests. Code 6 has bits 2 and 4 set and reports the high
    // limit.
    if (code >= 1 && code <= 31) {
        if (code & 0x01)
            return "Low Limit Out of Range";
        if (code & 0x02)
            return "High Limit Out of Range";
        if (code & 0x04)
            return "Too Much Data to Log WAV files";
        if (code & 0x08)
            return "Too Much Data to Log FFT files";
        return "Threshold Invalid";
    }
    // As signed bytes 0xF5 is -11 and 0xFF is -1. A code not listed, 0 included, gives an empty
    // text.
    switch (code) {
    case 0xF5:
        return "Trigger setup payload too small";
    case 0xF6:
        return "Internal Message Queue Error";
    case 0xF8:
        return "Invalid Threshold Type";
    case 0xF9:
        return "Min Frequency > Max Frequency";
    case 0xFA:
        return "Trigger Not Found";
    case 0xFB:
        return "Invalid Test";
    case 0xFC:
        return "Invalid Effect";
    case 0xFD:
        return "Limit to number of triggers has been reached";
    case 0xFE:
        return "System is out of memory and cannot service the request";
    case 0xFF:
        return "Unit Not Ready";
    default:
        return {};
    }
}

} // namespace

HylTrigger::HylTrigger(TEST_TYPE type)
    : m_testType(type)
{}

HylTrigger::HylTrigger(const HylTrigger &other)
    : HylControlMsgPayload()
    , DeserializationFactory<HylTrigger>()
    , m_testType(other.m_testType)
{}

HylTrigger::~HylTrigger() = default;

void HylTrigger::serialize(uint64_t *length, uint8_t *buffer) const
{
    le::put<uint16_t>(buffer, m_testType);
    *length += 2;
}

bool HylTrigger::readFields(ByteStream *)
{
    return true;
}

HylTrigger *HylTrigger::makeOfKind(TEST_TYPE type)
{
    switch (type) {
    case TRIG_TEST_LEVEL_ABOVE:
    case TRIG_TEST_LEVEL_BELOW:
        return new HylTrigger_0_1(type);
    case TRIG_TEST_KIND_4:
        return new HylTrigger_4(type);
    case TRIG_TEST_BAND_ABOVE:
    case TRIG_TEST_BAND_BELOW:
        return new HylTrigger_5_6(type);
    default:
        return nullptr;
    }
}

HylTrigger *HylTrigger::deserialize(ByteStream *stream)
{
    uint8_t errorCode = 0;
    uint16_t type = 0;
    le::read(stream, errorCode);
    le::read(stream, type);
    HylTrigger *trigger = makeOfKind(static_cast<TEST_TYPE>(type));
    if (!trigger)
        return nullptr;
    // The result is not looked at, so an answer that ends inside the fields still yields a trigger
    // with the verdict, where deserializeP would drop the record.
    trigger->readFields(stream);
    trigger->m_errorCode = errorCode;
    return trigger;
}

std::shared_ptr<HylTrigger> HylTrigger::deserializeP(ByteStream *stream)
{
    uint16_t payloadLen = 0;
    uint16_t type = 0;
    if (!le::read(stream, payloadLen) || !le::read(stream, type))
        return {};
    std::shared_ptr<HylTrigger> trigger(makeOfKind(static_cast<TEST_TYPE>(type)));
    if (!trigger) {
        // No class for this kind: its length (the kind and its fields) tells how far to skip.
        if (payloadLen > 2)
            le::skip(stream, payloadLen - 2u);
        return {};
    }
    if (!trigger->readFields(stream))
        return {};
    trigger->m_payloadLen = payloadLen;
    return trigger;
}

bool HylTrigger::compare(HylTrigger *other) const
{
    if (!other)
        return false;
    // The kind picks the class to try and the casts settle it: setTestType can change a kind
    // without changing the class, and a failed cast counts as unequal. Each operator== compares
    // the kind again, because 0 and 1, like 5 and 6, share a class.
    switch (other->testType()) {
    case TRIG_TEST_LEVEL_ABOVE:
    case TRIG_TEST_LEVEL_BELOW: {
        auto *a = dynamic_cast<const HylTrigger_0_1 *>(this);
        auto *b = dynamic_cast<const HylTrigger_0_1 *>(other);
        return a && b && *a == *b;
    }
    case 4: {
        auto *a = dynamic_cast<const HylTrigger_4 *>(this);
        auto *b = dynamic_cast<const HylTrigger_4 *>(other);
        return a && b && *a == *b;
    }
    case 5:
    case 6: {
        auto *a = dynamic_cast<const HylTrigger_5_6 *>(this);
        auto *b = dynamic_cast<const HylTrigger_5_6 *>(other);
        return a && b && *a == *b;
    }
    default:
        return m_testType == other->testType();
    }
}

std::string HylTrigger::errorMes(bool withNumber) const
{
    std::string text = errorText(m_errorCode);
    auto *set = dynamic_cast<const HylTrigger_5_6 *>(this);
    if (withNumber && !text.empty() && set)
        return "Trigger " + std::to_string(set->trigNum() + 1) + " error: " + text;
    return text;
}

HylTrigger_0_1::HylTrigger_0_1(TEST_TYPE type)
    : HylTrigger(type)
{}

HylTrigger_0_1::HylTrigger_0_1(const HylTrigger_0_1 &other)
    : HylTrigger(other)
    , m_long(other.m_long)
{
    for (int i = 0; i < 5; ++i)
        m_shorts[i] = other.m_shorts[i];
}

bool HylTrigger_0_1::operator==(const HylTrigger_0_1 &other) const
{
    for (int i = 0; i < 5; ++i)
        if (m_shorts[i] != other.m_shorts[i])
            return false;
    return testType() == other.testType() && m_long == other.m_long;
}

void HylTrigger_0_1::serialize(uint64_t *, uint8_t *) const {}

void HylTrigger_0_1::setShortValue(int index, uint16_t value)
{
    if (index >= 0 && index < 5)
        m_shorts[index] = value;
}

bool HylTrigger_0_1::readFields(ByteStream *stream)
{
    // The read stands left of && so that it runs for every value even after one has failed; ok
    // then tells whether all succeeded.
    bool ok = true;
    for (uint16_t &v : m_shorts)
        ok = le::read(stream, v) && ok;
    return le::read(stream, m_long) && ok;
}

HylTrigger_4::HylTrigger_4(TEST_TYPE type)
    : HylTrigger(type)
{}

HylTrigger_4::HylTrigger_4(const HylTrigger_4 &other)
    : HylTrigger(other)
{
    m_bytes[0] = other.m_bytes[0];
    m_bytes[1] = other.m_bytes[1];
}

bool HylTrigger_4::operator==(const HylTrigger_4 &other) const
{
    return testType() == other.testType() && m_bytes[0] == other.m_bytes[0] && m_bytes[1] == other.m_bytes[1];
}

void HylTrigger_4::serialize(uint64_t *, uint8_t *) const {}

void HylTrigger_4::setByteValue(int index, uint8_t value)
{
    if (index >= 0 && index < 2)
        m_bytes[index] = value;
}

bool HylTrigger_4::readFields(ByteStream *stream)
{
    const bool first = le::read(stream, m_bytes[0]);
    return le::read(stream, m_bytes[1]) && first;
}

bool HylTrigger_5_6::SEventTrigger::operator==(const SEventTrigger &other) const
{
    return regime == other.regime && flag == other.flag && eventStart == other.eventStart
           && periodStart == other.periodStart && lastMet == other.lastMet
           && periodCount == other.periodCount;
}

HylTrigger_5_6::HylTrigger_5_6(TEST_TYPE type)
    : HylTrigger(type)
{}

// The event state goes along, so the copy continues an event under way. The command code does not:
// a copy of a trigger marked for removal is sent as a set-up until setCommandCode is called on it.
HylTrigger_5_6::HylTrigger_5_6(const HylTrigger_5_6 &other)
    : HylTrigger(other)
    , m_trigNum(other.m_trigNum)
    , m_enabled(other.m_enabled)
    , m_duration(other.m_duration)
    , m_eventHold(other.m_eventHold)
    , m_minFreq(other.m_minFreq)
    , m_maxFreq(other.m_maxFreq)
    , m_threshType(other.m_threshType)
    , m_threshold(other.m_threshold)
    , m_effect(other.m_effect)
    , m_preTrigger(other.m_preTrigger)
    , m_event(other.m_event)
{}

// Of the evaluation state only flag counts, so a trigger whose event is running equals one at rest
// with the same settings.
bool HylTrigger_5_6::operator==(const HylTrigger_5_6 &other) const
{
    return testType() == other.testType() && m_trigNum == other.m_trigNum && m_enabled == other.m_enabled
           && m_duration == other.m_duration && m_eventHold == other.m_eventHold
           && m_minFreq == other.m_minFreq && m_maxFreq == other.m_maxFreq
           && m_threshType == other.m_threshType && m_threshold == other.m_threshold
           && m_effect == other.m_effect && m_preTrigger == other.m_preTrigger
           && m_event.flag == other.m_event.flag;
}

void HylTrigger_5_6::serializeBase(uint64_t *length, uint8_t *&buffer) const
{
    le::put<uint16_t>(buffer, testType());
    buffer += 2;
    *length += 2;
}

// The order of these calls is the wire order, and readFields must take the fields in the same one.
// The sizes add up to 1+1+2+2+4+4+2+2+2+2 = 22 bytes; a field added here also belongs in
// serializedSize.
void HylTrigger_5_6::serialize_5_6(uint64_t *length, uint8_t *buffer) const
{
    uint64_t n = 0;
    le::append(&n, buffer, m_trigNum);
    le::append(&n, buffer, m_enabled);
    le::append(&n, buffer, m_duration);
    le::append(&n, buffer, m_eventHold);
    le::append(&n, buffer, m_minFreq);
    le::append(&n, buffer, m_maxFreq);
    le::append(&n, buffer, m_threshType);
    le::append(&n, buffer, m_threshold);
    le::append(&n, buffer, m_effect);
    le::append(&n, buffer, m_preTrigger);
    *length += n;
}

void HylTrigger_5_6::serialize(uint64_t *length, uint8_t *buffer) const
{
    serializeBase(length, buffer);
    if (commandCode() == HYL_CMD_REMOVE_TRIGGER) {
        buffer[0] = m_trigNum;
        buffer[1] = m_trigNum;
        *length += 2;
        return;
    }
    serialize_5_6(length, buffer);
}

std::optional<uint64_t> HylTrigger_5_6::serializedSize() const
{
    if (commandCode() == HYL_CMD_REMOVE_TRIGGER)
        return uint64_t(2 + 2);
    return uint64_t(2 + sizeof m_trigNum + sizeof m_enabled + sizeof m_duration + sizeof m_eventHold
                    + sizeof m_minFreq + sizeof m_maxFreq + sizeof m_threshType + sizeof m_threshold
                    + sizeof m_effect + sizeof m_preTrigger);
}

bool HylTrigger_5_6::readFields(ByteStream *stream)
{
    bool ok = le::read(stream, m_trigNum);
    ok = le::read(stream, m_enabled) && ok;
    ok = le::read(stream, m_duration) && ok;
    ok = le::read(stream, m_eventHold) && ok;
    ok = le::read(stream, m_minFreq) && ok;
    ok = le::read(stream, m_maxFreq) && ok;
    ok = le::read(stream, m_threshType) && ok;
    ok = le::read(stream, m_threshold) && ok;
    ok = le::read(stream, m_effect) && ok;
    return le::read(stream, m_preTrigger) && ok;
}

void HylTrigger_5_6::calcTrigData(int64_t time, std::shared_ptr<double[]> freqs,
                                  std::shared_ptr<double[]> levels, int count, int period, double floor,
                                  int fmax)
{
    SEventTrigger &ev = m_event;
    // Stands before the early returns, so a period runs out even when no usable spectrum comes.
    if (period > 0 && time - ev.periodStart >= period) {
        ev.periodStart = time;
        ev.periodCount = 0;
    }
    // No spectrum to look at (an empty or unscaled one would turn the bin arithmetic into nonsense).
    if (!freqs || !levels || count <= 0 || fmax <= 0)
        return;
    if (m_minFreq > uint32_t(fmax) || m_maxFreq > uint32_t(fmax))
        return;
    // First guess, taking the bins as evenly spread from 0 to fmax. A band of 1000 to 2000 Hz with
    // fmax 20000 and 400 bins gives lo 20 and hi 40.
    int lo = static_cast<int>(std::trunc(float(m_minFreq) / float(fmax) * float(count)));
    int hi = static_cast<int>(std::trunc(float(m_maxFreq) / float(fmax) * float(count)));
    // Keeps both indices inside the arrays; a maxFreq equal to fmax gives hi = count and ends
    // here.
    if (count <= std::max(lo, hi))
        return;
    const double minF = m_minFreq;
    const double maxF = m_maxFreq;
    // The real bin frequencies may differ from the guess, so the window grows until it encloses
    // the band or reaches an end of the array. It is never narrowed, which is why the loop tests
    // each frequency again.
    while (lo > 0 && freqs[lo] > minF)
        --lo;
    while (hi < count - 1 && freqs[hi] < maxF)
        ++hi;

    const bool atOrBelow = testType() == TRIG_TEST_BAND_BELOW;
    bool met = false;
    for (int i = lo; i <= hi && !met; ++i) {
        double level;
        if (minF <= freqs[i] && freqs[i] <= maxF) {
            level = levels[i];
        } else if (i < count - 1 && freqs[i] <= minF && freqs[i + 1] >= maxF && freqs[i + 1] != freqs[i]) {
            // The whole band lies between two bins: take the level at its centre.
            const double centre = (minF + maxF) * 0.5;
            // Bins at 100 and 200 Hz with 40 and 60 dB and a band of 120 to 160 Hz give 40 + 40 /
            // 100 * 20 = 48 dB. The test for unequal frequencies keeps the divisor from being 0.
            level = levels[i] + (centre - freqs[i]) / (freqs[i + 1] - freqs[i]) * (levels[i + 1] - levels[i]);
        } else {
            continue;
        }
        // Bins at the floor never count; otherwise a floor lying under the threshold would meet an
        // at-or-below test by itself.
        if (level > floor + 0.001)
            met = atOrBelow ? level <= m_threshold : level >= m_threshold;
    }

    if (met) {
        // An eventStart of 0 means no event yet. With a duration of 500, a band first met at 1000
        // sets the regime to waiting, a spectrum at 1400 changes nothing and one at 1500 starts
        // running. Without a duration the event runs at once, and its start moves along with each
        // spectrum that meets the test.
        if (m_duration == 0) {
            ev.regime = TRIG_RUNNING;
            ev.eventStart = time;
            ev.lastMet = time;
        } else if (ev.eventStart == 0) {
            ev.regime = TRIG_WAITING;
            ev.eventStart = time;
        } else if (ev.eventStart + m_duration <= time) {
            ev.regime = TRIG_RUNNING;
            ev.lastMet = time;
        }
        if (period >= 1)
            ++ev.periodCount;
        return;
    }
    // lastMet is set only when running, so a waiting trigger drops to inactive at its first miss.
    // With lastMet 5000, eventHold 300 and preTrigger 100, a miss at 5200 goes to holding with
    // eventStart 5100, and one at 5400 ends the event.
    if (ev.lastMet > 0 && time - ev.lastMet <= m_eventHold) {
        if (ev.regime != TRIG_HOLDING)
            ev.eventStart = time - m_preTrigger;
        ev.regime = TRIG_HOLDING;
    } else if (ev.regime != TRIG_INACTIVE) {
        ev.regime = TRIG_INACTIVE;
        ev.lastMet = 0;
        ev.eventStart = 0;
        // With a period in use the count outlives the event and starts again only when the period
        // runs out.
        if (period <= 0) {
            ev.periodCount = 0;
            ev.periodStart = 0;
        }
    }
}

// Ends the event without a spectrum, by the same reset that calcTrigData makes when the hold is
// over.
void HylTrigger_5_6::setInactive(int period)
{
    m_event.regime = TRIG_INACTIVE;
    m_event.lastMet = 0;
    m_event.eventStart = 0;
    if (period < 1) {
        m_event.periodCount = 0;
        m_event.periodStart = 0;
    }
}

// Changes the regime alone; the times in the event state stay, and calcTrigData goes on from them.
bool HylTrigger_5_6::setStatus(uint8_t regime)
{
    const uint8_t next = (regime >= TRIG_WAITING && regime <= TRIG_HOLDING) ? regime : uint8_t(TRIG_INACTIVE);
    const bool changed = next != m_event.regime;
    m_event.regime = next;
    return changed;
}

// Hides the base method, which is not virtual, so a call with false through a HylTrigger pointer
// gives the bare text. For trigNum 2 and code 0xFF, false gives "Trigger 2 Unit Not Ready" here
// and true gives "Trigger 3 error: Unit Not Ready".
std::string HylTrigger_5_6::errorMes(bool withNumber) const
{
    if (withNumber)
        return HylTrigger::errorMes(true);
    const std::string text = errorText(errorCode());
    return text.empty() ? text : "Trigger " + std::to_string(m_trigNum) + " " + text;
}
