#include "acoustics/CIRFilter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

#include <liquid/liquid.h>

#include "common/KvlLog.h"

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
        const auto convert = [&](auto sample) {
            if (blocks > 1)
                for (uint64_t i = 0; i < n; ++i, p += size)
                    out[i] += sample(p);
            else
                for (uint64_t i = 0; i < n; ++i, p += size)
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
        // held<int16_t> in float: a float's truncation and its clamp to the 16-bit range are exact in float,
        // and the truncating conversion of the clamped value is the truncation, so the loop vectorises.
        for (unsigned int i = 0; i < count; ++i) {
            const float v = in[i];
            const float clamped = v == v ? std::min(std::max(v, -32768.0f), 32767.0f) : 0.0f; // NaN plays 0
            const int16_t h = int16_t(int32_t(clamped));
            o[2 * i] = char(uint8_t(uint16_t(h)));
            o[2 * i + 1] = char(uint8_t(uint16_t(h) >> 8));
        }
        break;
    }
}

void CIRFilter::procResampl(const float *in, float *out, int inCount, float outCount)
{
    if (!in || !out || inCount <= 0)
        return;
    const int n = inCount;
    const float total = float(n);
    // Position i / outCount of the input, by one multiplication per sample rather than a division.
    const float step = total / outCount;
    for (int i = 0; float(i) < outCount; ++i) {
        const float t = float(i) * step;
        const int j = int(t);
        const float e = t - float(j);
        if (j > n - 1)
            continue;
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
        out[i] = a
                 + e
                       * (0.5f * (b - c)
                          + e * ((c - 2.5f * a + 2 * b - 0.5f * d) + e * (1.5f * (a - b) + 0.5f * (d - c))));
    }
}

std::unique_ptr<float[]> CIRFilter::resamplF(QByteArray *bytes, unsigned int &outCount, float outRate,
                                             int sampleSize)
{
    outCount = 0;
    if (!bytes || sampleSize <= 0 || !(outRate >= 1))
        return nullptr;
    const int n = int(bytes->size() / sampleSize);
    auto floats = std::make_unique<float[]>(std::size_t(n) + std::size_t(std::max(sampleSize, 2)) - 1);
    conv2Float(bytes, floats.get(), unsigned(n), 1);
    bytes->clear();
    const int m = int(outRate);
    auto result = std::make_unique<float[]>(std::size_t(m));
    procResampl(floats.get(), result.get(), n, outRate);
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
    auto filtered = std::make_unique_for_overwrite<float[]>(count); // the filters write every value
    float *target = filtered.get();
    (this->*filter)(in, &target, count);
    if (m_curFormat != QAudioFormat::Float)
        float2Int(out, target, count);
}

void CIRFilter::FilterF(float *in, QByteArray *out, int count, FilterFn filter)
{
    if (count > 0)
        filterProcF(in, out, filter, unsigned(count));
}
