/*
 * Finds the strongest in-band peak in a window of samples and measures how much of a spectrum
 * falls into weighted bins. realFft treats n real samples as n / 2 complex points and builds on
 * complexFft, whose twiddles come from tables kept for two sizes. windowPeak runs one forward
 * transform, applies bandTable and goes back twice for the squared envelope; spectralRatio weighs
 * the bins of a shorter transform. The state kept between calls is constant tables built on first
 * use.
 */
#include "acoustics/KvlClickKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace KvlClicks {

namespace {

// The twiddles of every span of an m-point transform, span after span (1, 2, 4 … m/2: m − 1 complex values),
// made by the recurrence w ← w + w·(−2 sin²(θ/2) + i sin θ) exactly as the transform would make them.
std::vector<double> spanTwiddles(std::size_t m, int sign)
{
    std::vector<double> table;
    table.reserve(2 * m);
    for (std::size_t span = 1; span < m; span <<= 1) {
        const double theta = sign * std::numbers::pi / double(span);
        const double s = std::sin(0.5 * theta);
        const double pr = -2.0 * s * s, pi = std::sin(theta);
        double wr = 1.0, wi = 0.0;
        for (std::size_t k = 0; k < span; ++k) {
            table.push_back(wr);
            table.push_back(wi);
            // The old real part is kept because the imaginary update needs it after wr has
            // changed.
            const double t = wr;
            wr += wr * pr - wi * pi;
            wi += wi * pr + t * pi;
        }
    }
    return table;
}

// The tables of the detector's transforms (the window's 512 and the shape's 64 complex points), made once;
// null for any other size.
const double *twiddlesOf(std::size_t m, int sign)
{
    static const std::vector<double> window[2]
        = {spanTwiddles(kWindow / 2, -1), spanTwiddles(kWindow / 2, +1)};
    static const std::vector<double> shape[2] = {spanTwiddles(kShape / 2, -1), spanTwiddles(kShape / 2, +1)};
    if (m == kWindow / 2)
        return window[sign > 0].data();
    if (m == kShape / 2)
        return shape[sign > 0].data();
    return nullptr;
}

} // namespace

void complexFft(double *data, std::size_t m, int sign)
{
    // Bit-reversed reordering of the m complex points.
    for (std::size_t i = 0, j = 0; i < m; ++i) {
        // j is i with its bits mirrored; swapping only when j > i exchanges each pair once. For m
        // = 8, i = 1 meets j = 4, and at i = 4 nothing happens.
        if (j > i) {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
        // Adds one to j from the top bit downwards: ones are cleared until a zero takes the carry,
        // so for m = 8 j runs 0, 4, 2, 6, 1 and so on.
        std::size_t bit = m >> 1;
        while (bit >= 1 && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    // Butterflies of growing span; the twiddles come from the recurrence, made once for the detector's sizes.
    const double *table = twiddlesOf(m, sign);
    std::vector<double> made;
    if (!table) {
        made = spanTwiddles(m, sign);
        table = made.data();
    }
    for (std::size_t span = 1; span < m; span <<= 1) {
        // The smaller spans hold span − 1 complex values together, so span 4 starts at complex
        // index 3, double index 6.
        const double *w = table + 2 * (span - 1);
        for (std::size_t k = 0; k < span; ++k) {
            const double wr = w[2 * k], wi = w[2 * k + 1];
            for (std::size_t i = k; i < m; i += 2 * span) {
                const std::size_t j = i + span;
                const double tr = wr * data[2 * j] - wi * data[2 * j + 1];
                const double ti = wr * data[2 * j + 1] + wi * data[2 * j];
                data[2 * j] = data[2 * i] - tr;
                data[2 * j + 1] = data[2 * i + 1] - ti;
                data[2 * i] += tr;
                data[2 * i + 1] += ti;
            }
        }
    }
}

void realFft(double *data, std::size_t n, int sign)
{
    const std::size_t m = n / 2;
    double theta = std::numbers::pi / double(m);
    double c2;
    // The order differs by direction: forward, the half-size transform must come before the
    // untangling; inverse, it runs last, on the re-tangled spectrum.
    if (sign > 0) {
        c2 = -0.5;
        complexFft(data, m, +1);
    } else {
        c2 = 0.5;
        theta = -theta;
    }
    // Untangle (forward) or re-tangle (inverse) the spectra of the even and odd samples, pairing bin k with
    // bin m − k.
    const double s = std::sin(0.5 * theta);
    const double pr = -2.0 * s * s, pi = std::sin(theta);
    // The twiddle starts at bin 1; bin 0, which packs two real terms, is handled after the loop.
    double wr = 1.0 + pr, wi = pi;
    // The middle bin m / 2 pairs with itself and stays as it is.
    for (std::size_t k = 1; k < m / 2; ++k) {
        const std::size_t a = 2 * k, b = 2 * (m - k);
        const double h1r = 0.5 * (data[a] + data[b]);
        const double h1i = 0.5 * (data[a + 1] - data[b + 1]);
        const double h2r = -c2 * (data[a + 1] + data[b + 1]);
        const double h2i = c2 * (data[a] - data[b]);
        data[a] = h1r + wr * h2r - wi * h2i;
        data[a + 1] = h1i + wr * h2i + wi * h2r;
        data[b] = h1r - wr * h2r + wi * h2i;
        data[b + 1] = -h1i + wr * h2i + wi * h2r;
        const double t = wr;
        wr += wr * pr - wi * pi;
        wi += wi * pr + t * pi;
    }
    const double h1r = data[0];
    if (sign > 0) {
        data[0] = h1r + data[1];
        data[1] = h1r - data[1];
    } else {
        data[0] = 0.5 * (h1r + data[1]);
        data[1] = 0.5 * (h1r - data[1]);
        complexFft(data, m, -1);
    }
}

const std::array<std::complex<float>, 512> &bandTable()
{
    static const std::array<std::complex<float>, 512> table = [] {
        struct Row
        {
            int bin;
            float re, im;
        };
        static constexpr Row rows[]
            = {{200, 0.00309715862f, 0.000451296743f}, {240, 0.257631034f, -0.0788533539f},
               {254, 0.818163037f, -0.0111862104f},    {260, 1.20753574f, -0.0472360328f},
               {270, 1.55732715f, -0.209152862f},      {280, 1.1808145f, -0.27908048f},
               {286, 0.790665984f, -0.212122619f},     {300, 0.268305331f, 0.0118420366f}};
        std::array<std::complex<float>, 512> t{};
        for (std::size_t r = 0; r + 1 < std::size(rows); ++r) {
            const Row &a = rows[r], &b = rows[r + 1];
            for (int k = a.bin; k < b.bin; ++k) {
                const float f = float(k - a.bin) / float(b.bin - a.bin);
                // Bin 205 lies 5/40 = 0.125 of the way from row 200 to row 240, so its real part
                // is about 0.0349.
                t[std::size_t(k)] = {a.re + f * (b.re - a.re), a.im + f * (b.im - a.im)};
            }
        }
        // The segments leave out their upper row, so bin 300 is set by itself.
        t[300] = {rows[7].re, rows[7].im};
        return t;
    }();
    return table;
}

// Entry 0 belongs to bin 23; the four full weights are bins 31 … 34, which therefore add nothing
// to outBand in spectralRatio.
const std::array<float, 18> &spectralWeights()
{
    static const std::array<float, 18> weights{
        0.0102224117f, 0.010172951f, 0.0239576865f, 0.0884603411f, 0.151218116f,  0.264878184f,
        0.523689866f,  0.846524417f, 1.0f,          1.0f,          1.0f,          1.0f,
        0.845735371f,  0.519093633f, 0.262741774f,  0.153832808f,  0.0880944356f, 0.0203450043f};
    return weights;
}

WindowPeak windowPeak(const double *window)
{
    std::array<double, kWindow> work;
    double sum = 0;
    for (std::size_t i = 0; i < kWindow; ++i)
        sum += window[i];
    const double mean = sum * (1.0 / 1024.0);
    for (std::size_t i = 0; i < kWindow; ++i)
        work[i] = window[i] - mean;
    realFft(work.data(), kWindow, +1);

    std::array<double, kWindow> w, q;
    const auto &band = bandTable();
    for (std::size_t k = 0; k < kWindow / 2; ++k) {
        const std::complex<double> x(work[2 * k], work[2 * k + 1]);
        const std::complex<double> y = x * std::complex<double>(band[k]);
        w[2 * k] = y.real();
        w[2 * k + 1] = y.imag();
        // Elements 0 and 1 are two separate real terms, not one complex bin, so the turn applied
        // to the other bins has no meaning here; the band is zero at bin 0 anyway.
        if (k == 0) {
            q[0] = y.real();
            q[1] = y.imag();
        } else {
            // y times −i gives the same signal a quarter period shifted, so the sum of both
            // squares follows the envelope without the carrier's ripple.
            q[2 * k] = y.imag();
            q[2 * k + 1] = -y.real();
        }
    }
    realFft(w.data(), kWindow, -1);
    realFft(q.data(), kWindow, -1);

    std::array<double, kWindow> e;
    for (std::size_t i = 0; i < kWindow; ++i) {
        // The inverse realFft returns 512 times the signal for 1024 samples, hence the division.
        const double a = w[i] / 512, b = q[i] / 512;
        e[i] = a * a + b * b;
    }
    WindowPeak result;
    result.position = 256;
    result.peak = e[256];
    // The range is 512 positions, one sub-block long, and the strict comparison keeps the earliest
    // of equal peaks.
    for (int i = 257; i <= 767; ++i) {
        if (e[std::size_t(i)] > result.peak) {
            result.peak = e[std::size_t(i)];
            result.position = i;
        }
    }
    double noise = 0;
    for (int i = 0; i <= 923; ++i)
        if (i < result.position - 34 || i > result.position + 32)
            noise += e[std::size_t(i)];
    // The 67 samples left out lie inside 0 … 923 for every allowed position (222 at the lowest,
    // 799 at the highest), so 924 − 67 = 857 values are summed.
    result.noise = noise / 857;
    return result;
}

double spectralRatio(const double *raw)
{
    std::array<double, kShape> x;
    std::copy(raw, raw + kShape, x.begin());
    realFft(x.data(), kShape, +1);
    const auto &weights = spectralWeights();
    double inBand = 0, outBand = 0;
    for (std::size_t b = 23; b <= 40; ++b) {
        const double a = std::hypot(x[2 * b], x[2 * b + 1]);
        const double wt = weights[b - 23];
        inBand += wt * a;
        outBand += (1 - wt) * a;
    }
    // With amplitude in the fully weighted bins alone the ratio is infinite; with none at all it
    // is 0.
    if (outBand > 0)
        return inBand / outBand;
    return inBand > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

} // namespace KvlClicks
