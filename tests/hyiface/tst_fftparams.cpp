/*
 * Checks the rate and bandwidth tables of KvlDevice, the fields that SFFT_PARAMS derives from its
 * length and update rate, and the functions that turn a sample rate into a number of accumulated
 * FFTs. The tests share the global block FFT_Params_WAV, so each one here that changes it first
 * declares a RestoreWavBlock; defaults() and accumulationCounts() rely on the block holding its
 * default values. isConsistent() recomputes the derived fields from one copy of a block, and the
 * last test uses it on reader threads to detect a copy that mixes two updates.
 */
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "hyiface/device/FftParams.h"
#include "hyiface/device/KvlDevice.h"

// Puts FFT_Params_WAV back to its defaults when a test leaves.
struct RestoreWavBlock
{
    // The reset sits in a destructor because a failing QCOMPARE or QVERIFY returns from the test
    // function at once, which would skip a reset written at its end.
    ~RestoreWavBlock()
    {
        // These are the values that defaults() expects: 1024 points and 4 updates per second.
        FFT_Params_WAV.setPtsPerFftAndUpdates(1024, 4);
        FFT_Params_WAV.setBiquadFFT(false);
    }
};

static bool isConsistent(const SFFT_PARAMS &p)
{
    // The cast drops the fraction, so an odd length splits unevenly: 1023 points at an overlap of
    // one half give 511 here, and freshPts takes the other 512.
    const uint32_t half = uint32_t(p.overlap * p.ptsPerFft);
    // The accumulated points are length times update rate times overlap, for example 1024 * 4 *
    // 0.5 = 2048. The bin count is rounded up: with a ratio of 2.5, 1024 points give 409.6 and
    // therefore 410 bins.
    return p.ptsBtwFft == half && p.hopPts == half && p.freshPts == p.ptsPerFft - half
           && p.accumPts == uint32_t(double(p.ptsPerFft * p.updatesPerSec) * p.overlap)
           && p.numBins == uint32_t(std::ceil(p.ptsPerFft / p.rateToBandwidth));
}

class TestFftParams : public QObject
{
    Q_OBJECT
private slots:
    void rateTables()
    {
        QCOMPARE(KvlDevice::m_rates.size(), size_t(10));
        QCOMPARE(KvlDevice::m_ratesK.size(), size_t(11));
        QCOMPARE(KvlDevice::m_bandwidths.size(), KvlDevice::m_rates.size());
        QCOMPARE(KvlDevice::m_bandwidthsK.size(), KvlDevice::m_ratesK.size());
        auto has = [](const std::vector<SampRate> &t, uint32_t r) {
            return std::find(t.begin(), t.end(), SampRate(r)) != t.end();
        };
        QVERIFY(!has(KvlDevice::m_rates, 48000));
        QVERIFY(!has(KvlDevice::m_ratesK, 64000));
        // Entry 6 is the first one with the factor 0.5, so a bandwidth of 24000 places the rate
        // 48000 at this index.
        QCOMPARE(uint32_t(KvlDevice::m_bandwidthsK[6]), 24000u);
        // std::is_sorted accepts equal neighbours, so this checks ascending order but not that the
        // rates are distinct.
        QVERIFY(std::is_sorted(KvlDevice::m_rates.begin(), KvlDevice::m_rates.end()));
        QVERIFY(std::is_sorted(KvlDevice::m_ratesK.begin(), KvlDevice::m_ratesK.end()));
        // 0.4 of the rate throughout the hydrophone table; 0.5 from 48000 on in the other.
        for (size_t i = 0; i < KvlDevice::m_rates.size(); ++i)
            QCOMPARE(double(KvlDevice::m_bandwidths[i]), 0.4 * uint32_t(KvlDevice::m_rates[i]));
        for (size_t i = 0; i < KvlDevice::m_ratesK.size(); ++i)
            QCOMPARE(double(KvlDevice::m_bandwidthsK[i]),
                     (i < 6 ? 0.4 : 0.5) * uint32_t(KvlDevice::m_ratesK[i]));
    }

    void defaults()
    {
        const SFFT_PARAMS p;
        QCOMPARE(p.basePoints, 1024);
        QCOMPARE(p.ptsPerFft, 1024u);
        QCOMPARE(p.updatesPerSec, 4u);
        QCOMPARE(p.accumPts, 2048u);
        QCOMPARE(p.numBins, 410u);
        QVERIFY(!p.biquadFFT);
        QVERIFY(isConsistent(p));
        // The global block must start out with the same values as a freshly built SFFT_PARAMS.
        const SFFT_PARAMS w = FFT_Params_WAV.snapshot();
        QCOMPARE(w.ptsPerFft, 1024u);
        QCOMPARE(w.numBins, 410u);
    }

    void settingTheLengthKeepsTheBlockConsistent_data()
    {
        QTest::addColumn<uint>("points");
        QTest::addColumn<uint>("accumPts");
        QTest::addColumn<uint>("half");
        QTest::addColumn<uint>("bins");
        QTest::newRow("2048") << 2048u << 4096u << 1024u << 820u;
        QTest::newRow("512") << 512u << 1024u << 256u << 205u;
        QTest::newRow("1000") << 1000u << 2000u << 500u << 400u;
        // The odd length exercises the rounding: half of 1023 is cut to 511, 1023 * 4 * 0.5 gives
        // 2046, and 1023 / 2.5 = 409.2 goes up to 410 bins.
        QTest::newRow("1023") << 1023u << 2046u << 511u << 410u;
    }
    void settingTheLengthKeepsTheBlockConsistent()
    {
        QFETCH(uint, points);
        QFETCH(uint, accumPts);
        QFETCH(uint, half);
        QFETCH(uint, bins);
        RestoreWavBlock restore;
        FFT_Params_WAV.setPtsPerFft(points);
        // The checks work on one copy, so they all see the fields of the same update.
        const SFFT_PARAMS p = FFT_Params_WAV.snapshot();
        QCOMPARE(p.ptsPerFft, points);
        QCOMPARE(p.accumPts, accumPts);
        QCOMPARE(p.ptsBtwFft, half);
        QCOMPARE(p.hopPts, half);
        QCOMPARE(p.freshPts, points - half);
        QCOMPARE(p.numBins, bins);
        QVERIFY(isConsistent(p));
        // The device block never follows.
        const SFFT_PARAMS d = FFT_Params_FFT.snapshot();
        QCOMPARE(d.ptsPerFft, 1024u);
        QCOMPARE(d.numBins, 410u);
    }

    void settingTheUpdateRate()
    {
        RestoreWavBlock restore;
        FFT_Params_WAV.setUpdatesPerSec(8);
        // The length is still 1024, so the new rate gives 1024 * 8 * 0.5 = 4096.
        QCOMPARE(FFT_Params_WAV.snapshot().accumPts, 4096u);
        // Both inputs change in one call. The result 2048 * 2 * 0.5 = 2048 equals the default
        // count, so the update rate is checked as well to show that the call took effect.
        FFT_Params_WAV.setPtsPerFftAndUpdates(2048, 2);
        const SFFT_PARAMS p = FFT_Params_WAV.snapshot();
        QCOMPARE(p.updatesPerSec, 2u);
        QCOMPARE(p.accumPts, 2048u);
        QVERIFY(isConsistent(p));
    }

    void accumulationCounts()
    {
        // A point count of zero or below falls back to accumPts of the WAV block, which is 2048 by
        // default; a positive count is returned as given.
        QCOMPARE(calcAccumPtsFft(64000, 0), 2048u);
        QCOMPARE(calcAccumPtsFft(64000, -5), 2048u);
        QCOMPARE(calcAccumPtsFft(64000, 4096), 4096u);
        QCOMPARE(calcFftAccum(64000, 0), 31u); // round(31.25)
        QCOMPARE(calcFftAccum(1000, 0), 1u);   // round(0.49) is 0, never returned
        QCOMPARE(calcFftAccum(0, 0), 1u);
        QCOMPARE(calcFftAccum(5120, 2048), 3u);   // 2.5 rounds away from zero
        QCOMPARE(calcFftAccum(64000, 1024), 63u); // round(62.5)
        // This variant yields half of the plain count before rounding: 31.25 / 2 = 15.625.
        QCOMPARE(calcFftAccumOvL(64000, 0), 16u); // round(15.625)
        QCOMPARE(calcFftAccumOvL(0, 0), 1u);
        // The floating-point variant keeps the fraction that calcFftAccum rounds to 63. A rate of
        // zero or below gives 1.0, so the result can serve as a divisor.
        QCOMPARE(calcFftAccumD(64000, 1024), 62.5);
        QCOMPARE(calcFftAccumD(0, 1024), 1.0);
        QCOMPARE(calcFftAccumD(-64000, 1024), 1.0);
    }

    void accumulationCountsFollowTheWavBlock()
    {
        RestoreWavBlock restore;
        FFT_Params_WAV.setPtsPerFft(2048);
        QCOMPARE(calcAccumPtsFft(0, 0), 4096u);
        // The fallback count is now 4096, and 64000 / 4096 = 15.625.
        QCOMPARE(calcFftAccum(64000, 0), 16u); // round(15.625)
        // A block set to no updates has no frames per update; the count stays at least 1.
        FFT_Params_WAV.setUpdatesPerSec(0);
        QCOMPARE(calcFftAccum(64000, 0), 1u);
        QCOMPARE(calcFftAccumOvL(64000, 0), 1u);
    }

    // Readers on other threads always see the fields of one update together while another thread
    // keeps changing the length and the update rate.
    void readersSeeWholeUpdates()
    {
        RestoreWavBlock restore;
        std::atomic<bool> stop{false};
        std::atomic<int> torn{0};
        std::vector<std::thread> readers;
        for (int i = 0; i < 2; ++i) {
            readers.emplace_back([&] {
                while (!stop.load()) {
                    // Readers only count bad copies, because a failing QVERIFY inside the lambda
                    // would return from the lambda and not from the test.
                    if (!isConsistent(FFT_Params_WAV.snapshot()))
                        torn.fetch_add(1);
                }
            });
        }
        // Five lengths and seven rates have no common factor, so the loop runs through all 35
        // pairs, and neighbouring updates differ in both length and rate.
        const uint32_t lengths[] = {256, 512, 1024, 2048, 4096};
        for (int i = 0; i < 20000; ++i)
            FFT_Params_WAV.setPtsPerFftAndUpdates(lengths[i % 5], 1 + i % 7);
        // The flag must be set before the joins, since the readers loop until they see it.
        stop = true;
        for (auto &t : readers)
            t.join();
        QCOMPARE(torn.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestFftParams)
#include "tst_fftparams.moc"
