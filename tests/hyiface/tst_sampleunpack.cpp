/*
 * Checks the conversion of packed PCM samples into floats, doubles and ints, along with the small
 * statistics functions for sample blocks. The tests start with converters on raw pointers and move
 * on to the overloads that take a stream payload, which payloadOf builds from a format byte and
 * sample bytes. Two kinds of result must be kept apart: scaled floats, where full scale is 1.0,
 * and raw counts that keep the integer value. Output buffers for the conversions carry a spare
 * element with a marker value, so a write past the expected end is noticed.
 */
#include <QtTest>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "hyiface/protocol/HylSampleUnpack.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"

using Bytes = std::vector<uint8_t>;
Q_DECLARE_METATYPE(Bytes)

namespace {
// A scale of 2^-23 maps the lowest 24-bit count, -8388608, to exactly -1, while the highest,
// 8388607, stays just below 1. 2^-15 does the same for 16 bits. Powers of two add no rounding to
// such counts, so exact float comparisons work.
constexpr float k2m23 = 1.0f / 8388608.0f;
constexpr float k2m15 = 1.0f / 32768.0f;
// A marker that none of the conversions below produces, so finding it unchanged means that nothing
// was written there.
constexpr float kGuard = 12345.0f;

// A data payload as the stream reader builds it: format bit 7 set = little-endian, bits 0-6 bytes.
std::shared_ptr<const HylStreamDataPayload> payloadOf(uint8_t format, uint16_t numSamples, const Bytes &bytes)
{
    // The samples are copied to the heap because the payload lives on after this function returns.
    // The chunk receives the raw array, and nothing here frees it.
    auto *buffer = new uint8_t[bytes.size()];
    std::memcpy(buffer, bytes.data(), bytes.size());
    auto chunk = std::make_shared<HylStreamDataChunkV0>(0, 1, format, numSamples, buffer, false);
    // An event key made from no bytes is enough, as the samples are taken from the data chunk.
    auto key = std::shared_ptr<const HylEventKeyChunk>(HylEventKeyChunkV0::create(nullptr, 0));
    return std::make_shared<HylStreamDataPayload>(key, chunk);
}
} // namespace

class TestSampleUnpack : public QObject
{
    Q_OBJECT
private slots:
    void scaledConverters_data()
    {
        QTest::addColumn<int>("kind"); // 0: 24le, 1: 24be, 2: 16le, 3: 16be
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<float>("scale");
        QTest::addColumn<std::vector<float>>("expected");
        // The last byte is the highest in little-endian order, so these bytes are 0x800000. That
        // is -8388608 once the sign is extended, and -1 after scaling.
        QTest::newRow("24le negative full scale")
            << 0 << Bytes{0x00, 0x00, 0x80} << k2m23 << std::vector<float>{-1.0f};
        QTest::newRow("24le positive full scale")
            << 0 << Bytes{0xFF, 0xFF, 0x7F} << k2m23 << std::vector<float>{8388607 * k2m23};
        QTest::newRow("24le two values")
            << 0 << Bytes{0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF} << 1.0f << std::vector<float>{1.0f, -1.0f};
        QTest::newRow("24be negative full scale")
            << 1 << Bytes{0x80, 0x00, 0x00} << k2m23 << std::vector<float>{-1.0f};
        // The bytes 00 01 00 read as 256 in either byte order. The second value is what tells them
        // apart: FF FF FE is -2 in big-endian order but would be -65793 if misread.
        QTest::newRow("24be two values")
            << 1 << Bytes{0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFE} << 1.0f << std::vector<float>{256.0f, -2.0f};
        QTest::newRow("16le") << 2 << Bytes{0x00, 0x80, 0xFF, 0x7F} << k2m15
                              << std::vector<float>{-1.0f, 32767 * k2m15};
        QTest::newRow("16be negative full scale")
            << 3 << Bytes{0x80, 0x00, 0x00, 0x02} << k2m15 << std::vector<float>{-1.0f, 2 * k2m15};
    }
    void scaledConverters()
    {
        QFETCH(int, kind);
        QFETCH(Bytes, bytes);
        QFETCH(float, scale);
        QFETCH(std::vector<float>, expected);
        const int n = int(expected.size());
        // Gives the four converters one signature so that both passes below can share it. The
        // 16-bit ones take an int16_t pointer, hence the casts.
        auto run = [&](const uint8_t *src, float *dst) {
            switch (kind) {
            case 0:
                unpack_24le2f(src, dst, n, scale);
                break;
            case 1:
                unpack_24be2f(src, dst, n, scale);
                break;
            case 2:
                unpack_16le2f(reinterpret_cast<const int16_t *>(src), dst, n, scale);
                break;
            default:
                unpack_16be2f(reinterpret_cast<const int16_t *>(src), dst, n, scale);
                break;
            }
        };
        // Out of place, with a guard value after the last one.
        std::vector<float> out(n + 1, kGuard);
        run(bytes.data(), out.data());
        QCOMPARE(out.back(), kGuard);
        out.pop_back();
        QCOMPARE(out, expected);
        // In place: the floats overwrite the bytes they come from.
        std::vector<float> inPlace(n + 1, kGuard);
        // The packed bytes sit at the start of the float buffer. With 24-bit input the second
        // value begins at byte 3, but the first float covers bytes 0 to 3, so storing results from
        // front to back would destroy input that has not been read yet.
        std::memcpy(inPlace.data(), bytes.data(), bytes.size());
        run(reinterpret_cast<const uint8_t *>(inPlace.data()), inPlace.data());
        QCOMPARE(inPlace.back(), kGuard);
        inPlace.pop_back();
        QCOMPARE(inPlace, expected);
    }

    // The count is signed, and both zero and a negative one must leave the output untouched.
    void nonPositiveCountConvertsNothing()
    {
        const uint8_t bytes[] = {1, 2, 3};
        float out = kGuard;
        unpack_24le2f(bytes, &out, 0, 1.0f);
        unpack_24be2f(bytes, &out, -1, 1.0f);
        QCOMPARE(out, kGuard);
    }

    void rawCounts_data()
    {
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<uint>("bitDepth");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<uint>("channels");
        QTest::addColumn<std::vector<int>>("expected");
        // 8-bit samples have no sign, so 0x80 gives 128 and not -128. The wider depths are read as
        // two's complement.
        QTest::newRow("8-bit is unsigned")
            << Bytes{0x80, 0x01} << 8u << false << 1u << std::vector<int>{128, 1};
        QTest::newRow("16 le") << Bytes{0xFE, 0xFF, 0x00, 0x01} << 16u << false << 1u
                               << std::vector<int>{-2, 256};
        QTest::newRow("16 be") << Bytes{0xFF, 0xFE, 0x01, 0x00} << 16u << true << 1u
                               << std::vector<int>{-2, 256};
        // The count passed on is per channel. These six bytes are one sample for each of two
        // channels, and the result is two values from a count of 1.
        QTest::newRow("24 le, two channels") << Bytes{0x00, 0x00, 0x80, 0x01, 0x00, 0x00} << 24u << false
                                             << 2u << std::vector<int>{-8388608, 1};
        QTest::newRow("24 be") << Bytes{0x80, 0x00, 0x00} << 24u << true << 1u << std::vector<int>{-8388608};
        QTest::newRow("32 le") << Bytes{0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00} << 32u << false << 1u
                               << std::vector<int>{std::numeric_limits<int>::min(), 1};
        QTest::newRow("32 be") << Bytes{0x7F, 0xFF, 0xFF, 0xFF} << 32u << true << 1u
                               << std::vector<int>{std::numeric_limits<int>::max()};
        QTest::newRow("12-bit writes nothing")
            << Bytes{0x12, 0x34} << 12u << false << 1u << std::vector<int>{};
    }
    void rawCounts()
    {
        QFETCH(Bytes, bytes);
        QFETCH(uint, bitDepth);
        QFETCH(bool, bigEndian);
        QFETCH(uint, channels);
        QFETCH(std::vector<int>, expected);
        // The 12-bit row expects no values, which would work out to a count of 0 and prove
        // nothing. A count of 1 makes sure that the depth itself is what stops the conversion.
        const uint32_t count = uint32_t(bitDepth == 12 ? 1 : expected.size() / channels);

        std::vector<int> ints(expected.size() + 1, 777);
        unpackWAVData<int>(bytes.data(), ints.data(), count, bitDepth, bigEndian, channels);
        QCOMPARE(ints.back(), 777);
        if (bitDepth == 12)
            QCOMPARE(ints.front(), 777);
        ints.pop_back();
        QCOMPARE(ints, expected);

        // The double form widens in place to the same values.
        std::vector<double> doubles(expected.size() + 1, 777.0);
        std::memcpy(doubles.data(), bytes.data(), bytes.size());
        // The 12-bit row is left out because copying its bytes into the buffer has already
        // overwritten the only element, the marker.
        if (bitDepth != 12) {
            unpackWAVData<double>(reinterpret_cast<const uint8_t *>(doubles.data()), doubles.data(), count,
                                  bitDepth, bigEndian, channels);
            QCOMPARE(doubles.back(), 777.0);
            for (size_t i = 0; i < expected.size(); ++i)
                QCOMPARE(doubles[i], double(expected[i]));
        }
        std::vector<float> floats(expected.size() + 1, kGuard);
        unpackWAVData<float>(bytes.data(), floats.data(), count, bitDepth, bigEndian, channels);
        QCOMPARE(floats.back(), kGuard);
        // Both sides are rounded to float, so the largest int compares equal even though a float
        // cannot hold it exactly.
        for (size_t i = 0; i < expected.size(); ++i)
            QCOMPARE(floats[i], float(expected[i]));
    }

    void fullScalePayloadSamples_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<std::vector<float>>("expected");
        // The format byte 0x03 means three bytes per sample, big-endian. The samples are 0x800000,
        // 0x400000, 1 and -1; dividing by 8388608 gives -1, 0.5 and one step either side of zero.
        QTest::newRow("24-bit big-endian, 4 samples")
            << 0x03 << Bytes{0x80, 0, 0, 0x40, 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF}
            << std::vector<float>{-1.0f, 0.5f, k2m23, -k2m23};
        QTest::newRow("24-bit little-endian") << 0x83 << Bytes{0, 0, 0x80} << std::vector<float>{-1.0f};
        QTest::newRow("16-bit big-endian")
            << 0x02 << Bytes{0x80, 0x00, 0x40, 0x00} << std::vector<float>{-1.0f, 0.5f};
        // The bytes 00 C0 form 0xC000, which is -16384, and -16384 / 32768 is -0.5.
        QTest::newRow("16-bit little-endian") << 0x82 << Bytes{0x00, 0xC0} << std::vector<float>{-0.5f};
        // 32-bit samples are signed integers, scaled to full scale like the narrower depths.
        QTest::newRow("32-bit big-endian")
            << 0x04 << Bytes{0x80, 0, 0, 0, 0x40, 0, 0, 0} << std::vector<float>{-1.0f, 0.5f};
        QTest::newRow("32-bit little-endian")
            << 0x84 << Bytes{0, 0, 0, 0xC0, 0, 0, 0, 0x20} << std::vector<float>{-0.5f, 0.25f};
        // Unlike the raw-count conversion above, which accepts 8-bit samples, the full-scale one
        // leaves the output alone for them.
        QTest::newRow("8-bit writes nothing") << 0x81 << Bytes{0x7F} << std::vector<float>{};
    }
    void fullScalePayloadSamples()
    {
        QFETCH(int, format);
        QFETCH(Bytes, bytes);
        QFETCH(std::vector<float>, expected);
        // Masking off the byte-order bit leaves the sample width, which turns the number of bytes
        // into the number of samples.
        const int bytesPerSample = format & 0x7F;
        const auto payload = payloadOf(uint8_t(format), uint16_t(bytes.size() / bytesPerSample), bytes);
        std::vector<float> out(expected.size() + 1, kGuard);
        unpackData(payload, out.data());
        QCOMPARE(out.back(), kGuard); // exactly numSamples values
        out.pop_back();
        QCOMPARE(out, expected);
    }

    void payloadCountsWindow_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("converted");
        QTest::addColumn<int>("firstValue");
        // A count of 0 stands for everything from the offset to the end of the payload. At offset
        // 100 nothing is left, so the same count converts nothing.
        QTest::newRow("all") << 0 << 0 << 100 << 0;
        // Only 5 of the 10 samples asked for exist after offset 95, and the count is cut to that.
        QTest::newRow("count past the end is cut") << 10 << 95 << 5 << 95;
        QTest::newRow("count within") << 3 << 10 << 3 << 10;
        QTest::newRow("negative offset reads from the start") << 2 << -4 << 2 << 0;
        QTest::newRow("offset at the end") << 0 << 100 << 0 << 0;
    }
    void payloadCountsWindow()
    {
        QFETCH(int, count);
        QFETCH(int, offset);
        QFETCH(int, converted);
        QFETCH(int, firstValue);
        Bytes bytes;
        // Every sample holds its own index, so the first converted value directly shows the offset
        // that was used.
        for (int i = 0; i < 100; ++i) { // 16-bit little-endian counts 0..99
            bytes.push_back(uint8_t(i));
            bytes.push_back(0);
        }
        const auto payload = payloadOf(0x82, 100, bytes);
        // The samples run from 0 to 99, so an element still at -7 was not written. The 101st
        // element keeps out[converted] within bounds when all 100 samples are converted.
        std::vector<int> out(101, -7);
        unpackWAVData<int>(payload, out.data(), count, offset);
        QCOMPARE(int(std::count_if(out.begin(), out.end(), [](int v) { return v != -7; })), converted);
        if (converted > 0) {
            QCOMPARE(out[0], firstValue);
            QCOMPARE(out[converted - 1], firstValue + converted - 1);
        }
        QCOMPARE(out[converted], -7);

        std::vector<double> doubles(101, -7.0);
        unpackWAVData<double>(payload, doubles.data(), count, offset);
        QCOMPARE(doubles[converted], -7.0);
        if (converted > 0)
            QCOMPARE(doubles[0], double(firstValue));
    }

    void blockStatistics()
    {
        const float v[] = {1, 2, 3, 4};
        // The two counts are multiplied, so 2 and 2 cover all four values: 10 / 4 = 2.5. With no
        // values the division is 0 / 0, which gives NaN.
        QCOMPARE(calcMean(v, 2, 2), 2.5f);
        QVERIFY(std::isnan(calcMean(v, 0, 1)));
        QCOMPARE(calcRms(v, 2, 3), std::sqrt(12.5f));
        // The mean is passed in, and the divisor is one less than the number of values: the
        // squared differences add up to 5, and 5 / 3 is the variance.
        QCOMPARE(calcStdDev(v, 2.5f, 4, 1), float(std::sqrt(5.0 / 3.0)));
        // A single value makes that divisor 0. A difference from the given mean then yields
        // infinity, no difference yields NaN, and an empty block gives 0.
        QVERIFY(std::isinf(calcStdDev(v, 2.5f, 1, 1)));
        QVERIFY(std::isnan(calcStdDev(v, 1.0f, 1, 1)));
        QCOMPARE(calcStdDev(v, 2.5f, 0, 1), 0.0f);

        // With no values the search returns its starting limits, so the minimum is larger than the
        // maximum. A caller can recognize an empty block by that.
        const auto none = findMinMax(v, 0, 1);
        QCOMPARE(none.first, FLT_MAX);
        QCOMPARE(none.second, -FLT_MAX);
        // NaN compares false with everything and so never replaces a limit. Because the search
        // starts from those limits and not from the first element, a leading NaN does no harm
        // either.
        const float withNan[] = {3, std::numeric_limits<float>::quiet_NaN(), -1};
        const auto mm = findMinMax(withNan, 3, 1);
        QCOMPARE(mm.first, -1.0f);
        QCOMPARE(mm.second, 3.0f);
        const float nanFirst[] = {std::numeric_limits<float>::quiet_NaN(), 5};
        QCOMPARE(findMinMax(nanFirst, 2, 1), std::make_pair(5.0f, 5.0f));
    }
};

QTEST_GUILESS_MAIN(TestSampleUnpack)
#include "tst_sampleunpack.moc"
