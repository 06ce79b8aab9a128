#include <QtTest>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "hyiface/protocol/HylSampleUnpack.h"

using Bytes = std::vector<uint8_t>;
Q_DECLARE_METATYPE(Bytes)

namespace {
constexpr float k2m23 = 1.0f / 8388608.0f;
constexpr float k2m15 = 1.0f / 32768.0f;
constexpr float kGuard = 12345.0f;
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
        QTest::newRow("24le negative full scale") << 0 << Bytes{0x00, 0x00, 0x80} << k2m23 << std::vector<float>{-1.0f};
        QTest::newRow("24le positive full scale")
            << 0 << Bytes{0xFF, 0xFF, 0x7F} << k2m23 << std::vector<float>{8388607 * k2m23};
        QTest::newRow("24le two values") << 0 << Bytes{0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF} << 1.0f
                                         << std::vector<float>{1.0f, -1.0f};
        QTest::newRow("24be negative full scale") << 1 << Bytes{0x80, 0x00, 0x00} << k2m23 << std::vector<float>{-1.0f};
        QTest::newRow("24be two values") << 1 << Bytes{0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFE} << 1.0f
                                         << std::vector<float>{256.0f, -2.0f};
        QTest::newRow("16le") << 2 << Bytes{0x00, 0x80, 0xFF, 0x7F} << k2m15
                              << std::vector<float>{-1.0f, 32767 * k2m15};
        QTest::newRow("16be negative full scale") << 3 << Bytes{0x80, 0x00, 0x00, 0x02} << k2m15
                                                  << std::vector<float>{-1.0f, 2 * k2m15};
    }
    void scaledConverters()
    {
        QFETCH(int, kind);
        QFETCH(Bytes, bytes);
        QFETCH(float, scale);
        QFETCH(std::vector<float>, expected);
        const int n = int(expected.size());
        auto run = [&](const uint8_t *src, float *dst) {
            switch (kind) {
            case 0: unpack_24le2f(src, dst, n, scale); break;
            case 1: unpack_24be2f(src, dst, n, scale); break;
            case 2: unpack_16le2f(reinterpret_cast<const int16_t *>(src), dst, n, scale); break;
            default: unpack_16be2f(reinterpret_cast<const int16_t *>(src), dst, n, scale); break;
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
        std::memcpy(inPlace.data(), bytes.data(), bytes.size());
        run(reinterpret_cast<const uint8_t *>(inPlace.data()), inPlace.data());
        QCOMPARE(inPlace.back(), kGuard);
        inPlace.pop_back();
        QCOMPARE(inPlace, expected);
    }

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
        QTest::newRow("8-bit is unsigned") << Bytes{0x80, 0x01} << 8u << false << 1u << std::vector<int>{128, 1};
        QTest::newRow("16 le") << Bytes{0xFE, 0xFF, 0x00, 0x01} << 16u << false << 1u << std::vector<int>{-2, 256};
        QTest::newRow("16 be") << Bytes{0xFF, 0xFE, 0x01, 0x00} << 16u << true << 1u << std::vector<int>{-2, 256};
        QTest::newRow("24 le, two channels") << Bytes{0x00, 0x00, 0x80, 0x01, 0x00, 0x00} << 24u << false << 2u
                                             << std::vector<int>{-8388608, 1};
        QTest::newRow("24 be") << Bytes{0x80, 0x00, 0x00} << 24u << true << 1u << std::vector<int>{-8388608};
        QTest::newRow("32 le") << Bytes{0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00} << 32u << false << 1u
                               << std::vector<int>{std::numeric_limits<int>::min(), 1};
        QTest::newRow("32 be") << Bytes{0x7F, 0xFF, 0xFF, 0xFF} << 32u << true << 1u
                               << std::vector<int>{std::numeric_limits<int>::max()};
        QTest::newRow("12-bit writes nothing") << Bytes{0x12, 0x34} << 12u << false << 1u << std::vector<int>{};
    }
    void rawCounts()
    {
        QFETCH(Bytes, bytes);
        QFETCH(uint, bitDepth);
        QFETCH(bool, bigEndian);
        QFETCH(uint, channels);
        QFETCH(std::vector<int>, expected);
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
        if (bitDepth != 12) {
            unpackWAVData<double>(reinterpret_cast<const uint8_t *>(doubles.data()), doubles.data(), count, bitDepth,
                                  bigEndian, channels);
            QCOMPARE(doubles.back(), 777.0);
            for (size_t i = 0; i < expected.size(); ++i)
                QCOMPARE(doubles[i], double(expected[i]));
        }
        std::vector<float> floats(expected.size() + 1, kGuard);
        unpackWAVData<float>(bytes.data(), floats.data(), count, bitDepth, bigEndian, channels);
        QCOMPARE(floats.back(), kGuard);
        for (size_t i = 0; i < expected.size(); ++i)
            QCOMPARE(floats[i], float(expected[i]));
    }

    void blockStatistics()
    {
        const float v[] = {1, 2, 3, 4};
        QCOMPARE(calcMean(v, 2, 2), 2.5f);
        QVERIFY(std::isnan(calcMean(v, 0, 1)));
        QCOMPARE(calcRms(v, 2, 3), std::sqrt(12.5f));
        QCOMPARE(calcStdDev(v, 2.5f, 4, 1), float(std::sqrt(5.0 / 3.0)));
        QVERIFY(std::isinf(calcStdDev(v, 2.5f, 1, 1)));
        QVERIFY(std::isnan(calcStdDev(v, 1.0f, 1, 1)));
        QCOMPARE(calcStdDev(v, 2.5f, 0, 1), 0.0f);

        const auto none = findMinMax(v, 0, 1);
        QCOMPARE(none.first, FLT_MAX);
        QCOMPARE(none.second, -FLT_MAX);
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
