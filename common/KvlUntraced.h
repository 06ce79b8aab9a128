#pragma once

// Loops over a text's characters whose branches tell a fuzzer nothing (a key looked through for a slash, a
// line for the first character of a class): left out of the fuzzers' coverage instrumentation (clang), where
// each pass of the loop counted its edges and made a call for each comparison, for every character of every
// input. Such a loop stays a function of its own, so that the code around it keeps its coverage; every
// access is still checked by the sanitizers.
#if defined(__clang__)
#define KVL_UNTRACED_LOOP __attribute__((noinline, no_sanitize("coverage")))
#else
#define KVL_UNTRACED_LOOP
#endif
