/*
 * Runs the unpackWAVData and scaled unpack converters over generated bytes and compares their
 * output with a slow calculation made byte by byte. pattern() supplies the source bytes,
 * reference() works out the integer a sample stands for, and the test slots cast that integer to
 * the output type before comparing. Two slots convert into separate buffers at shifted starts,
 * with cells of -7 beside the result so that a stray write shows up. The last slot converts inside
 * one buffer and keeps the source apart, because the conversion overwrites its own input.
 */
#include <QtTest>

#include <cstring>
#include <vector>

#include "hyiface/protocol/HylSampleUnpack.h"

// The converters work on blocks of eight samples where the machine allows and one by one elsewhere
// (above the last block, below the first aligned one). These cases check that every sample of every
// layout lands right whatever the count and the destination's alignment, also when converting in place.
namespace {

// Reference value of sample i, written from the byte layouts.
int32_t reference(const std::vector<uint8_t> &bytes, size_t i, unsigned bits, bool big)
{
    // Bytes per sample: bits must be a multiple of 8, and sample i starts at byte i * w.
    const unsigned w = bits / 8;
    const uint8_t *p = bytes.data() + i * w;
    uint32_t u = 0;
    // k runs from the most significant byte down, which is p[0] in big-endian data and p[w - 1] in
    // little-endian data. Little-endian bytes FE FF FF give 0x00FFFFFE.
    for (unsigned k = 0; k < w; ++k)
        u |= uint32_t(big ? p[k] : p[w - 1 - k]) << (8 * (w - 1 - k));
    // 8-bit samples stay unsigned, 0 to 255; the shifts below would turn values from 128 up
    // negative.
    if (bits == 8)
        return int32_t(u);
    // Moves the sample's sign bit up to bit 31 so that the signed shift back copies it down:
    // 0x00FFFFFE at 24 bits becomes 0xFFFFFE00 and then -2. At 32 bits the shift is 0.
    const unsigned shift = 32 - bits;
    return int32_t(u << shift) >> shift;
}

// The fixed start value gives the same bytes on each run, so a failing count and shift can be
// repeated. For n = 0 the vector is empty and its data() may be null.
std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    uint32_t x = 0x12345678;
    for (auto &b : bytes) {
        x = x * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the top byte is taken.
        b = uint8_t(x >> 24);
    }
    return bytes;
}

} // namespace

class TestSampleUnpackBlocks : public QObject
{
    Q_OBJECT
private slots:
    void everyLayoutCountAndAlignment_data()
    {
        QTest::addColumn<unsigned>("bits");
        QTest::addColumn<bool>("big");
        for (unsigned bits : {16u, 24u, 32u})
            for (bool big : {false, true})
                QTest::newRow(qPrintable(QString("%1%2").arg(bits).arg(big ? "be" : "le"))) << bits << big;
    }
    void everyLayoutCountAndAlignment()
    {
        QFETCH(unsigned, bits);
        QFETCH(bool, big);
        const unsigned w = bits / 8;
        // Counted from the first sample, 0, 1 and 7 fill no block of eight, 8 and 64 fill whole
        // blocks, and the others leave a rest: 1001 is 125 blocks and 1 sample.
        for (uint32_t count : {0u, 1u, 7u, 8u, 9u, 10u, 11u, 17u, 31u, 64u, 100u, 1001u}) {
            const std::vector<uint8_t> src = pattern(count * w);
            // One step moves the float and int destinations by 4 bytes and the double one by 8.
            // With 16 spare cells, 9 guards are still left behind the result at shift 7.
            for (size_t shift = 0; shift < 8; ++shift) {
                // Destinations at every offset within a 32-byte line, with guards around them.
                std::vector<float> f(count + 16, -7.0f);
                std::vector<double> d(count + 16, -7.0);
                std::vector<int> n(count + 16, -7);
                unpackWAVData<float>(src.data(), f.data() + shift, count, bits, big, 1);
                unpackWAVData<double>(src.data(), d.data() + shift, count, bits, big, 1);
                unpackWAVData<int>(src.data(), n.data() + shift, count, bits, big, 1);
                for (size_t i = 0; i < count + 16; ++i) {
                    const bool inside = i >= shift && i < shift + count;
                    const int32_t want = inside ? reference(src, i - shift, bits, big) : -7;
                    // The comparison is exact. A float cannot hold every 32-bit sample, so a
                    // converter has to round as the cast does: 2147483647 becomes 2147483648.0f.
                    if (n[i] != want || f[i] != float(want) || d[i] != double(want))
                        QFAIL(qPrintable(QString("count %1 shift %2 value %3: %4 %5 %6, want %7")
                                             .arg(count)
                                             .arg(shift)
                                             .arg(i)
                                             .arg(n[i])
                                             .arg(f[i])
                                             .arg(d[i])
                                             .arg(want)));
                }
            }
        }
    }

    void scaledConvertersMatchSampleBySample()
    {
        const float scale = 0.3f;
        for (uint32_t count : {5u, 8u, 13u, 40u, 999u}) {
            for (size_t shift = 0; shift < 8; ++shift) {
                // Kinds 0 and 1 are 24-bit, 2 and 3 are 16-bit, and odd kinds are big-endian. bits
                // and big must agree with the switch below, since reference() learns the layout
                // from them.
                for (int kind = 0; kind < 4; ++kind) {
                    const unsigned bits = kind < 2 ? 24 : 16;
                    const bool big = kind % 2;
                    const std::vector<uint8_t> src = pattern(count * bits / 8 + 1);
                    std::vector<float> out(count + 8, -7.0f);
                    float *dst = out.data() + shift;
                    // The 16-bit converters are handed int16_t storage, so the bytes are copied
                    // there in unchanged order. The 24-bit kinds read src directly.
                    std::vector<int16_t> words((count * 2 + 1) / 2 + 1);
                    std::memcpy(words.data(), src.data(), count * 2);
                    switch (kind) {
                    case 0:
                        unpack_24le2f(src.data(), dst, int(count), scale);
                        break;
                    case 1:
                        unpack_24be2f(src.data(), dst, int(count), scale);
                        break;
                    case 2:
                        unpack_16le2f(words.data(), dst, int(count), scale);
                        break;
                    default:
                        unpack_16be2f(words.data(), dst, int(count), scale);
                        break;
                    }
                    // QCOMPARE allows floats a small relative difference, so a last-bit rounding
                    // difference from the factor 0.3 passes here.
                    for (uint32_t i = 0; i < count; ++i)
                        QCOMPARE(dst[i], float(reference(src, i, bits, big)) * scale);
                    // The first cell behind the result must be untouched; at shift 7 it is the
                    // last cell of out.
                    QCOMPARE(out[shift + count], -7.0f);
                }
            }
        }
    }

    // In-place widening: the destination starts at the source's address, or a value or two above it
    // (still overlapping it: the conversion must then go from the top down).
    void inPlaceWidening()
    {
        for (unsigned bits : {16u, 24u, 32u}) {
            for (bool big : {false, true}) {
                for (uint32_t count : {3u, 9u, 10u, 26u, 333u, 1001u}) {
                    const std::vector<uint8_t> src = pattern(count * bits / 8);
                    for (uint32_t lead : {0u, 1u, 2u}) {
                        // Built anew for each lead, as the conversion destroys its source. At lead
                        // 0 and 16 bits, double 0 covers bytes 0 to 7, which hold samples 0 to 3,
                        // so working upwards would lose samples 1 to 3 before they are read.
                        std::vector<double> storage(count + 4);
                        auto *bytes = reinterpret_cast<uint8_t *>(storage.data());
                        std::memcpy(bytes, src.data(), src.size());
                        unpackWAVData<double>(bytes, storage.data() + lead, count, bits, big, 1);
                        for (uint32_t i = 0; i < count; ++i)
                            QCOMPARE(storage[lead + i], double(reference(src, i, bits, big)));
                    }

                    // A 32-bit sample is as wide as a float and is replaced in its own place;
                    // 16-bit and 24-bit samples still widen.
                    std::vector<float> floats(count + 4);
                    auto *bytes = reinterpret_cast<uint8_t *>(floats.data());
                    std::memcpy(bytes, src.data(), src.size());
                    unpackWAVData<float>(bytes, floats.data(), count, bits, big, 1);
                    for (uint32_t i = 0; i < count; ++i)
                        QCOMPARE(floats[i], float(reference(src, i, bits, big)));
                }
            }
        }
        // The scaled 24-bit converter in place, as the processors use it.
        const uint32_t count = 77;
        const std::vector<uint8_t> src = pattern(count * 3);
        std::vector<float> floats(count);
        std::memcpy(floats.data(), src.data(), src.size());
        // 8388608 is 2 to the power 23, so the results run from -1.0 to just under 1.0. The 231
        // source bytes fill the front of a 308-byte buffer.
        unpack_24le2f(reinterpret_cast<const uint8_t *>(floats.data()), floats.data(), int(count),
                      1.0f / 8388608);
        for (uint32_t i = 0; i < count; ++i)
            QCOMPARE(floats[i], float(reference(src, i, 24, false)) * (1.0f / 8388608));
    }
};

QTEST_GUILESS_MAIN(TestSampleUnpackBlocks)
#include "tst_sampleunpackblocks.moc"
