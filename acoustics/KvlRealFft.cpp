#include "acoustics/KvlRealFft.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <numbers>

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

KvlRealFft::KvlRealFft(uint32_t n)
{
    resize(n);
}

KvlRealFft::~KvlRealFft()
{
    release();
}

void KvlRealFft::release()
{
    if (m_plan)
        fft_destroy_plan(m_plan);
    m_plan = nullptr;
}

void KvlRealFft::resize(uint32_t n)
{
    if (n == m_n && (m_plan || n == 0))
        return;
    release();
    m_n = n;
    const bool even = n % 2 == 0;
    const uint32_t points = even ? n / 2 : n;
    m_in.assign(points, {});
    m_out.assign(even ? points + 1 : points, {}); // one more for X[n/2], split in place
    m_odd.assign(even ? 0 : n, 0.0f);
    m_twiddles.clear();
    if (n == 0)
        return;
    if (even) {
        m_twiddles.resize(n / 2 + 1);
        for (uint32_t k = 0; k <= n / 2; ++k)
            m_twiddles[k] = std::complex<float>(std::polar(1.0, -2 * std::numbers::pi * double(k) / double(n)));
    }
    m_plan = fft_create_plan(points, reinterpret_cast<liquid_float_complex *>(m_in.data()),
                             reinterpret_cast<liquid_float_complex *>(m_out.data()), LIQUID_FFT_FORWARD, 0);
}

float *KvlRealFft::input()
{
    return m_n % 2 == 0 ? reinterpret_cast<float *>(m_in.data()) : m_odd.data();
}

const std::complex<float> *KvlRealFft::transform()
{
    const uint32_t n = m_n;
    if (n == 0 || !m_plan)
        return m_out.data();
    if (n % 2 != 0) {
        for (uint32_t j = 0; j < n; ++j)
            m_in[j] = {m_odd[j], 0.0f};
        fft_execute(m_plan);
        return m_out.data();
    }
    fft_execute(m_plan);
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
        const std::complex<double> zk(m_out[k]), zj(m_out[j % m]);
        m_out[k] = bin(zk, zj, k);
        m_out[j] = bin(zj, zk, j);
    }
    return m_out.data();
}
