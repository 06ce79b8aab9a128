#pragma once

// The libraries are built for the baseline of their architecture (on x86-64: SSE2). A few hot loops of the
// data path have a second variant for AVX2, compiled for it by KVL_TARGET_AVX2 and chosen at run time by
// kvlHaveAvx2(), so that one build runs on every machine and uses the wider vectors where they exist.
// A variant gives the same values as the plain loop: the same operations in the same order (AVX2 alone
// brings no fused multiply-add, so nothing is contracted).

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KVL_HAS_AVX2_VARIANTS 1
#define KVL_TARGET_AVX2 __attribute__((target("avx2")))
#endif

// Whether this machine runs AVX2 code; asked once.
inline bool kvlHaveAvx2()
{
#ifdef KVL_HAS_AVX2_VARIANTS
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
#else
    return false;
#endif
}
