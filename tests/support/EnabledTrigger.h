#pragma once

#include <memory>

#include "hyiface/protocol/HylTrigger.h"

// An enabled band-level trigger of that number (100 to 1000 Hz, above 120), as a job's program triggers or
// a device's triggers hold it: enough to make a job or device have an active trigger.
inline std::shared_ptr<HylTrigger_5_6> enabledTrigger(int number)
{
    auto t = std::make_shared<HylTrigger_5_6>(TEST_TYPE(5));
    t->setTrigNum(uint8_t(number));
    t->setEnabled(1);
    t->setMinFreq(100);
    t->setMaxFreq(1000);
    t->setThreshold(120);
    return t;
}
