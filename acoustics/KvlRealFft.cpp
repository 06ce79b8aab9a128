#include "acoustics/KvlRealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

bool allZero(const float *x, uint32_t n)
{
    return std::all_of(x, x + n, [](float v) { return v == 0.0f; });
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
    const uint32_t bins = n / 2 + 1;
    std::complex<float> *in = m_fft.in();
    const bool zeroA = allZero(a, n);
    const bool zeroB = b && allZero(b, n);
    const std::complex<float> *z = m_fft.out();
    if (!b) {
        for (uint32_t k = 0; k < n; ++k)
            in[k] = {a[k], 0.0f};
        m_fft.execute();
        for (uint32_t k = 0; k < bins; ++k)
            powA[k] = zeroA ? 0.0f : std::norm(z[k]);
        return;
    }
    for (uint32_t k = 0; k < n; ++k)
        in[k] = {a[k], b[k]};
    m_fft.execute();
    // Bin k pairs with bin n − k (bin 0 with itself). The partners are first laid out in bin order, so that
    // the split below reads both forwards with no test per bin and vectorises; each power is the same
    // arithmetic, in the same order, as taking one bin at a time.
    std::complex<float> *mirror = m_mirror.data();
    mirror[0] = z[0];
    for (uint32_t k = 1; k < bins; ++k)
        std::memcpy(&mirror[k], &z[n - k], sizeof mirror[k]); // one 8-byte move, not two floats
    splitPowers(reinterpret_cast<const float *>(z), reinterpret_cast<const float *>(mirror), powA, powB,
                bins);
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
