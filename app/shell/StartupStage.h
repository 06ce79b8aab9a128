#pragma once

#include "tarn2app_export.h"

// In a test build the program tells a test that started it how far its start-up has come: it appends the
// stage's name as a line to the file named by KVL_STARTUP_STAGE_FILE, and the test waits for that line
// instead of a fixed time. In other builds, or without the variable, it does nothing.
// Stages: "initialised" (the window's initialisation has ended; the start-up dialog, when it asks, waits
// for the user) and "shown" (the main window is shown and its event loop runs).
TARN2APP_EXPORT void announceStartupStage(const char *stage);
