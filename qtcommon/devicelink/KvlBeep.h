#pragma once

#include <functional>

#include "kvlqtcommon_export.h"

// The alarm beep of trigger activity. Workers decide to beep in their own threads, but the beep is a GUI
// call: kvlBeep() posts it to the GUI thread and does nothing when the program runs without a
// QApplication (headless tools, tests with only a core application). Safe from any thread.
KVLQTCOMMON_EXPORT void kvlBeep();

// Replaces the beep by hook, called in the beeping thread instead of the posted beep; an empty hook
// brings the posted beep back. For tests, which count beeps where no sound can be heard.
KVLQTCOMMON_EXPORT void kvlSetBeepHook(std::function<void()> hook);
