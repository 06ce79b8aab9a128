/*
 * Checks the analysis settings: filter type texts, defaults, equality, the octave band list and
 * copies of the impulse settings. A filter record sits inside SSELSettings and is changed through
 * the reference that IRFilterPar() returns, so a test can alter one nested field and see whether
 * the outer object's text or equality follows. The tests build their own objects and share no
 * state.
 */
#include <QtTest>

#include <cmath>

#include "hyiface/device/SSELSettings.h"

class TestAnalysisSettings : public QObject
{
    Q_OBJECT
private slots:
    void filterTypeTexts()
    {
        SSELSettings s;
        QCOMPARE(s.IRFilterPar().irType, 1);
        QCOMPARE(s.strFilterType(), std::string("IIRButterWorth"));
        s.setDefault();
        QCOMPARE(s.IRFilterPar().irType, 0);
        QCOMPARE(s.strFilterType(), std::string("None"));
        const std::pair<int, const char *> rows[]
            = {{2, "FIRWindow"}, {3, "Resampl"}, {7, "None"}, {-1, "None"}};
        for (const auto &[type, text] : rows) {
            s.IRFilterPar().irType = type;
            QCOMPARE(s.strFilterType(), std::string(text));
        }
    }

    void setDefaultRestoresEveryField()
    {
        SSELSettings s;
        s.m_timeInterval = 5;
        s.m_cumSEStart = false;
        s.IRFilterPar().order = 8;
        s.IRFilterPar().seCutOffFreq = 100;
        s.setDefault();
        // A new object has filter type 1 while setDefault() leaves type 0, so the expected object
        // needs this one adjustment before the two can compare equal.
        SSELSettings expected;
        expected.IRFilterPar().irType = 0;
        QVERIFY(s == expected);

        SIRFilterPar f;
        f.irType = 2;
        f.normCutOffFreq = 0.3f;
        f.isCDBlocker = false;
        f.setDefault();
        QVERIFY(f == SIRFilterPar());
        QCOMPARE(f.cutOffFreq(), 20);
    }

    void filterEqualityToleratesOnlyFloatNoise()
    {
        SIRFilterPar a, b;
        // The offset of 1e-10 is far below the spacing of floats near 0.1, so it vanishes in the
        // conversion. The next value, 0.1001, is a real difference and must be seen.
        b.normCutOffFreq = float(0.1 + 1e-10); // the same float as 0.1
        QVERIFY(a == b);
        b.normCutOffFreq = 0.1001f;
        QVERIFY(a != b);
        b = a;
        b.coefScaleFactor = 2.0001f;
        QVERIFY(a != b);
        b = a;
        b.decRateCros = false;
        QVERIFY(a != b);
        b = a;
        b.seCutOffFreq = 21;
        QVERIFY(a != b);
    }

    void selEqualityIncludesTheFilter()
    {
        SSELSettings a, b;
        QVERIFY(a == b);
        b.IRFilterPar().stopBandAtten = 60.0f;
        QVERIFY(a != b);
        b = a;
        b.m_timeWindowUnits = 2;
        QVERIFY(a != b);
        b = a;
        b.m_isInfinitKeepInterv = false;
        QVERIFY(!(a == b));
    }

    void octaveBands()
    {
        // Bands at or below 20 Hz drop out: 1000 * 2^(-17/3) is about 19.7, while 2^(-16/3) gives
        // 24.8. That leaves 16 bands below the centre, the centre and 23 above it, 40 in all.
        const std::vector<float> bands = calculateOctaveBands(1000.0, 23, 23);
        QCOMPARE(bands.size(), size_t(40));
        QCOMPARE(bands.front(), float(1000.0 * std::pow(2.0, -16.0 / 3.0)));
        QVERIFY(qAbs(bands.front() - 24.8031f) < 1e-3f);
        QCOMPARE(bands.back(), float(1000.0 * std::pow(2.0, 23.0 / 3.0)));
        QVERIFY(std::find(bands.begin(), bands.end(), 1000.0f) != bands.end());
        QVERIFY(std::find(bands.begin(), bands.end(), 128000.0f) != bands.end());
        QVERIFY(std::is_sorted(bands.begin(), bands.end()));

        // Three third-octave steps below 100 give 50, 63 and 79.37, and the centre itself comes
        // last.
        const std::vector<float> small = calculateOctaveBands(100.0, 3, 0);
        QCOMPARE(small.size(), size_t(4));
        QCOMPARE(small[0], 50.0f);
        QVERIFY(qAbs(small[1] - 63.0f) < 0.01f);
        QVERIFY(qAbs(small[2] - 79.37f) < 0.01f);
        QCOMPARE(small[3], 100.0f);

        QVERIFY(calculateOctaveBands(10.0, 5, 0).empty());
        // Exactly 20 Hz is not above 20 Hz.
        QCOMPARE(calculateOctaveBands(20.0, 0, 0).size(), size_t(0));
    }

    void impulseSettings()
    {
        SImpDetectSettings s;
        QCOMPARE(s.impDetectThresh(), 20);
        QCOMPARE(s.maxImpTime(), 200);
        QVERIFY(!s.impUseAmbientLvl());
        QVERIFY(s.bands() == calculateOctaveBands(1000.0, 23, 23));

        SImpDetectSettings copy(s);
        // The band list must be copied by value in both the copy constructor and the assignment.
        // Growing the copy leaves the source at 40, and clearing it after the assignment leaves
        // the target at 41.
        copy.bands().push_back(1.0f);
        copy.setImpSELThresh(150);
        QCOMPARE(s.bands().size(), size_t(40));
        QCOMPARE(s.impSELThresh(), 160);
        s = copy;
        QCOMPARE(s.bands().size(), size_t(41));
        copy.bands().clear();
        QCOMPARE(s.bands().size(), size_t(41));
    }
};

QTEST_GUILESS_MAIN(TestAnalysisSettings)
#include "tst_analysissettings.moc"
