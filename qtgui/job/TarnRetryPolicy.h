#pragma once

#include <algorithm>

// How long the job waits before it asks a failed device again: the first attempt firstMs after the
// failure, each further one after twice the previous wait, never more than maxMs. A device that keeps
// failing is asked about once a minute instead of being flooded; tests give short delays.
struct TarnRetryPolicy
{
    int firstMs = 2000;
    int maxMs = 60000;

    // The wait before attempt number attempt (1 for the first).
    int delayMs(int attempt) const
    {
        long long delay = std::max(firstMs, 1);
        for (int i = 1; i < attempt && delay < maxMs; ++i)
            delay *= 2;
        return int(std::min<long long>(delay, std::max(maxMs, 1)));
    }
};
