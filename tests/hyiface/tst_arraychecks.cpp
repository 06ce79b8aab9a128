/*
 * Checks how one device record is compared with a primary record and brought into line with it.
 * checkArray() looks at the job settings and then the triggers, checkArrayRates() at the WAV rate
 * and then the FFT rate. Both return false from a call that found a difference, even if that call
 * also corrected it, so agreement shows only on a later call. The record the method is called on
 * is the one that changes. compareDevLists() is separate: it asks whether a list covers an array's
 * members.
 */
#include <QtTest>

#include <memory>
#include <vector>

#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylJobSettings.h"
#include "hyiface/protocol/HylTrigger.h"

namespace {

// An accums of 0 leaves the accumulation count as constructed, for tests where the update time
// does not matter.
HylJobSettings jobAt(uint32_t wavRate, uint32_t fftRate = 32000, uint32_t accums = 0)
{
    HylJobSettings job;
    job.setWavRate(SampRate(wavRate));
    job.setFftRate(SampRate(fftRate));
    if (accums)
        job.setFftAccum(accums);
    return job;
}

// The upper limit is twice the lower one, so changing minFreq moves both edges: 1000 gives a band
// of 1000 to 2000.
std::shared_ptr<HylTrigger> eventTrigger(uint8_t number, uint32_t minFreq, uint16_t type = 5)
{
    auto t = std::make_shared<HylTrigger_5_6>(TEST_TYPE(type));
    t->setTrigNum(number);
    t->setMinFreq(minFreq);
    t->setMaxFreq(minFreq * 2);
    return t;
}

} // namespace

class TestArrayChecks : public QObject
{
    Q_OBJECT
private slots:
    void agreeingRecordsStayAsTheyAre()
    {
        HylDevice primary(HylDeviceType(5));
        HylDevice secondary(HylDeviceType(5));
        primary.setJobSettings(jobAt(64000));
        secondary.setJobSettings(jobAt(64000));
        primary.setTriggers({eventTrigger(0, 1000)});
        secondary.setTriggers({eventTrigger(0, 1000)});
        // This copies the map but not the tags behind its shared pointers, so the later comparison
        // holds only if the record still has the very same tag objects.
        const auto before = secondary.jobSettings().map();
        QVERIFY(secondary.checkArray(primary, true, true));
        QVERIFY(secondary.checkArrayRates(primary, true, true));
        QVERIFY(secondary.jobSettings().map() == before);
    }

    void missingTriggerIsCopiedOnlyWhenAsked()
    {
        HylDevice primary(HylDeviceType(5));
        primary.setTriggers({eventTrigger(0, 1000)});
        HylDevice keep(HylDeviceType(5));
        QVERIFY(!keep.checkArray(primary, false, false));
        QVERIFY(keep.triggers().empty());
        HylDevice copy(HylDeviceType(5));
        // The trigger is copied, yet the call reports the mismatch it found; the repeated call
        // below is the one that agrees.
        QVERIFY(!copy.checkArray(primary, false, true));
        QCOMPARE(copy.triggers().size(), size_t(1));
        QVERIFY(copy.triggers()[0] == primary.triggers()[0]); // the same shared trigger object
        QVERIFY(copy.checkArray(primary, false, true));
    }

    void triggerDifferences_data()
    {
        QTest::addColumn<int>("mineType");
        QTest::addColumn<int>("mineFreq");
        QTest::addColumn<int>("theirType");
        QTest::addColumn<int>("theirFreq");
        QTest::addColumn<bool>("agree");
        QTest::newRow("same event trigger") << 5 << 1000 << 5 << 1000 << true;
        QTest::newRow("other band") << 5 << 1000 << 5 << 2000 << false;
        QTest::newRow("other test type") << 5 << 1000 << 6 << 1000 << false;
        QTest::newRow("kinds 5 and 6 compared as events") << 6 << 300 << 6 << 300 << true;
    }
    void triggerDifferences()
    {
        QFETCH(int, mineType);
        QFETCH(int, mineFreq);
        QFETCH(int, theirType);
        QFETCH(int, theirFreq);
        QFETCH(bool, agree);
        HylDevice primary(HylDeviceType(5));
        HylDevice secondary(HylDeviceType(5));
        // "Their" values go to the primary and "mine" to the record being checked. Both use
        // trigger number 1, so the two are matched as the same trigger.
        primary.setTriggers({eventTrigger(1, uint32_t(theirFreq), uint16_t(theirType))});
        secondary.setTriggers({eventTrigger(1, uint32_t(mineFreq), uint16_t(mineType))});
        QCOMPARE(secondary.checkArray(primary, false, false), agree);

        // Kinds 0/1 and 4 use their own equality.
        auto a4 = std::make_shared<HylTrigger_4>();
        auto b4 = std::make_shared<HylTrigger_4>();
        b4->setByteValue(1, 9);
        primary.setTriggers({a4});
        secondary.setTriggers({b4});
        QVERIFY(!secondary.checkArray(primary, false, false));
        // The device holds the shared trigger itself, so changing b4 here changes what the next
        // check sees without another setTriggers().
        b4->setByteValue(1, 0);
        QVERIFY(secondary.checkArray(primary, false, false));
    }

    void jobDifferenceIsCopiedBeforeTriggersAreLookedAt()
    {
        HylDevice primary(HylDeviceType(5));
        HylJobSettings job = jobAt(64000);
        // The points differ while the rates match, and the secondary also lacks a trigger. One
        // call therefore has two differences to find and must stop after dealing with the first.
        job.setFftPoints(2048);
        primary.setJobSettings(job);
        primary.setTriggers({eventTrigger(0, 1000)});
        HylDevice secondary(HylDeviceType(5));
        secondary.setJobSettings(jobAt(64000));
        QVERIFY(!secondary.checkArray(primary, true, true));
        QCOMPARE(secondary.jobSettings().fftPoints(), 2048u);
        QVERIFY(secondary.triggers().empty()); // not reached in this call
        QCOMPARE(primary.jobSettings().fftPoints(), 2048u);
    }

    void wavRateMatching_data()
    {
        QTest::addColumn<int>("myType");
        QTest::addColumn<int>("myRate");
        QTest::addColumn<int>("refType");
        QTest::addColumn<int>("refRate");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<int>("rateAfter");
        // The two families run at different but paired rates, so 64000 against 48000 counts as
        // agreement and nothing is rewritten.
        QTest::newRow("hydrophone 64000 vs Pellow 48000") << 5 << 64000 << 15 << 48000 << true << 64000;
        QTest::newRow("Pellow 48000 vs hydrophone 64000") << 15 << 48000 << 5 << 64000 << true << 48000;
        // A correction picks the partner of the reference rate, not the rate itself: 64000 becomes
        // 48000 here, and in the next row 120000 becomes 128000.
        QTest::newRow("Pellow 32000 vs hydrophone 64000") << 15 << 32000 << 5 << 64000 << false << 48000;
        QTest::newRow("hydrophone 32000 vs Pellow 120000") << 5 << 32000 << 15 << 120000 << false << 128000;
        QTest::newRow("hydrophone 64000 vs Qvr 32000") << 5 << 64000 << 16 << 32000 << false << 32000;
        QTest::newRow("Qvr 96000 vs hydrophone 128000") << 16 << 96000 << 7 << 128000 << true << 96000;
        // Between two kinds of this family even 8000 against 64000 is accepted and left alone.
        QTest::newRow("two hydrophone kinds") << 2 << 8000 << 5 << 64000 << true << 8000;
    }
    void wavRateMatching()
    {
        QFETCH(int, myType);
        QFETCH(int, myRate);
        QFETCH(int, refType);
        QFETCH(int, refRate);
        QFETCH(bool, agree);
        QFETCH(int, rateAfter);
        // The factory builds the class that belongs to the type number, so the rate rules of that
        // class are the ones under test.
        const auto primary = HylDevice::createDevice(HylDeviceType(refType));
        const auto secondary = HylDevice::createDevice(HylDeviceType(myType));
        primary->setJobSettings(jobAt(uint32_t(refRate)));
        secondary->setJobSettings(jobAt(uint32_t(myRate)));
        // Both flags are false, yet a mismatched rate is still corrected, as rateAfter shows.
        QCOMPARE(secondary->checkArrayRates(*primary, false, false), agree);
        QCOMPARE(int(secondary->jobSettings().wavRate()), rateAfter);
        QCOMPARE(int(primary->jobSettings().wavRate()), refRate);
    }

    void fftRateFollowsInALaterCallKeepingTheUpdateTime()
    {
        // Time between updates is accumulations * 512 / FFT rate: 125 * 512 / 64000 = 1.0 s. When
        // the rate doubles to 128000 the count must double to 250 to keep that second.
        HylDevice secondary(HylDeviceType(5));
        secondary.setJobSettings(jobAt(32000, 64000, 125));
        PellowDevice primary(HylDeviceType(15));
        primary.setJobSettings(jobAt(120000, 96000));

        // One call corrects one rate. The WAV rate comes first, the FFT rate follows in the second
        // call, and the third finds nothing left to change.
        QVERIFY(!secondary.checkArrayRates(primary, false, false));
        QCOMPARE(int(secondary.jobSettings().wavRate()), 128000);
        QCOMPARE(int(secondary.jobSettings().fftRate()), 64000); // not looked at yet

        QVERIFY(!secondary.checkArrayRates(primary, false, false));
        QCOMPARE(int(secondary.jobSettings().fftRate()), 128000);
        QCOMPARE(secondary.jobSettings().fftAccum(),
                 250u); // 1.0 s between updates with 512 points between FFTs
        QVERIFY(secondary.checkArrayRates(primary, false, false));
    }

    void memberListCoverage()
    {
        QvrDevice array(HylDeviceType(16));
        for (uint16_t serial : {11, 12}) {
            auto member = std::make_shared<PellowDevice>(HylDeviceType(15));
            member->setSerial(serial);
            array.devList()->push_back(member);
        }
        auto record = [](uint16_t serial, int type) {
            auto d = std::make_shared<HylDevice>(HylDeviceType(type));
            d->setSerial(serial);
            return std::shared_ptr<HylDevice>(d);
        };
        // Order, device type and extra entries must not matter: 12 has another type here and 40 is
        // not a member, but both members, 11 and 12, are present.
        const std::vector<std::shared_ptr<HylDevice>> covering{record(12, 5), record(11, 15), record(40, 15)};
        const std::vector<std::shared_ptr<HylDevice>> missing{record(11, 15), record(13, 15)};
        QVERIFY(array.compareDevLists(&covering));
        QVERIFY(!array.compareDevLists(&missing));
        // Without a list, an array that has members is not covered; an array without members, as
        // below, is covered by any list.
        QVERIFY(!array.compareDevLists(nullptr));
        QVERIFY(QvrDevice(HylDeviceType(16)).compareDevLists(&missing));
    }
};

QTEST_GUILESS_MAIN(TestArrayChecks)
#include "tst_arraychecks.moc"
