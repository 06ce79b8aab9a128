/*
 * Produces samples from one of three sources, chosen by the fields that the factory functions set:
 * a file's samples, a counting ramp or a computed sine. sample() defines the value at an index,
 * and fill() gives the same values in bulk, copying from period() where it can. Copies of a sine
 * share one cache of computed seconds through a shared pointer, guarded by its mutex. After
 * wavFile(), isValid() must be checked before the signal is used.
 */
#include "SimSignal.h"

#include <QFile>
#include <QMutex>

#include <algorithm>
#include <cmath>
#include <map>

#include "LittleEndianBytes.h"

// The mutex guards the map only. A stored vector is const and no longer changes, so readers use it
// without the lock.
struct SimSignal::Periods
{
    QMutex mutex;
    std::map<int, std::shared_ptr<const std::vector<int32_t>>> byRate;
};

SimSignal SimSignal::sine(double freqHz, double level)
{
    SimSignal s;
    s.m_periods = std::make_shared<Periods>();
    s.m_freqHz = freqHz;
    s.m_level = std::clamp(level, 0.0, 1.0);
    return s;
}

SimSignal SimSignal::ramp()
{
    SimSignal s;
    s.m_ramp = true;
    return s;
}

// Walks the chunks after the 12-byte RIFF header. The fmt chunk has to come before the data, as it
// gives the frame size, and the first data chunk after it ends the walk.
SimSignal SimSignal::wavFile(const QString &path)
{
    SimSignal s;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        s.m_error = QStringLiteral("cannot open %1: %2").arg(path, f.errorString());
        return s;
    }
    const QByteArray b = f.readAll();
    if (b.size() < 12 || b.left(4) != "RIFF" || b.mid(8, 4) != "WAVE") {
        s.m_error = QStringLiteral("%1 is not a RIFF WAVE file").arg(path);
        return s;
    }
    int channels = 0;
    int bits = 0;
    qsizetype pos = 12;
    while (pos + 8 <= b.size()) {
        const QByteArray id = b.mid(pos, 4);
        const qsizetype size = leU32At(b, size_t(pos + 4));
        const qsizetype body = pos + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= b.size()) {
            const int format = leU16At(b, size_t(body));
            channels = leU16At(b, size_t(body + 2));
            s.m_fileRate = int(leU32At(b, size_t(body + 4)));
            bits = leU16At(b, size_t(body + 14));
            // 1 is plain PCM; 0xFFFE is the extensible format, which starts with the same 16
            // bytes.
            if ((format != 1 && format != 0xFFFE) || channels < 1
                || (bits != 8 && bits != 16 && bits != 24 && bits != 32) || s.m_fileRate <= 0) {
                s.m_error
                    = QStringLiteral("%1: only integer PCM of 8, 16, 24 or 32 bits is played").arg(path);
                return s;
            }
        } else if (id == "data" && bits > 0) {
            const int bytes = bits / 8;
            const qsizetype frame = qsizetype(bytes) * channels;
            // A data size beyond the end of the file is cut to what is there, and the loop drops
            // an incomplete last frame. Stepping by whole frames while reading `bytes` bytes picks
            // the first channel.
            const qsizetype end = std::min(b.size(), body + size);
            auto samples = std::make_shared<std::vector<int32_t>>();
            for (qsizetype at = body; at + frame <= end; at += frame) {
                int32_t v = 0;
                if (bytes == 1) {
                    // 8-bit WAV is unsigned with its middle at 128: 0 becomes -8388608 and 255
                    // becomes 8323072.
                    v = (int32_t(uint8_t(b[at])) - 128) << 16;
                } else {
                    // Little-endian, sign from the top byte, scaled to 24 bits.
                    uint32_t raw = 0;
                    for (int k = 0; k < bytes; ++k)
                        raw |= uint32_t(uint8_t(b[at + k])) << (8 * k);
                    // Moving the sample's top bit to bit 31 and back extends the sign: 16-bit
                    // 0xFF00 becomes -256, then -65536 at 24-bit scale.
                    const int shift = 32 - bits;
                    v = int32_t(raw << shift) >> shift;
                    v = bits >= 24 ? v >> (bits - 24) : v << (24 - bits);
                }
                samples->push_back(v);
            }
            if (samples->empty()) {
                s.m_error = QStringLiteral("%1 holds no samples").arg(path);
                return s;
            }
            s.m_file = samples;
            return s;
        }
        // Chunks are padded to an even length, so a size of 5 moves on by 8 + 6 bytes.
        pos = body + size + (size & 1);
    }
    s.m_error = QStringLiteral("%1 has no fmt chunk before its data").arg(path);
    return s;
}

int32_t SimSignal::sample(uint64_t index, int rate) const
{
    // The size is never 0, because wavFile() refuses a file without samples. The rate plays no
    // part for a file or a ramp.
    if (m_file)
        return (*m_file)[index % m_file->size()];
    if (m_ramp)
        return int32_t(index & 0x7FFFFF);
    if (rate <= 0)
        return 0;
    // Cycles so far, reduced to whole cycles first so that long runs keep their precision.
    const double cycles = std::fmod(m_freqHz * double(index), double(rate)) / rate;
    // For 1000 Hz at rate 64000, index 16 is a quarter cycle, so level 0.5 gives 4194304.
    return int32_t(std::lround(std::sin(2.0 * M_PI * cycles) * m_level * 8388607.0));
}

std::shared_ptr<const std::vector<int32_t>> SimSignal::period(int rate) const
{
    if (m_file)
        return m_file;
    // sin(2π·f·i / rate) repeats after rate samples when f is whole hertz.
    if (!m_periods || rate <= 0 || m_freqHz != std::floor(m_freqHz))
        return nullptr;
    // Held while the samples are computed, so threads asking for the same rate wait and share one
    // result. sample() takes no lock and may be called here.
    QMutexLocker lock(&m_periods->mutex);
    auto &second = m_periods->byRate[rate];
    if (!second) {
        auto samples = std::make_shared<std::vector<int32_t>>(std::size_t(rate));
        for (int i = 0; i < rate; ++i)
            (*samples)[std::size_t(i)] = sample(uint64_t(i), rate);
        second = samples;
    }
    return second;
}

void SimSignal::fill(uint64_t first, int32_t *out, std::size_t count, int rate) const
{
    if (m_ramp) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = int32_t((first + i) & 0x7FFFFF);
        return;
    }
    if (const auto samples = period(rate)) {
        const std::size_t size = samples->size();
        std::size_t at = std::size_t(first % size);
        while (count > 0) {
            // With size 64000, first 63990 and count 20, this copies 10 samples from the end, then
            // 10 from the start.
            const std::size_t run = std::min(count, size - at);
            std::copy_n(samples->data() + at, run, out);
            out += run;
            count -= run;
            at = 0;
        }
        return;
    }
    // Left for sines without a shared period, such as 1000.5 Hz, and for a rate of 0 or less,
    // which gives zeros.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = sample(first + i, rate);
}

std::vector<uint8_t> SimSignal::spectrum(int bins, int points, int rate) const
{
    std::vector<uint8_t> out(size_t(std::max(bins, 0)), m_file ? 60 : 40);
    if (!m_file && rate > 0 && points > 0) {
        // 1000 Hz with 1024 points at 64000 lands in bin 16. A bin outside the range leaves the
        // floor flat, and a ramp shows the default m_freqHz.
        const long bin = std::lround(m_freqHz * points / rate);
        if (bin >= 0 && bin < bins)
            out[size_t(bin)] = 200;
    }
    return out;
}
