/*
 * Checks HylJobSettings, a map from tag keys to shared tag objects with typed getters and setters
 * on top. A getter returns a default when its key is missing or holds an unsuitable tag, so
 * several tests separate the effective value from what is stored. Setters put a new tag into the
 * map instead of changing the old one, because copies of a job share their tags. The later tests
 * cover equality, the alignment of one job with a reference, merging and replacing maps, and the
 * update arithmetic.
 */
#include <QtTest>

#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylJobSettings.h"

namespace {

// Builds one map entry from a tag type and a value. The key comes from the tag type itself, so
// tests that need a tag under a foreign key write the pair out by hand.
template<class Tag, typename V>
std::pair<const JobTagKey, std::shared_ptr<HylJobSettingsTag>> entry(V value)
{
    return {Tag::key, std::make_shared<Tag>(value)};
}

} // namespace

class TestJobSettings : public QObject
{
    Q_OBJECT
private slots:
    void emptyJobReadsTheDefaults()
    {
        const HylJobSettings job;
        QCOMPARE(job.auxFunc(), AuxPinFunc(0));
        QCOMPARE(job.auxMsg(), AuxPinMsg(1));
        QCOMPARE(job.wavLogStartTime(), -1);
        QCOMPARE(job.fftRate(), SampRate(32000));
        // The "real" getter reports the stored rate, with 0 for none, while fftRate() above
        // substitutes 32000.
        QCOMPARE(job.realFftRate(), 0u);
        QCOMPARE(job.fftRef(), -180);
        QCOMPARE(job.fftPoints(), 1024u);
        QCOMPARE(job.fftPointsBtw(), 512u);
        QCOMPARE(job.fftProcType(), HylFftProc(0));
        QCOMPARE(job.fftAccum(), 4u);
        QCOMPARE(job.fftWeight(), 1u);
        QCOMPARE(job.fftLogMode(), HylLogMode(0));
        QCOMPARE(job.fftLogLen(), 1u);
        QCOMPARE(job.dutyCyclePeriod(), 0u);
        QCOMPARE(job.dutyCycleActive(), 0u);
        QCOMPARE(job.dutyCycleIgn(), 0u);
        QCOMPARE(job.wavRate(), SampRate(32000));
        QCOMPARE(job.realWavRate(), 0u);
        QCOMPARE(job.wavBitDepth(), HylWavBitDepth(24));
        QCOMPARE(job.wavByteOrder(), HylByteOrder(1));
        QCOMPARE(job.wavDataFormat(), HylWavDataFormat(131));
        QCOMPARE(job.wavGain(), 0u);
        QCOMPARE(job.wavLogMode(), HylLogMode(0));
        QCOMPARE(job.wavLogLen(), 1u);
        // Defaults are not written out: the text lists stored tags, and there are none.
        QCOMPARE(job.toString(), std::string());
    }

    void fftPointDefaultsFollowTheWavBlock()
    {
        // The point defaults are read from the WAV block at the time of the call. Both are taken
        // into locals and the block is reset before the first comparison, so that a failure cannot
        // leave 2048 points behind for other tests.
        FFT_Params_WAV.setPtsPerFft(2048);
        const HylJobSettings job;
        const uint32_t points = job.fftPoints();
        const uint32_t between = job.fftPointsBtw();
        FFT_Params_WAV.setPtsPerFft(1024);
        QCOMPARE(points, 2048u);
        QCOMPARE(between, 1024u);
    }

    void storedZeroRateAndMistypedTags()
    {
        HylJobSettings job({entry<HylSpecSampRateTag>(0u), entry<HylWavSampleRateTag>(0u)});
        // A stored rate of 0 counts as not set, so the effective rate is the default even though
        // the tag exists.
        QCOMPARE(job.fftRate(), SampRate(32000));
        QCOMPARE(job.realFftRate(), 0u);
        QCOMPARE(job.wavRate(), SampRate(32000));
        QCOMPARE(job.realWavRate(), 0u);

        // A gain tag under the accumulation key, and an entry without a tag.
        HylJobSettings odd({{FFT_ACCUM, std::make_shared<HylWavGainTag>(9)}, {FFT_WEIGHT, nullptr}});
        // The getter checks the type of the tag and not just the key, so the 9 of the gain tag is
        // not taken for an accumulation count.
        QCOMPARE(odd.fftAccum(), 4u);
        QCOMPARE(odd.fftWeight(), 1u);
        // The line is named after the tag's own key and not after the key it is filed under; the
        // entry without a tag is skipped.
        QCOMPARE(odd.toString(), std::string("$WAVE_GAIN=9\n"));
    }

    void settersStoreNewTagsAndLeaveSharedOnesAlone()
    {
        HylJobSettings job;
        job.setFftAccum(8);
        const auto shared = job.map().at(FFT_ACCUM);
        HylJobSettings copy(job);
        // The setter must replace the pointer in the copy's map; writing through the shared tag
        // would change the original job to 16 as well.
        copy.setFftAccum(16);
        QCOMPARE(job.fftAccum(), 8u);
        QCOMPARE(copy.fftAccum(), 16u);
        QCOMPARE(job.map().at(FFT_ACCUM), shared);
        QCOMPARE(std::static_pointer_cast<HylFftAccumTag>(shared)->value(), 8u);

        job.setWavLogStartTime(-7);
        job.setFftRate(SampRate(64000));
        job.setAuxMsg(AuxPinMsg(3));
        QCOMPARE(job.wavLogStartTime(), -7);
        QCOMPARE(job.fftRate(), SampRate(64000));
        QCOMPARE(job.auxMsg(), AuxPinMsg(3));
        // The lines do not follow the order of the setter calls: the accumulation count was set
        // first but comes third.
        QCOMPARE(job.toString(),
                 std::string("$LOG_START_TIME=-7\n$FFT_SAMPLE_RATE=64000\n$FFT_ACCUM=8\n$AUX_MSG=3\n"));
    }

    void wavDataFormat()
    {
        HylJobSettings job;
        job.setWavGain(5);
        // One number carries depth and byte order: 131 is 128 + 3, where 3 bytes make 24 bits and
        // the 128 stands for byte order 1. Choosing this 24-bit format also resets the gain of 5
        // to 0.
        job.setWavDataFormat(131);
        QCOMPARE(job.wavBitDepth(), HylWavBitDepth(24));
        QCOMPARE(job.wavByteOrder(), HylByteOrder(1));
        QCOMPARE(job.wavGain(), 0u);

        job.setWavGain(5);
        job.setWavDataFormat(130);
        QCOMPARE(job.wavBitDepth(), HylWavBitDepth(16));
        // A 16-bit format, 130 = 128 + 2, leaves the gain as it was.
        QCOMPARE(job.wavGain(), 5u);
        QCOMPARE(job.wavDataFormat(), HylWavDataFormat(130));

        HylJobSettings noGain;
        noGain.setWavDataFormat(3);
        // Resetting the gain must not create a gain tag in a job that had none, since the number
        // of entries counts in comparisons.
        QVERIFY(!noGain.map().count(WAVE_GAIN));
        QCOMPARE(noGain.wavDataFormat(), HylWavDataFormat(3));
        QCOMPARE(noGain.wavByteOrder(), HylByteOrder(0));

        QCOMPARE(HylJobSettings::bitDepth(132), HylWavBitDepth(32));
        QCOMPARE(HylJobSettings::byteOrder(132), HylByteOrder(1));
        QCOMPARE(HylJobSettings::byteOrder(4), HylByteOrder(0));
    }

    void equalityCountsEntriesAndComparesEffectiveValues()
    {
        const HylJobSettings defaults1({entry<HylFftAccumTag>(4u), entry<HylFftWeightTag>(1u)});
        const HylJobSettings defaults2({entry<HylSpecLogLenTag>(1u), entry<HylWavLogLenTag>(1u)});
        // The jobs hold different keys, but each has two entries and each stored value equals its
        // default, so the effective settings agree.
        QVERIFY(defaults1 == defaults2);
        QVERIFY(defaults1.compareSetupMap(defaults2.map()));

        const HylJobSettings fewer({entry<HylFftAccumTag>(4u)});
        QVERIFY(!(defaults1 == fewer));

        const HylJobSettings mask1({entry<GtnSubnetTag>(1u)});
        const HylJobSettings mask2({entry<GtnSubnetTag>(2u)});
        // The two subnet values differ and the jobs are still equal: equality looks at the number
        // of entries and at effective settings, and this tag is not among those compared.
        QVERIFY(mask1 == mask2);

        const HylJobSettings accum8({entry<HylFftAccumTag>(8u), entry<HylFftWeightTag>(1u)});
        QVERIFY(!(defaults1 == accum8));
    }

    void checkSetupMapAlignsWithTheReference()
    {
        HylJobSettings job({entry<HylWavLogModeTag>(1u)});
        const HylJobSettings reference({entry<HylWavLogModeTag>(0u)});
        // With false as the second argument the log mode is not compared, so the difference
        // between 1 and 0 goes unreported and the job stays as it is.
        QVERIFY(job.checkSetupMap(reference, false));
        QCOMPARE(job.map().size(), size_t(1));

        // The result tells whether the job already matched. A mismatch returns false and aligns
        // the job in the same call, so the repeated call below returns true.
        QVERIFY(!job.checkSetupMap(reference, true));
        QCOMPARE(job.map().size(), size_t(19)); // twenty settings, the format among them, on 19 keys
        QCOMPARE(job.wavLogMode(), HylLogMode(0));
        QCOMPARE(job.realFftRate(), 32000u); // the reference's effective rate, now explicit
        QVERIFY(!job.map().count(AUX_PIN));
        QVERIFY(job.checkSetupMap(reference, true));

        HylJobSettings gained;
        gained.setWavDataFormat(130);
        gained.setWavGain(3);
        HylJobSettings sixteenBit;
        sixteenBit.setWavDataFormat(130);
        QVERIFY(!gained.checkSetupMap(sixteenBit, false));
        // The gain is aligned by storing an explicit 0; the tag is not removed, although the
        // reference has none.
        QCOMPARE(gained.map().at(WAVE_GAIN) != nullptr, true);
        QCOMPARE(gained.wavGain(), 0u);

        // The reference's gain survives the format step that would clear it.
        HylJobSettings target;
        HylJobSettings gainedRef;
        gainedRef.setWavGain(6);
        QVERIFY(!target.checkSetupMap(gainedRef, false));
        QCOMPARE(target.wavGain(), 6u);
        QCOMPARE(target.wavDataFormat(), HylWavDataFormat(131));
    }

    void mapOperationsShareTags()
    {
        HylJobSettings job({entry<HylSpecSampRateTag>(8000u), entry<HylFftAccumTag>(2u)});
        const auto merged = std::make_shared<HylFftAccumTag>(9);
        // Merging replaces the entry under an existing key with the very same tag object and
        // leaves the other keys alone.
        job.mergeMap({{FFT_ACCUM, merged}});
        QCOMPARE(job.map().size(), size_t(2));
        QCOMPARE(job.map().at(FFT_ACCUM), std::shared_ptr<HylJobSettingsTag>(merged));
        QCOMPARE(job.realFftRate(), 8000u);

        // A null pointer is ignored, because there is no tag to take a key from.
        job.setTag(nullptr);
        QCOMPARE(job.map().size(), size_t(2));
        HylJobTagMap elsewhere{{FFT_ACCUM, std::make_shared<HylWavSampleRateTag>(48000)}};
        // setTag files a tag under the tag's own key. The rate tag therefore sets the WAV rate,
        // and the accumulation count stays 9 although the tag came from that key in the other map.
        job.setTag(elsewhere.at(FFT_ACCUM));
        QCOMPARE(job.realWavRate(), 48000u);
        QCOMPARE(job.fftAccum(), 9u);

        // The argument is the job's own map, so clearing the target before copying would lose all
        // three entries.
        job.setMap(job.map());
        QCOMPARE(job.map().size(), size_t(3));
        // Unlike setTag, setMap keeps the keys as given, even where the tag belongs to another
        // one.
        job.setMap(elsewhere);
        QCOMPARE(job.map().size(), size_t(1));
        QCOMPARE(job.map().at(FFT_ACCUM), elsewhere.at(FFT_ACCUM));
    }

    void updateFigures()
    {
        QCOMPARE(HylJobSettings::calcAccumsPerUpdate(32000, 1.0f, 512), 63u);
        // 0.5 * 32000 / 512 is 31.25 and the result is 32, so fractions are rounded up and not to
        // the nearest number.
        QCOMPARE(HylJobSettings::calcAccumsPerUpdate(32000, 0.5f, 512), 32u);
        QCOMPARE(HylJobSettings::calcAccumsPerUpdate(64000, 1.0f, 512), 125u);
        // Zero points give 0 accumulations, which avoids a division by zero.
        QCOMPARE(HylJobSettings::calcAccumsPerUpdate(32000, 1.0f, 0), 0u);
        // Accumulations times points over rate: 63 * 512 / 32000 = 1.008. A rate of 0 gives 0
        // instead of infinity.
        QCOMPARE(HylJobSettings::calcFftUpdateRate(63, 32000, 512), 1.008f);
        QCOMPARE(HylJobSettings::calcFftUpdateRate(4, 32000, 512), 0.064f);
        QCOMPARE(HylJobSettings::calcFftUpdateRate(4, 0, 512), 0.0f);
    }
};

QTEST_GUILESS_MAIN(TestJobSettings)
#include "tst_jobsettings.moc"
