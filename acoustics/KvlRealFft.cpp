#include "acoustics/KvlRealFft.h"

#include <liquid/liquid.h>

#include <algorithm>

namespace {

bool allZero(const float *x, uint32_t n)
{
    return std::all_of(x, x + n, [](float v) { return v == 0.0f; });
}

} // namespace

KvlRealFftPair::KvlRealFftPair(uint32_t n)
{
    resize(n);
}

KvlRealFftPair::~KvlRealFftPair()
{
    release();
}

void KvlRealFftPair::release()
{
    if (m_plan)
        fft_destroy_plan(m_plan);
    m_plan = nullptr;
}

void KvlRealFftPair::resize(uint32_t n)
{
    if (n == m_n && (m_plan || n == 0))
        return;
    release();
    m_n = n;
    m_in.assign(n, {});
    m_out.assign(n, {});
    if (n == 0)
        return;
    m_plan = fft_create_plan(n, reinterpret_cast<liquid_float_complex *>(m_in.data()),
                             reinterpret_cast<liquid_float_complex *>(m_out.data()), LIQUID_FFT_FORWARD, 0);
}

void KvlRealFftPair::powers(const float *a, const float *b, float *powA, float *powB)
{
    const uint32_t n = m_n;
    if (n == 0 || !m_plan)
        return;
    const uint32_t bins = n / 2 + 1;
    const bool zeroA = allZero(a, n);
    const bool zeroB = b && allZero(b, n);
    const std::complex<float> *z = m_out.data();
    if (!b) {
        for (uint32_t k = 0; k < n; ++k)
            m_in[k] = {a[k], 0.0f};
        fft_execute(m_plan);
        for (uint32_t k = 0; k < bins; ++k)
            powA[k] = zeroA ? 0.0f : std::norm(z[k]);
        return;
    }
    for (uint32_t k = 0; k < n; ++k)
        m_in[k] = {a[k], b[k]};
    fft_execute(m_plan);
    for (uint32_t k = 0; k < bins; ++k) {
        const std::complex<float> zk = z[k];
        const std::complex<float> zn = z[k == 0 ? 0 : n - k];
        const float ar = 0.5f * (zk.real() + zn.real()), ai = 0.5f * (zk.imag() - zn.imag());
        const float br = 0.5f * (zk.imag() + zn.imag()), bi = 0.5f * (zn.real() - zk.real());
        powA[k] = zeroA ? 0.0f : ar * ar + ai * ai;
        powB[k] = zeroB ? 0.0f : br * br + bi * bi;
    }
}
