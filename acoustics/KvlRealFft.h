#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "kvlqtacoustics_export.h"

struct fftwf_plan_s;

// Frees an array that FFTW's aligned allocation made.
struct KVLQTACOUSTICS_EXPORT KvlFftwFree
{
    void operator()(void *p) const;
};

// A forward complex FFT plan with its own input and output; the output may hold more values than the
// transform writes. The transform is FFTW's (single precision), the library under Debian's liquid-dsp:
// liquid-dsp's own fft_execute is its portable code, several times slower (16 µs for 1024 points, where
// FFTW takes under 1). Plans are made once per size (FFTW_ESTIMATE: no
// measuring, so the same algorithm and the same values on every run) and reused; making and destroying
// them is serialised, as FFTW's planner is not thread-safe, while transforms of different plans run in
// parallel.
class KVLQTACOUSTICS_EXPORT KvlComplexFft
{
public:
    KvlComplexFft() = default;
    ~KvlComplexFft();
    KvlComplexFft(const KvlComplexFft &) = delete;
    KvlComplexFft &operator=(const KvlComplexFft &) = delete;

    // Plans `points` points (0 releases the plan), its output at least outValues values long.
    void resize(uint32_t points, uint32_t outValues);
    bool isPlanned() const { return m_plan != nullptr; }
    std::complex<float> *in() { return m_in.get(); }
    std::complex<float> *out() { return m_out.get(); }
    void execute();

private:
    using Array = std::unique_ptr<std::complex<float>[], KvlFftwFree>;
    Array m_in, m_out;
    fftwf_plan_s *m_plan = nullptr;
};

// Transforms of real signals through complex FFTs. A real signal's spectrum is
// conjugate-symmetric, X[n − k] = conj(X[k]), so one complex FFT carries two real signals at once: a in the
// real part and b in the imaginary part give Z = A + iB, and A[k] = (Z[k] + conj(Z[n − k])) / 2,
// B[k] = (Z[k] − conj(Z[n − k])) / 2i. Single precision.
//
// Not thread-safe: one object per thread (it owns its plan and buffers).
class KVLQTACOUSTICS_EXPORT KvlRealFftPair
{
public:
    explicit KvlRealFftPair(uint32_t n = 0) { resize(n); }

    // Plans for frames of n points (0 releases the plan).
    void resize(uint32_t n);
    uint32_t size() const { return m_n; }

    // Power spectra |A[k]|² and |B[k]|², k = 0 … n/2, of the real frames a and b (n values each) into powA
    // and powB (n/2 + 1 values each). b may be null: a is transformed alone and powB is not written. A frame
    // of zeros gives exact zeros, whatever the other one holds (the split would leave it the other's
    // rounding).
    void powers(const float *a, const float *b, float *powA, float *powB);

    // The same in two steps, for frames that are first windowed: packWindowed puts a·window into the real
    // parts of the transform's input and b·window into its imaginary ones (n values each, products in double
    // rounded to float; b null: zeros), and packedPowers transforms that input and splits it as powers()
    // does (withB false: powA alone, powB not written). Frames given packed this way need no copy of their
    // own.
    void packWindowed(const double *a, const double *b, const double *window);
    void packedPowers(bool withB, float *powA, float *powB);

private:
    uint32_t m_n = 0;
    KvlComplexFft m_fft;
    std::vector<std::complex<float>> m_mirror; // Z[n − k] at k, for the split
};

// The spectrum of one real signal of n points, by FFTW's real-input transform (bins 0 … n/2 only, about half
// the work of a complex transform of n points), any n. Single precision.
//
// Not thread-safe: one object per thread.
class KVLQTACOUSTICS_EXPORT KvlRealFft
{
public:
    explicit KvlRealFft(uint32_t n = 0) { resize(n); }
    ~KvlRealFft();
    KvlRealFft(const KvlRealFft &) = delete;
    KvlRealFft &operator=(const KvlRealFft &) = delete;

    // Plans for signals of n points (0 releases the plan).
    void resize(uint32_t n);
    uint32_t size() const { return m_n; }

    // The n values to transform, written by the caller; transform() leaves them undefined.
    float *input() { return m_in.get(); }
    // X[k], k = 0 … n/2 (n/2 + 1 values), of the input; valid until the next transform or resize.
    const std::complex<float> *transform();

private:
    uint32_t m_n = 0;
    std::unique_ptr<float[], KvlFftwFree> m_in;
    std::unique_ptr<std::complex<float>[], KvlFftwFree> m_out;
    fftwf_plan_s *m_plan = nullptr;
};
