#include "acoustics/KvlRealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "common/KvlCpuFeatures.h"

#ifdef KVL_HAS_AVX2_VARIANTS
#include <immintrin.h>
#endif

namespace {

// Whether part `part` (0 real, 1 imaginary) of every one of n values is zero; stops at the first that is
// not, so a frame of sound is told from silence after a value or two.
bool allZero(const std::complex<float> *z, uint32_t n, int part)
{
    const float *x = reinterpret_cast<const float *>(z) + part;
    for (uint32_t k = 0; k < n; ++k)
        if (x[2 * std::size_t(k)] != 0.0f)
            return false;
    return true;
}

// FFTW's planner keeps global state: one plan made or destroyed at a time, in whichever thread.
std::mutex &plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// An array from fftwf_malloc, aligned for the vector instructions FFTW's plans choose, zeroed; null when
// none is had.
template<typename T>
T *alignedZeros(std::size_t count)
{
    auto *p = static_cast<T *>(fftwf_malloc(count * sizeof(T)));
    if (p)
        std::fill(p, p + count, T());
    return p;
}

// Destroys the plan, if there is one, under the planner's lock.
void releasePlan(fftwf_plan_s *&plan)
{
    if (plan) {
        const std::lock_guard lock(plannerMutex());
        fftwf_destroy_plan(plan);
    }
    plan = nullptr;
}

// Makes the input and output arrays, then the plan by make(in, out) under the planner's lock; no arrays and
// no plan when memory is short.
template<typename In, typename Out, typename Make>
fftwf_plan_s *planned(std::unique_ptr<In[], KvlFftwFree> &in, std::size_t inCount,
                      std::unique_ptr<Out[], KvlFftwFree> &out, std::size_t outCount, Make make)
{
    in.reset(alignedZeros<In>(inCount));
    out.reset(alignedZeros<Out>(outCount));
    if (!in || !out) {
        in.reset();
        out.reset();
        return nullptr;
    }
    const std::lock_guard lock(plannerMutex());
    return make(in.get(), out.get());
}

// The powers of the two real signals in one transform Z, bin by bin from Z[k] and its partner M[k] = Z[n − k]
// (real and imaginary parts interleaved). Four arrays that do not overlap, so that the loop vectorises.
void splitPowers(const float *__restrict z, const float *__restrict m, float *__restrict powA,
                 float *__restrict powB, uint32_t bins)
{
    for (uint32_t k = 0; k < bins; ++k) {
        const float zkr = z[2 * k], zki = z[2 * k + 1], znr = m[2 * k], zni = m[2 * k + 1];
        const float ar = 0.5f * (zkr + znr), ai = 0.5f * (zki - zni);
        const float br = 0.5f * (zki + zni), bi = 0.5f * (znr - zkr);
        powA[k] = ar * ar + ai * ai;
        powB[k] = br * br + bi * bi;
    }
}

// (float(a[k]·w[k]), float(b[k]·w[k])) for k < n, b null: (float(a[k]·w[k]), 0).
void packWindowedPlain(const double *a, const double *b, const double *w, float *out, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k) {
        out[2 * k] = float(a[k] * w[k]);
        out[2 * k + 1] = b ? float(b[k] * w[k]) : 0.0f;
    }
}

#ifdef KVL_HAS_AVX2_VARIANTS
// packWindowedPlain four values at a time; returns how many it took (a multiple of four).
KVL_TARGET_AVX2 uint32_t packWindowedAvx2(const double *a, const double *b, const double *w, float *out,
                                          uint32_t n)
{
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m256d wk = _mm256_loadu_pd(w + k);
        const __m128 fa = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_loadu_pd(a + k), wk));
        const __m128 fb = b ? _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_loadu_pd(b + k), wk)) : _mm_setzero_ps();
        _mm_storeu_ps(out + 2 * k, _mm_unpacklo_ps(fa, fb));
        _mm_storeu_ps(out + 2 * k + 4, _mm_unpackhi_ps(fa, fb));
    }
    return k;
}

// splitPowers with the partners read straight from the transform, four bins at a time from bin `from`
// while bins k … k + 3 stay below `bins`; returns the first bin not taken. Each power is the same
// arithmetic as splitPowers': (zk + zn)/2 and (zk − zn)/2 squared, real and imaginary parts crossed.
KVL_TARGET_AVX2 uint32_t splitPowersAvx2(const float *z, uint32_t n, float *powA, float *powB, uint32_t from,
                                         uint32_t bins)
{
    const __m256i reverse = _mm256_setr_epi32(6, 7, 4, 5, 2, 3, 0, 1); // four complex values, last first
    const __m256i apart = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);   // even lanes, then odd ones
    const __m256 half = _mm256_set1_ps(0.5f);
    uint32_t k = from;
    for (; k + 4 <= bins; k += 4) {
        const __m256 zk = _mm256_loadu_ps(z + 2 * std::size_t(k));
        const __m256 zn = _mm256_permutevar8x32_ps(_mm256_loadu_ps(z + 2 * std::size_t(n - k - 3)), reverse);
        // sums: (ar, br) per bin; differences: (±bi, ai), whose squares are the same either sign
        const __m256 s = _mm256_mul_ps(half, _mm256_add_ps(zk, zn));
        const __m256 d = _mm256_mul_ps(half, _mm256_sub_ps(zk, zn));
        const __m256 s2 = _mm256_mul_ps(s, s), d2 = _mm256_mul_ps(d, d);
        // (ar² + ai², br² + bi²) per bin
        const __m256 p = _mm256_add_ps(s2, _mm256_permute_ps(d2, 0xB1));
        const __m256 split = _mm256_permutevar8x32_ps(p, apart);
        _mm_storeu_ps(powA + k, _mm256_castps256_ps128(split));
        _mm_storeu_ps(powB + k, _mm256_extractf128_ps(split, 1));
    }
    return k;
}
#endif

} // namespace

void KvlFftwFree::operator()(void *p) const
{
    fftwf_free(p);
}

KvlComplexFft::~KvlComplexFft()
{
    resize(0, 0);
}

void KvlComplexFft::resize(uint32_t points, uint32_t outValues)
{
    releasePlan(m_plan);
    m_in.reset();
    m_out.reset();
    if (points == 0)
        return;
    m_plan = planned(m_in, points, m_out, std::max(points, outValues),
                     [points](std::complex<float> *in, std::complex<float> *out) {
                         return fftwf_plan_dft_1d(int(points), reinterpret_cast<fftwf_complex *>(in),
                                                  reinterpret_cast<fftwf_complex *>(out), FFTW_FORWARD,
                                                  FFTW_ESTIMATE);
                     });
}

void KvlComplexFft::execute()
{
    if (m_plan)
        fftwf_execute(m_plan);
}

void KvlRealFftPair::resize(uint32_t n)
{
    if (n == m_n && (m_fft.isPlanned() || n == 0))
        return;
    m_n = n;
    m_fft.resize(n, n);
    m_mirror.assign(n / 2 + 1, {});
}

void KvlRealFftPair::powers(const float *a, const float *b, float *powA, float *powB)
{
    const uint32_t n = m_n;
    if (n == 0 || !m_fft.isPlanned())
        return;
    std::complex<float> *in = m_fft.in();
    for (uint32_t k = 0; k < n; ++k)
        in[k] = {a[k], b ? b[k] : 0.0f};
    packedPowers(b != nullptr, powA, powB);
}

void KvlRealFftPair::packWindowed(const double *a, const double *b, const double *window)
{
    const uint32_t n = m_n;
    if (n == 0 || !m_fft.isPlanned())
        return;
    float *out = reinterpret_cast<float *>(m_fft.in());
    uint32_t done = 0;
#ifdef KVL_HAS_AVX2_VARIANTS
    if (kvlHaveAvx2())
        done = packWindowedAvx2(a, b, window, out, n);
#endif
    packWindowedPlain(a + done, b ? b + done : nullptr, window + done, out + 2 * std::size_t(done), n - done);
}

void KvlRealFftPair::packedPowers(bool withB, float *powA, float *powB)
{
    const uint32_t n = m_n;
    if (n == 0 || !m_fft.isPlanned())
        return;
    const uint32_t bins = n / 2 + 1;
    const std::complex<float> *in = m_fft.in();
    const bool zeroA = allZero(in, n, 0);
    const bool zeroB = withB && allZero(in, n, 1);
    const std::complex<float> *z = m_fft.out();
    m_fft.execute();
    if (!withB) {
        for (uint32_t k = 0; k < bins; ++k)
            powA[k] = zeroA ? 0.0f : std::norm(z[k]);
        return;
    }
    // Bin k pairs with bin n − k (bin 0 with itself). Where AVX2 runs, four bins at a time read their
    // partners backwards from the transform; elsewhere the partners are first laid out in bin order, so
    // that the split reads both forwards with no test per bin and vectorises. Each power is the same
    // arithmetic, in the same order, as taking one bin at a time.
    const float *zf = reinterpret_cast<const float *>(z);
    uint32_t first = 0;
#ifdef KVL_HAS_AVX2_VARIANTS
    if (kvlHaveAvx2() && bins > 1) {
        splitPowers(zf, zf, powA, powB, 1); // bin 0, its own partner
        first = splitPowersAvx2(zf, n, powA, powB, 1, bins);
    }
#endif
    std::complex<float> *mirror = m_mirror.data();
    for (uint32_t k = first; k < bins; ++k)
        std::memcpy(&mirror[k], &z[k == 0 ? 0 : n - k], sizeof mirror[k]); // one 8-byte move, not two floats
    splitPowers(zf + 2 * std::size_t(first), reinterpret_cast<const float *>(mirror + first), powA + first,
                powB + first, bins - first);
    if (zeroA)
        std::fill(powA, powA + bins, 0.0f);
    if (zeroB)
        std::fill(powB, powB + bins, 0.0f);
}

KvlRealFft::~KvlRealFft()
{
    resize(0);
}

void KvlRealFft::resize(uint32_t n)
{
    if (n == m_n && (m_plan || n == 0))
        return;
    releasePlan(m_plan);
    m_in.reset();
    m_out.reset();
    m_n = n;
    if (n == 0)
        return;
    m_plan = planned(m_in, n, m_out, n / 2 + 1, [n](float *in, std::complex<float> *out) {
        return fftwf_plan_dft_r2c_1d(int(n), in, reinterpret_cast<fftwf_complex *>(out), FFTW_ESTIMATE);
    });
}

const std::complex<float> *KvlRealFft::transform()
{
    if (m_plan)
        fftwf_execute(m_plan);
    return m_out.get();
}
