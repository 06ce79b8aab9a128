#include "acoustics/KvlRealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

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

} // namespace

void KvlComplexFft::FreeAligned::operator()(std::complex<float> *p) const
{
    fftwf_free(p);
}

KvlComplexFft::~KvlComplexFft()
{
    resize(0, 0);
}

void KvlComplexFft::resize(uint32_t points, uint32_t outValues)
{
    if (m_plan) {
        const std::lock_guard lock(plannerMutex());
        fftwf_destroy_plan(m_plan);
    }
    m_plan = nullptr;
    m_in.reset();
    m_out.reset();
    if (points == 0)
        return;
    // fftwf_malloc aligns the arrays for the vector instructions the plan chooses; zeroed, as the arrays
    // of vectors were.
    const std::size_t outCount = std::max(points, outValues);
    const auto make = [](std::size_t count) {
        auto *p = static_cast<std::complex<float> *>(fftwf_malloc(count * sizeof(std::complex<float>)));
        if (p)
            std::fill(p, p + count, std::complex<float>());
        return Array(p);
    };
    m_in = make(points);
    m_out = make(outCount);
    if (!m_in || !m_out) {
        m_in.reset();
        m_out.reset();
        return;
    }
    const std::lock_guard lock(plannerMutex());
    m_plan = fftwf_plan_dft_1d(int(points), reinterpret_cast<fftwf_complex *>(m_in.get()),
                               reinterpret_cast<fftwf_complex *>(m_out.get()), FFTW_FORWARD, FFTW_ESTIMATE);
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
    for (uint32_t k = 0; k < bins; ++k) {
        const std::complex<float> zk = z[k];
        const std::complex<float> zn = z[k == 0 ? 0 : n - k];
        const float ar = 0.5f * (zk.real() + zn.real()), ai = 0.5f * (zk.imag() - zn.imag());
        const float br = 0.5f * (zk.imag() + zn.imag()), bi = 0.5f * (zn.real() - zk.real());
        powA[k] = zeroA ? 0.0f : ar * ar + ai * ai;
        powB[k] = zeroB ? 0.0f : br * br + bi * bi;
    }
}

void KvlRealFft::resize(uint32_t n)
{
    if (n == m_n && (m_fft.isPlanned() || n == 0))
        return;
    m_n = n;
    const bool even = n % 2 == 0;
    const uint32_t points = even ? n / 2 : n;
    m_fft.resize(points, even ? points + 1 : points); // one more for X[n/2], split in place
    m_odd.assign(even ? 0 : n, 0.0f);
    m_twiddles.clear();
    if (n == 0)
        return;
    if (even) {
        m_twiddles.resize(n / 2 + 1);
        for (uint32_t k = 0; k <= n / 2; ++k)
            m_twiddles[k]
                = std::complex<float>(std::polar(1.0, -2 * std::numbers::pi * double(k) / double(n)));
    }
}

float *KvlRealFft::input()
{
    return m_n % 2 == 0 ? reinterpret_cast<float *>(m_fft.in()) : m_odd.data();
}

const std::complex<float> *KvlRealFft::transform()
{
    const uint32_t n = m_n;
    std::complex<float> *out = m_fft.out();
    if (n == 0 || !m_fft.isPlanned())
        return out;
    if (n % 2 != 0) {
        for (uint32_t j = 0; j < n; ++j)
            m_fft.in()[j] = {m_odd[j], 0.0f};
        m_fft.execute();
        return out;
    }
    m_fft.execute();
    // X[k] and X[m − k] both come from Z[k] and Z[m − k]: each pair is read, then written back.
    const uint32_t m = n / 2;
    const auto bin = [this](std::complex<double> z, std::complex<double> mirror, uint32_t k) {
        const std::complex<double> zc = std::conj(mirror);
        const std::complex<double> even = 0.5 * (z + zc);
        const std::complex<double> odd = std::complex<double>(0, -0.5) * (z - zc);
        return std::complex<float>(even + std::complex<double>(m_twiddles[k]) * odd);
    };
    for (uint32_t k = 0; k <= m / 2; ++k) {
        const uint32_t j = m - k;
        const std::complex<double> zk(out[k]), zj(out[j % m]);
        out[k] = bin(zk, zj, k);
        out[j] = bin(zj, zk, j);
    }
    return out;
}
