#include "acoustics/KvlIirFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using Complex = std::complex<double>;

// Zeros, poles and gain of a continuous- or discrete-time filter.
struct Zpk
{
    std::vector<Complex> zeros;
    std::vector<Complex> poles;
    double gain = 1;
};

// Chebyshev-style pole ring: −sinh(mu)·sin(θk) + j·cosh(mu)·cos(θk), θk = π(2k + 1) / 2N.
std::vector<Complex> chebyshevPoles(int order, double mu)
{
    std::vector<Complex> poles;
    for (int k = 0; k < order; ++k) {
        const double theta = std::numbers::pi * (2 * k + 1) / (2.0 * order);
        poles.emplace_back(-std::sinh(mu) * std::sin(theta), std::cosh(mu) * std::cos(theta));
    }
    return poles;
}

Complex productOfNegated(const std::vector<Complex> &values)
{
    Complex product = 1;
    for (const Complex &v : values)
        product *= -v;
    return product;
}

// Analog low-pass prototype with its corner (Chebyshev II: stop-band edge) at 1 rad/s.
Zpk analogPrototype(KvlIirFilter::Kind kind, int order, double rippleDb, double stopBandDb)
{
    Zpk zpk;
    switch (kind) {
    case KvlIirFilter::Kind::Butterworth:
        for (int k = 0; k < order; ++k)
            zpk.poles.push_back(std::polar(1.0, std::numbers::pi * (2 * k + order + 1) / (2.0 * order)));
        zpk.gain = 1;
        break;
    case KvlIirFilter::Kind::ChebyshevI: {
        const double eps = std::sqrt(std::pow(10.0, 0.1 * rippleDb) - 1);
        zpk.poles = chebyshevPoles(order, std::asinh(1 / eps) / order);
        zpk.gain = productOfNegated(zpk.poles).real();
        if (order % 2 == 0)
            zpk.gain /= std::sqrt(1 + eps * eps); // even orders start the pass band at the ripple's bottom
        break;
    }
    case KvlIirFilter::Kind::ChebyshevII: {
        const double delta = 1 / std::sqrt(std::pow(10.0, 0.1 * stopBandDb) - 1);
        for (const Complex &p : chebyshevPoles(order, std::asinh(1 / delta) / order))
            zpk.poles.push_back(1.0 / p);
        for (int k = 0; k < order; ++k) {
            const double c = std::cos(std::numbers::pi * (2 * k + 1) / (2.0 * order));
            if (std::abs(c) > 1e-12)
                zpk.zeros.emplace_back(0, 1 / c);
        }
        zpk.gain = (productOfNegated(zpk.poles) / productOfNegated(zpk.zeros)).real();
        break;
    }
    }
    return zpk;
}

// Moves the prototype's corner to omega (low-pass), or mirrors it into a high-pass with that corner.
Zpk toBand(const Zpk &proto, KvlIirFilter::Band band, double omega)
{
    Zpk out;
    const int excess = int(proto.poles.size() - proto.zeros.size());
    if (band == KvlIirFilter::Band::LowPass) {
        for (const Complex &z : proto.zeros)
            out.zeros.push_back(z * omega);
        for (const Complex &p : proto.poles)
            out.poles.push_back(p * omega);
        out.gain = proto.gain * std::pow(omega, excess);
    } else {
        for (const Complex &z : proto.zeros)
            out.zeros.push_back(omega / z);
        for (const Complex &p : proto.poles)
            out.poles.push_back(omega / p);
        out.zeros.insert(out.zeros.end(), std::size_t(excess), Complex(0));
        out.gain = proto.gain * (productOfNegated(proto.zeros) / productOfNegated(proto.poles)).real();
    }
    return out;
}

// s = (z − 1) / (z + 1): frequency f of the sample rate maps to tan(π·f) rad/s.
Zpk bilinear(const Zpk &analog)
{
    Zpk out;
    Complex num = 1, den = 1;
    for (const Complex &z : analog.zeros) {
        out.zeros.push_back((1.0 + z) / (1.0 - z));
        num *= 1.0 - z;
    }
    for (const Complex &p : analog.poles) {
        out.poles.push_back((1.0 + p) / (1.0 - p));
        den *= 1.0 - p;
    }
    out.zeros.insert(out.zeros.end(), analog.poles.size() - analog.zeros.size(), Complex(-1));
    out.gain = analog.gain * (num / den).real();
    return out;
}

Complex sectionAt(const KvlIirFilter::Section &s, Complex zInv)
{
    return (s.b0 + zInv * (s.b1 + zInv * s.b2)) / (1.0 + zInv * (s.a1 + zInv * s.a2));
}

} // namespace

KvlIirFilter::Design KvlIirFilter::setup(Kind kind, Band band, double cutOff, double rippleDb,
                                         double stopBandDb)
{
    if (!(cutOff > 0 && cutOff < 0.5))
        return Design::CutOffOutOfRange;
    if ((kind == Kind::ChebyshevI && !(rippleDb > 0)) || (kind == Kind::ChebyshevII && !(stopBandDb > 0)))
        return Design::ParameterOutOfRange;

    const Zpk digital = bilinear(toBand(analogPrototype(kind, kOrder, rippleDb, stopBandDb), band,
                                        std::tan(std::numbers::pi * cutOff)));

    // Poles and zeros of these designs come in conjugate pairs, and the zeros of the all-pole kinds all sit
    // at z = 1 or z = −1. Each section takes one pole pair, the pole nearest the unit circle first, with the
    // zero pair nearest to it.
    std::vector<Complex> poles, zeros;
    for (const Complex &p : digital.poles)
        if (p.imag() > 0)
            poles.push_back(p);
    std::sort(poles.begin(), poles.end(), [](Complex a, Complex b) { return std::abs(a) > std::abs(b); });
    for (const Complex &z : digital.zeros)
        if (z.imag() > 1e-12)
            zeros.push_back(z);
    const bool zerosAtEdge = zeros.empty();
    const double edgeZero = band == Band::LowPass ? -1.0 : 1.0;
    if (poles.size() != std::size_t(kSections) || (!zerosAtEdge && zeros.size() != std::size_t(kSections)))
        return Design::ParameterOutOfRange;

    std::array<RunningSection, kSections> sections{};
    for (int i = 0; i < kSections; ++i) {
        RunningSection &s = sections[std::size_t(i)];
        const Complex p = poles[std::size_t(i)];
        s.a1 = -2 * p.real();
        s.a2 = std::norm(p);
        if (zerosAtEdge) {
            s.b0 = 1;
            s.b1 = -2 * edgeZero;
            s.b2 = 1;
        } else {
            auto nearest = std::min_element(zeros.begin(), zeros.end(), [p](Complex a, Complex b) {
                return std::abs(a - p) < std::abs(b - p);
            });
            s.b0 = 1;
            s.b1 = -2 * nearest->real();
            s.b2 = std::norm(*nearest);
            zeros.erase(nearest);
        }
    }

    // Each section gets unit gain at the reference frequency (DC for a low-pass, half the rate for a
    // high-pass); the first one then carries the whole filter's gain there.
    const Complex refInv = band == Band::LowPass ? 1.0 : -1.0;
    Complex total = digital.gain;
    for (RunningSection &s : sections) {
        const Complex raw = sectionAt(s, refInv);
        total *= raw;
        const double scale = 1 / raw.real();
        s.b0 *= scale;
        s.b1 *= scale;
        s.b2 *= scale;
    }
    sections[0].b0 *= total.real();
    sections[0].b1 *= total.real();
    sections[0].b2 *= total.real();

    m_sections = sections;
    m_designed = true;
    m_hasHistory = false;
    return Design::Ok;
}

void KvlIirFilter::clear()
{
    m_sections = {};
    m_designed = false;
    m_hasHistory = false;
}

void KvlIirFilter::reset()
{
    for (auto &s : m_sections)
        s.w1 = s.w2 = 0;
    m_hasHistory = false;
}

void KvlIirFilter::process(const float *in, float *out, std::size_t count)
{
    process(in, out, count, [](float) {});
}

std::complex<double> KvlIirFilter::response(double f) const
{
    const Complex zInv = std::polar(1.0, -2 * std::numbers::pi * f);
    Complex h = 1;
    for (const auto &s : m_sections)
        h *= sectionAt(s, zInv);
    return h;
}
