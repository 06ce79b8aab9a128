#include "acoustics/CIRFilter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

#include <liquid/liquid.h>

#include "common/KvlCpuFeatures.h"
#include "common/KvlLog.h"

#ifdef KVL_HAS_AVX2_VARIANTS
#include <immintrin.h>
#endif

namespace {

// The signed 16-bit little-endian value of two bytes.
int16_t le16(const char *p)
{
    return int16_t(uint16_t(uint8_t(p[0])) | uint16_t(uint8_t(p[1])) << 8);
}

template<typename T>
T held(double v)
{
    if (std::isnan(v))
        return 0;
    return T(std::clamp<double>(std::trunc(v), double(std::numeric_limits<T>::lowest()),
                                double(std::numeric_limits<T>::max())));
}

// Writes value little-endian at o; returns the position after it.
template<typename T>
char *putLe(char *o, T value)
{
    using U = std::make_unsigned_t<T>;
    const U bits = U(value);
    for (std::size_t b = 0; b < sizeof(T); ++b)
        *o++ = char(uint8_t(bits >> (8 * b)));
    return o;
}

// The Catmull-Rom value between a and b at e (0 ≤ e < 1), c before a and d after b. The vector path below
// takes the same operations in the same order, so both give the same values.
inline float catmullRom(float c, float a, float b, float d, float e)
{
    return a
           + e
                 * (0.5f * (b - c)
                    + e * ((c - 2.5f * a + 2 * b - 0.5f * d) + e * (1.5f * (a - b) + 0.5f * (d - c))));
}

// The input place of output point i of outCount taken from total input samples: the fraction i / outCount
// of the input, each step rounded to single precision. A product by a precomputed total / outCount is
// faster, but its rounding drifts with i: over a second it puts points up to a tenth of a sample off.
inline float inputPlace(float i, float outCount, float total)
{
    return i / outCount * total;
}

#ifdef KVL_HAS_AVX2_VARIANTS
// The audio path's loops take one sample at a time in the scalar code the library is built for (a 24-bit
// sample's two upper bytes, a resampled point's four neighbours at a computed place); with AVX2, eight.

// Samples of `size` bytes (2, 3 or 4) to floats of their upper two bytes, signed, eight at a time; returns
// how many were converted. A block reads 16 bytes at its first and at its fifth sample, so it is taken only
// while those reads stay within the `available` bytes.
template<unsigned size>
KVL_TARGET_AVX2 uint64_t upperBytesToFloats(const char *p, float *out, uint64_t count, uint64_t available)
{
    // Bytes size − 2 and size − 1 of each of four samples go to the top of its 32-bit lane; the arithmetic
    // shift then sign-extends them.
    const auto k = [](int sample, int byte) {
        return char(sample * int(size) + int(size) - 2 + byte);
    };
    const __m128i toTop = _mm_setr_epi8(-1, -1, k(0, 0), k(0, 1), -1, -1, k(1, 0), k(1, 1), -1, -1, k(2, 0),
                                        k(2, 1), -1, -1, k(3, 0), k(3, 1));
    const __m256i shuffle = _mm256_broadcastsi128_si256(toTop);
    uint64_t i = 0;
    for (; i + 8 <= count && (i + 4) * size + 16 <= available; i += 8) {
        const char *q = p + i * size;
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + 4 * size));
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        const __m256i values = _mm256_srai_epi32(_mm256_shuffle_epi8(v, shuffle), 16);
        _mm256_storeu_ps(out + i, _mm256_cvtepi32_ps(values));
    }
    return i;
}

// Catmull-Rom points i, i + 1, … of the resampling while all eight of a block lie inside the input (their
// neighbours j − 1 … j + 2 in 0 … n − 1) and below outCount; returns the first point not taken. Points are
// placed and weighed as in CIRFilter::procResampl, operation for operation.
KVL_TARGET_AVX2 int resampleInside(const float *in, float *out, int i, int n, float outCount)
{
    const float total = float(n);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 vOutCount = _mm256_set1_ps(outCount), vTotal = _mm256_set1_ps(total);
    const __m256 half = _mm256_set1_ps(0.5f), two = _mm256_set1_ps(2.0f);
    const __m256 twoAndHalf = _mm256_set1_ps(2.5f), oneAndHalf = _mm256_set1_ps(1.5f);
    const __m256i one = _mm256_set1_epi32(1);
    for (; float(i + 7) < outCount && int(inputPlace(float(i + 7), outCount, total)) + 2 < n; i += 8) {
        const __m256 t = _mm256_mul_ps(
            _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(i), lanes)), vOutCount),
            vTotal);
        const __m256i j = _mm256_cvttps_epi32(t);
        const __m256 e = _mm256_sub_ps(t, _mm256_cvtepi32_ps(j));
        const __m256 c = _mm256_i32gather_ps(in, _mm256_sub_epi32(j, one), 4);
        const __m256 a = _mm256_i32gather_ps(in, j, 4);
        const __m256 b = _mm256_i32gather_ps(in + 1, j, 4);
        const __m256 d = _mm256_i32gather_ps(in + 2, j, 4);
        // c − 2.5·a + 2·b − 0.5·d, left to right
        const __m256 second = _mm256_sub_ps(
            _mm256_add_ps(_mm256_sub_ps(c, _mm256_mul_ps(twoAndHalf, a)), _mm256_mul_ps(two, b)),
            _mm256_mul_ps(half, d));
        const __m256 third = _mm256_add_ps(_mm256_mul_ps(oneAndHalf, _mm256_sub_ps(a, b)),
                                           _mm256_mul_ps(half, _mm256_sub_ps(d, c)));
        const __m256 inner = _mm256_add_ps(second, _mm256_mul_ps(e, third));
        const __m256 mid = _mm256_add_ps(_mm256_mul_ps(half, _mm256_sub_ps(b, c)), _mm256_mul_ps(e, inner));
        _mm256_storeu_ps(out + i, _mm256_add_ps(a, _mm256_mul_ps(e, mid)));
    }
    return i;
}
#endif

// held<int16_t> in float: a float's truncation and its clamp to the 16-bit range are exact in float, and the
// truncating conversion of the clamped value is the truncation. Stored as 16-bit values (on a little-endian
// machine, their little-endian bytes), not byte by byte, so that the loop vectorises.
void packInt16(const float *__restrict in, char *__restrict o, unsigned int count)
{
    const auto held16 = [](float v) {
        const float clamped = v == v ? std::min(std::max(v, -32768.0f), 32767.0f) : 0.0f; // NaN plays 0
        return int16_t(int32_t(clamped));
    };
    if constexpr (std::endian::native == std::endian::little) {
        auto *__restrict values = reinterpret_cast<int16_t *>(o);
        for (unsigned int i = 0; i < count; ++i)
            values[i] = held16(in[i]);
    } else {
        for (unsigned int i = 0; i < count; ++i) {
            const uint16_t h = uint16_t(held16(in[i]));
            o[2 * i] = char(uint8_t(h));
            o[2 * i + 1] = char(uint8_t(h >> 8));
        }
    }
}

} // namespace

CIRFilter::CIRFilter() = default;

CIRFilter::~CIRFilter()
{
    destroyFilter();
}

void CIRFilter::warnOnce(bool &said, const char *what)
{
    if (said)
        return;
    said = true;
    KVL_WARNING("dsp") << "Audio filter: " << what << "; the sound plays unfiltered.";
}

void CIRFilter::setSampleRate(unsigned int rate)
{
    m_sampleRate = rate;
    using K = KvlIirFilter::Kind;
    using B = KvlIirFilter::Band;
    const double c = m_par.normCutOffFreq;
    const double ripple = m_par.passBandRipple;
    const double stop = m_par.stopBandAtten;
    const std::array<std::pair<K, B>, 6> designs{{{K::Butterworth, B::HighPass},
                                                  {K::Butterworth, B::LowPass},
                                                  {K::ChebyshevI, B::HighPass},
                                                  {K::ChebyshevI, B::LowPass},
                                                  {K::ChebyshevII, B::HighPass},
                                                  {K::ChebyshevII, B::LowPass}}};
    bool refused = false;
    for (std::size_t i = 0; i < designs.size(); ++i) {
        // A refused design passes samples unchanged rather than keeping an older one.
        if (m_iir[i].setup(designs[i].first, designs[i].second, c, ripple, stop)
            != KvlIirFilter::Design::Ok) {
            m_iir[i].clear();
            refused = true;
        }
    }
    if (refused && m_par.irType == IR_FILTER_IIR)
        warnOnce(m_iirWarned, "the IIR cut-off, ripple or attenuation is out of range");
    else if (!refused)
        m_iirWarned = false;
}

void CIRFilter::takeSettings(const CIRFilter &other)
{
    m_par = other.m_par;
    destroyFilter();
    m_sampleSize = other.m_sampleSize;
    m_scale = other.m_scale;
    m_resampleRate = other.m_resampleRate;
    m_curFormat = other.m_curFormat;
    m_regime = other.m_regime;
    setSampleRate(other.m_sampleRate);
}

void CIRFilter::resetIIRState()
{
    for (KvlIirFilter &f : m_iir)
        f.reset();
}

KvlIirFilter &CIRFilter::selectedIir()
{
    const bool lowPass = m_par.bandType == IIR_LOW_PASS;
    std::size_t family = 0;
    if (m_par.filterType == IIR_CHEBYSHEV_1)
        family = 1;
    else if (m_par.filterType == IIR_CHEBYSHEV_2)
        family = 2;
    else if (m_par.filterType != IIR_BUTTERWORTH)
        return m_iir[0]; // any other type: the Butterworth high-pass
    return m_iir[2 * family + (lowPass ? 1 : 0)];
}

void CIRFilter::IIRFilter(float *in, float **out, unsigned int count)
{
    if (!in || !out || !*out)
        return;
    selectedIir().process(in, *out, count);
}

bool CIRFilter::createFIRFilter()
{
    if (m_fir)
        return true;
    // liquid-dsp refuses these with a message and no object; they are checked here first so that the
    // refusal is ours to report.
    if (m_par.isCDBlocker) {
        if (m_par.filterLength >= 1 && m_par.filterLength <= 1000)
            m_fir = firfilt_rrrf_create_dc_blocker(m_par.filterLength, 0.5f);
    } else {
        const float fc = m_par.normCutOffFreq;
        const float mu = m_par.fracSampleOffset;
        if (m_par.filterLength > 0 && m_par.filterLength <= 100000 && fc > 0 && fc < 0.5f
            && m_par.stopBandAtten > 0 && mu > -0.5f && mu < 0.5f)
            m_fir = firfilt_rrrf_create_kaiser(m_par.filterLength, fc, m_par.stopBandAtten, mu);
    }
    if (!m_fir) {
        warnOnce(m_firWarned, "the FIR length, cut-off, attenuation or offset is out of range");
        return false;
    }
    m_firWarned = false;
    return true;
}

void CIRFilter::destroyFilter()
{
    if (m_fir) {
        firfilt_rrrf_destroy(m_fir);
        m_fir = nullptr;
    }
    m_firWarned = false;
}

void CIRFilter::FIRFilter(float *in, float **out, unsigned int count)
{
    if (!in || !out || !*out)
        return;
    if (!createFIRFilter()) {
        std::copy_n(in, count, *out);
        return;
    }
    // The output scale applies to the DC blocker as well.
    firfilt_rrrf_set_scale(m_fir, m_par.normCutOffFreq * m_par.coefScaleFactor);
    firfilt_rrrf_execute_block(m_fir, in, count, *out);
}

unsigned int CIRFilter::conv2Float(const QByteArray *bytes, float *out, unsigned int count,
                                   unsigned int blocks)
{
    if (!bytes || !out)
        return 0;
    if (blocks > 1 || count > unsigned(bytes->size()) || m_sampleRate == 0 || m_sampleSize == 0)
        std::fill_n(out, count, 0.0f);
    if (m_sampleRate == 0)
        return 0;
    if (m_sampleSize == 0)
        return m_sampleRate;
    const unsigned int size = m_sampleSize;
    const uint64_t perSecond = uint64_t(m_sampleRate) * size;
    const uint64_t total = uint64_t(bytes->size());
    const char *data = bytes->constData();
    if (size > 4)
        return unsigned(perSecond); // no sample of this size: nothing written
    for (unsigned int block = 0; block < std::max(blocks, 1u); ++block) {
        const uint64_t begin = block * perSecond;
        const uint64_t end = std::min(begin + perSecond, total);
        // Samples of this block that the bytes hold and out can take; one sample size per loop, so that a
        // second of 512000 samples is converted without a branch or a division per sample.
        const uint64_t n = std::min<uint64_t>(end > begin ? (end - begin) / size : 0, count);
        const char *p = data + begin;
        uint64_t first = 0; // the samples before it are converted
#ifdef KVL_HAS_AVX2_VARIANTS
        // One second played alone, the audio output's everyday block: most of it eight samples at a time.
        if (blocks <= 1 && size >= 2 && kvlHaveAvx2()) {
            const uint64_t available = end - begin;
            first = size == 2   ? upperBytesToFloats<2>(p, out, n, available)
                    : size == 3 ? upperBytesToFloats<3>(p, out, n, available)
                                : upperBytesToFloats<4>(p, out, n, available);
            p += first * size;
        }
#endif
        const auto convert = [&](auto sample) {
            if (blocks > 1)
                for (uint64_t i = first; i < n; ++i, p += size)
                    out[i] += sample(p);
            else
                for (uint64_t i = first; i < n; ++i, p += size)
                    out[i] = sample(p);
        };
        switch (size) {
        case 1:
            convert([](const char *q) { return float(uint8_t(q[0])); });
            break;
        case 2:
            convert([](const char *q) { return float(le16(q)); });
            break;
        case 3:
            convert([](const char *q) { return float(le16(q + 1)); });
            break;
        default:
            convert([](const char *q) { return float(le16(q + 2)); });
            break;
        }
    }
    return unsigned(perSecond);
}

void CIRFilter::float2Int(QByteArray *out, float *in, unsigned int count)
{
    if (!out)
        return;
    out->clear();
    if (!in)
        return;
    const int s = m_scale;
    const int width = m_curFormat == QAudioFormat::Int32 || m_curFormat == QAudioFormat::Float ? 4
                      : m_curFormat == QAudioFormat::UInt8                                     ? 1
                                                                                               : 2;
    // Sized once and written in place: appending sample by sample costs more than the filter.
    out->resize(qsizetype(count) * width);
    char *o = out->data();
    // The gain first, in place, then one loop per format: both choices made once per block, not per sample.
    if (s > 0) {
        const float gain = float(s * s);
        for (unsigned int i = 0; i < count; ++i)
            in[i] *= gain;
    } else if (s < 0) {
        const float divisor = float(-s);
        for (unsigned int i = 0; i < count; ++i)
            in[i] /= divisor;
    }
    const auto pack = [&](auto put) {
        for (unsigned int i = 0; i < count; ++i)
            o = put(o, in[i]);
    };
    switch (m_curFormat) {
    case QAudioFormat::Int32:
        pack([](char *p, float v) { return putLe(p, held<int32_t>(v)); });
        break;
    case QAudioFormat::UInt8:
        pack([](char *p, float v) {
            *p = char(held<uint8_t>(v));
            return p + 1;
        });
        break;
    case QAudioFormat::Float:
        pack([](char *p, float v) {
            std::memcpy(p, &v, sizeof v);
            return p + sizeof v;
        });
        break;
    default:
        packInt16(in, o, count);
        break;
    }
}

void CIRFilter::procResampl(const float *in, float *out, int inCount, float outCount)
{
    if (!in || !out || inCount <= 0)
        return;
    const int n = inCount;
    const float total = float(n);
    const auto point = [&](int i) {
        const float t = inputPlace(float(i), outCount, total);
        const int j = int(t);
        const float e = t - float(j);
        if (j > n - 1)
            return;
        float a, b, c, d;
        if (j > 0 && j + 2 < n) { // inside: the four neighbours without the edge tests
            c = in[j - 1];
            a = in[j];
            b = in[j + 1];
            d = in[j + 2];
        } else {
            a = in[j];
            c = j > 0 ? in[j - 1] : a;
            b = j + 1 < n ? in[j + 1] : a;
            d = j + 2 < n ? in[j + 2] : a;
        }
        out[i] = catmullRom(c, a, b, d, e);
    };
    int i = 0;
    // Places grow with i (float(i) is exact, and the quotient and the product round monotonically): the
    // points whose first neighbour is the edge come first, those that reach beyond the end last, and the
    // inside between them.
    for (; float(i) < outCount && int(inputPlace(float(i), outCount, total)) < 1; ++i)
        point(i);
#ifdef KVL_HAS_AVX2_VARIANTS
    if (kvlHaveAvx2())
        i = resampleInside(in, out, i, n, outCount);
#endif
    for (; float(i) < outCount; ++i)
        point(i);
}

std::unique_ptr<float[]> CIRFilter::resamplF(QByteArray *bytes, unsigned int &outCount, float outRate,
                                             int sampleSize)
{
    outCount = 0;
    if (!bytes || sampleSize <= 0 || !(outRate >= 1))
        return nullptr;
    const int n = int(bytes->size() / sampleSize);
    // The converted second is kept for the next one: a fresh array would be cleared first, one more pass
    // over a second of samples.
    if (m_samples.size() < std::size_t(n))
        m_samples.resize(std::size_t(n));
    conv2Float(bytes, m_samples.data(), unsigned(n), 1);
    bytes->clear();
    // The whole samples of the rate: procResampl writes a point for every i below the count it is given, so
    // a rate with a fraction would have it write one beyond the array.
    const int m = int(outRate);
    auto result = std::make_unique_for_overwrite<float[]>(std::size_t(m));
    procResampl(m_samples.data(), result.get(), n, float(m));
    // procResampl leaves the points it places beyond the input (the last ones, if any) unwritten: silence.
    for (int i = m - 1; i >= 0 && (n == 0 || int(inputPlace(float(i), float(m), float(n))) > n - 1); --i)
        result[std::size_t(i)] = 0.0f;
    outCount = unsigned(m);
    return result;
}

void CIRFilter::resampl(QByteArray *in, QByteArray *out, float outRate, int sampleSize)
{
    unsigned int n = 0;
    auto floats = resamplF(in, n, outRate, sampleSize);
    if (floats && m_curFormat != QAudioFormat::Float)
        float2Int(out, floats.get(), n);
}

void CIRFilter::filterProc(QByteArray *in, QByteArray *out, FilterFn filter, unsigned int count,
                           unsigned int blocks)
{
    if (!in || !out || !filter)
        return;
    auto floats = std::make_unique<float[]>(count);
    conv2Float(in, floats.get(), count, blocks);
    in->clear();
    filterProcF(floats.get(), out, filter, count);
}

void CIRFilter::Filter(QByteArray *in, QByteArray *out, FilterFn filter)
{
    if (in && m_sampleSize > 0 && unsigned(in->size()) >= m_sampleSize)
        filterProc(in, out, filter, unsigned(in->size()) / m_sampleSize, 1);
}

void CIRFilter::filterProcF(float *in, QByteArray *out, FilterFn filter, unsigned int count)
{
    if (!in || !out || !filter)
        return;
    // In place: both filters read each value before writing it, and the block is the caller's to give
    // (float2Int applies the gain in it too).
    float *target = in;
    (this->*filter)(in, &target, count);
    if (m_curFormat != QAudioFormat::Float)
        float2Int(out, target, count);
}

void CIRFilter::FilterF(float *in, QByteArray *out, int count, FilterFn filter)
{
    if (count > 0)
        filterProcF(in, out, filter, unsigned(count));
}
