#pragma once

#include "common/KvlLog.h"

// Contract check for what a caller can get wrong: when cond is false, logs the condition with the file
// and line (area "contract", level Critical), then runs action, the safe path: a return, a clamp, a
// break. Never aborts, in any build.
//
//     KVL_ASSERT(index < m_capacity, return);
//     KVL_ASSERT(payload.size() <= 0xFFFF, return {});
//     KVL_ASSERT(m_capacity > 0, return 0);
//
// Bad bytes from a device or a file are not contract breaks: readers skip them with a plain warning.
#define KVL_ASSERT(cond, action)                                                                             \
    if (cond) {                                                                                              \
    } else {                                                                                                 \
        kvlContractBroken(#cond, __FILE__, __LINE__);                                                        \
        action;                                                                                              \
    }                                                                                                        \
    do {                                                                                                     \
    } while (0)

KVLCOMMON_EXPORT void kvlContractBroken(const char *condition, const char *file, int line);
