/*
 * Decodes a device's trigger list, or builds one from copies of given triggers. A decoded list may
 * hold empty entries, which users of triggers() must check for, and may be shorter than the
 * announced count.
 */
#include "hyiface/protocol/HylEnquireTrigger.h"

#include "common/KvlLog.h"
#include "common/LittleEndian.h"

namespace {

// Copies through the concrete class so that the derived fields survive. The result is empty for
// null, for a kind without a case, and when the object's class does not match its test type.
std::shared_ptr<HylTrigger> copyOf(const std::shared_ptr<HylTrigger> &t)
{
    if (!t)
        return {};
    switch (t->testType()) {
    case TRIG_TEST_LEVEL_ABOVE:
    case TRIG_TEST_LEVEL_BELOW:
        if (auto *r = dynamic_cast<const HylTrigger_0_1 *>(t.get()))
            return std::make_shared<HylTrigger_0_1>(*r);
        break;
    case TRIG_TEST_KIND_4:
        if (auto *r = dynamic_cast<const HylTrigger_4 *>(t.get()))
            return std::make_shared<HylTrigger_4>(*r);
        break;
    case TRIG_TEST_BAND_ABOVE:
    case TRIG_TEST_BAND_BELOW:
        if (auto *r = dynamic_cast<const HylTrigger_5_6 *>(t.get()))
            return std::make_shared<HylTrigger_5_6>(*r);
        break;
    default:
        break;
    }
    return {};
}

} // namespace

HylEnquireTrigger::HylEnquireTrigger()
    : m_commandCode('R')
{}

HylEnquireTrigger::HylEnquireTrigger(const std::list<std::shared_ptr<HylTrigger>> &triggers)
    : m_commandCode('S')
{
    for (const auto &t : triggers)
        if (auto copy = copyOf(t))
            m_triggers.push_back(copy);
    // Counted after filtering: five triggers of which one could not be copied give 4.
    m_count = static_cast<uint8_t>(m_triggers.size());
}

HylEnquireTrigger::~HylEnquireTrigger() = default;

void HylEnquireTrigger::serialize(uint64_t *, uint8_t *) const
{
    // Trigger enquiries go out without a payload and nothing sends a list.
}

HylEnquireTrigger *HylEnquireTrigger::deserialize(ByteStream *stream)
{
    auto *list = new HylEnquireTrigger;
    le::read(stream, list->m_count);
    for (unsigned i = 0; i < list->m_count; ++i) {
        std::shared_ptr<HylTrigger> trigger = HylTrigger::deserializeP(stream);
        // Tested before the record is stored. If the second of 3 records is cut off, the list
        // keeps one entry while m_count stays 3.
        if (stream->fail()) {
            KVL_WARNING("control") << "HylEnquireTrigger::deserialize: trigger list ends after " << i
                                   << " of " << unsigned(list->m_count) << " records";
            break;
        }
        list->m_triggers.push_back(trigger);
    }
    return list;
}
