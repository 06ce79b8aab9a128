#pragma once

#include "tarn2app_export.h"

// glibc's allocator gives a thread that allocates while the others' arenas are busy an arena of its own,
// up to eight per core, and each arena keeps the memory freed in it for its own later use. A running job has
// some seven threads per device (stream adapters, processors, loggers), so a job of a few devices spread its
// short-lived payloads over as many arenas, each holding spare pages of its own: some 7 MB of resident
// memory per streaming device that no arena handed back. This limits the arenas to kMaxAllocatorArenas,
// shared by the threads: the data path allocates seldom enough (some thousands of times a second per
// device) that a thread rarely finds its arena busy. Call once, first thing in the program; without glibc's
// allocator (a sanitizer's, another libc's) nothing changes. True when the limit was taken.
constexpr int kMaxAllocatorArenas = 4;
TARN2APP_EXPORT bool limitAllocatorArenas();
