/*
 * Tests the trigger records that travel between host and device, and the logic that decides from a
 * spectrum whether a trigger fires. Records are checked in both directions: objects are serialized
 * and compared with literal bytes or with the encoder's output, and encoded answers are decoded
 * into the class that fits their kind. The firing logic is driven with a synthetic spectrum and
 * hand-picked times, so its regimes, level rules and period counts can be followed step by step. A
 * trigger carries its regime from one evaluation to the next, so the order of the calls within a
 * slot matters.
 */
#include <QtTest>

#include <list>
#include <memory>

#include "hyiface/protocol/HylEnquireTrigger.h"
#include "hyiface/protocol/HylTrigger.h"
#include "support/ControlEncoder.h"
#include "support/LogCapture.h"
#include "support/SerializedBytes.h"

namespace {

// Sets the band and threshold and leaves the other fields at their defaults, among them a duration
// of 0, so a trigger made here fires on the first evaluation that meets its level.
HylTrigger_5_6 band(TEST_TYPE kind, uint32_t lo, uint32_t hi, int16_t threshold)
{
    HylTrigger_5_6 t(kind);
    t.setMinFreq(lo);
    t.setMaxFreq(hi);
    t.setThreshold(threshold);
    return t;
}

// A spectrum of 100 bins, 100 Hz apart, spanning 10 kHz; every level starts at -60 dB.
struct Spectrum
{
    Spectrum()
        : freqs(new double[100])
        , levels(new double[100])
    {
        for (int i = 0; i < 100; ++i) {
            freqs[i] = i * 100.0;
            levels[i] = -60.0;
        }
    }
    // Evaluates one moment. The defaults switch period counting off, put the floor well below the
    // -60 dB background so that it excludes nothing, and give the 100 bins a span of 10000 Hz.
    void eval(HylTrigger_5_6 &t, int64_t time, int period = 0, double floor = -100.0, int fmax = 10000)
    {
        t.calcTrigData(time, freqs, levels, 100, period, floor, fmax);
    }
    std::shared_ptr<double[]> freqs;
    std::shared_ptr<double[]> levels;
};

} // namespace

class TestTriggers : public QObject
{
    Q_OBJECT
private slots:
    void setupAndRemoveRequests()
    {
        HylTrigger_5_6 t = band(TEST_TYPE(5), 1000, 2000, -10);
        t.setTrigNum(2);
        QCOMPARE(t.commandCode(), uint8_t('S'));
        // Low byte first: 1000 is e8030000, 2000 is d0070000 and the threshold -10 is f6ff. The 20
        // near the end is the default effect, 32. Together the fields take 24 bytes.
        QCOMPARE(serialized(t), QByteArray::fromHex("0500020000000000e8030000d00700000000f6ff20000000"));
        QCOMPARE(serialized(t).size(), 24);
        // The command code selects the layout: under 'T' the same object shrinks to four bytes,
        // without band or threshold. It has to go back to 'S' before the full record is compared
        // below.
        t.setCommandCode('T');
        QCOMPARE(serialized(t), QByteArray::fromHex("05000202"));

        // The device writes the same layout in its answers.
        ControlEncoder::LevelTrigger w;
        w.trigNum = 2;
        // The encoder's record starts out enabled, as setupAnswers shows, while a new trigger
        // serializes a 0 here, so the two match only after this line.
        w.enabled = 0;
        w.minFreq = 1000;
        w.maxFreq = 2000;
        w.threshold = -10;
        t.setCommandCode('S');
        QCOMPARE(serialized(t), ControlEncoder::levelTriggerRecord(w));

        // A plain HylTrigger writes just its two-byte kind, and the two classes after it write
        // nothing at all.
        QCOMPARE(serialized(HylTrigger(TEST_TYPE(3))), QByteArray::fromHex("0300"));
        QCOMPARE(serialized(HylTrigger_0_1()), QByteArray());
        QCOMPARE(serialized(HylTrigger_4()), QByteArray());
    }

    void setupAnswers()
    {
        ControlEncoder::LevelTrigger w;
        w.kind = 6;
        w.trigNum = 1;
        w.duration = 7;
        w.eventHold = 8;
        w.minFreq = 100;
        w.maxFreq = 90000;
        w.threshType = 2;
        w.threshold = -300;
        w.effect = 3;
        w.preTrigger = 4;
        // A setup answer is an error byte followed by the record. The error does not stop the
        // decoding: with 0xFA in front, the fields after it are still read.
        std::unique_ptr<HylTrigger> r = decode<HylTrigger>(
            ControlEncoder::triggerSetupPayload(0xFA, ControlEncoder::levelTriggerRecord(w)));
        // decode returns the base type; the cast proves that the kind in the record chose the
        // class. r keeps ownership, so t is valid until r is assigned again below.
        auto *t = dynamic_cast<HylTrigger_5_6 *>(r.get());
        QVERIFY(t);
        QCOMPARE(t->testType(), TEST_TYPE(6));
        QCOMPARE(t->errorCode(), uint8_t(0xFA));
        QCOMPARE(t->trigNum(), uint8_t(1));
        QCOMPARE(t->enabled(), uint8_t(1));
        QCOMPARE(t->duration(), uint16_t(7));
        QCOMPARE(t->eventHold(), uint16_t(8));
        QCOMPARE(t->minFreq(), 100u);
        QCOMPARE(t->maxFreq(), 90000u);
        QCOMPARE(t->threshType(), uint16_t(2));
        QCOMPARE(t->threshold(), int16_t(-300));
        QCOMPARE(t->effect(), uint16_t(3));
        QCOMPARE(t->preTrigger(), uint16_t(4));

        // Fourteen bytes after the kind: five 16-bit values, 1 to 5, then the 32-bit value 6.
        // Index 4 is therefore the last short.
        r = decode<HylTrigger>(ControlEncoder::triggerSetupPayload(
            0, ControlEncoder::rawTriggerRecord(1, QByteArray::fromHex("0100020003000400050006000000"))));
        auto *k01 = dynamic_cast<HylTrigger_0_1 *>(r.get());
        QVERIFY(k01);
        QCOMPARE(k01->testType(), TEST_TYPE(1));
        QCOMPARE(k01->shortValue(0), uint16_t(1));
        QCOMPARE(k01->shortValue(4), uint16_t(5));
        QCOMPARE(k01->longValue(), 6u);

        r = decode<HylTrigger>(ControlEncoder::triggerSetupPayload(
            0, ControlEncoder::rawTriggerRecord(4, QByteArray::fromHex("0a0b"))));
        auto *k4 = dynamic_cast<HylTrigger_4 *>(r.get());
        QVERIFY(k4);
        QCOMPARE(k4->byteValue(1), uint8_t(0x0b));

        // Kind 3 has no class to hold its data, so a setup answer with it decodes to a null
        // pointer.
        QVERIFY(!decode<HylTrigger>(
            ControlEncoder::triggerSetupPayload(0, ControlEncoder::rawTriggerRecord(3, QByteArray(4, 'x')))));
        // A short answer leaves the fields it did not carry at their defaults.
        r = decode<HylTrigger>(QByteArray::fromHex("00050003"));
        QCOMPARE(dynamic_cast<HylTrigger_5_6 *>(r.get())->trigNum(), uint8_t(3));
        QCOMPARE(dynamic_cast<HylTrigger_5_6 *>(r.get())->effect(), uint16_t(32));
    }

    void errorTexts_data()
    {
        // Small codes are read as bits, with the lowest set bit choosing the text: 3 is 1 + 2 and
        // gives the text of 1, 6 is 2 + 4 and gives that of 2, 12 is 4 + 8 and gives that of 4.
        // Bits from 32 up have no text.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "";
        QTest::newRow("1") << 1 << "Low Limit Out of Range";
        QTest::newRow("3") << 3 << "Low Limit Out of Range";
        QTest::newRow("6") << 6 << "High Limit Out of Range";
        QTest::newRow("12") << 12 << "Too Much Data to Log WAV files";
        QTest::newRow("8") << 8 << "Too Much Data to Log FFT files";
        QTest::newRow("24") << 24 << "Too Much Data to Log FFT files";
        QTest::newRow("16") << 16 << "Threshold Invalid";
        QTest::newRow("32") << 32 << "";
        QTest::newRow("0x40") << 0x40 << "";
        // Codes from 0xF5 up are looked up whole, not as bits. 0xF4 has bit 4 set and still gives
        // no WAV text; 0xF7 is a gap inside the range.
        QTest::newRow("0xF4") << 0xF4 << "";
        QTest::newRow("0xF5") << 0xF5 << "Trigger setup payload too small";
        QTest::newRow("0xF6") << 0xF6 << "Internal Message Queue Error";
        QTest::newRow("0xF7") << 0xF7 << "";
        QTest::newRow("0xF8") << 0xF8 << "Invalid Threshold Type";
        QTest::newRow("0xF9") << 0xF9 << "Min Frequency > Max Frequency";
        QTest::newRow("0xFA") << 0xFA << "Trigger Not Found";
        QTest::newRow("0xFB") << 0xFB << "Invalid Test";
        QTest::newRow("0xFC") << 0xFC << "Invalid Effect";
        QTest::newRow("0xFD") << 0xFD << "Limit to number of triggers has been reached";
        QTest::newRow("0xFE") << 0xFE << "System is out of memory and cannot service the request";
        QTest::newRow("0xFF") << 0xFF << "Unit Not Ready";
    }

    void errorTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        // This class adds no trigger number to the message, so both forms return the bare text.
        HylTrigger_0_1 t;
        t.setErrorCode(uint8_t(code));
        QCOMPARE(QString::fromStdString(t.errorMes(true)), text);
        QCOMPARE(QString::fromStdString(t.errorMes(false)), text);
    }

    void errorTextsNameTheTrigger()
    {
        HylTrigger_5_6 t(TEST_TYPE(5));
        t.setTrigNum(2);
        t.setErrorCode(0xFA);
        // The stored number is 2. The true form counts from one and shows 3; the false form shows
        // the number as stored.
        QCOMPARE(t.errorMes(true), std::string("Trigger 3 error: Trigger Not Found"));
        QCOMPARE(t.errorMes(false), std::string("Trigger 2 Trigger Not Found"));
        // Called through the base type, the true form still names the trigger, but the false form
        // loses its prefix. For that form the static type of the caller decides the wording, so
        // changing a variable's type can change the message.
        QCOMPARE(static_cast<HylTrigger &>(t).errorMes(true),
                 std::string("Trigger 3 error: Trigger Not Found"));
        QCOMPARE(static_cast<HylTrigger &>(t).errorMes(false), std::string("Trigger Not Found"));
        // A code without a text gives an empty string, without even the prefix, so callers can
        // test for an error by emptiness.
        t.setErrorCode(0xF7);
        QCOMPARE(t.errorMes(true), std::string());
        QCOMPARE(t.errorMes(false), std::string());
    }

    void triggerLists()
    {
        // A list starts with its record count; a lone zero byte is a valid, empty list, not a
        // failure.
        auto empty = decode<HylEnquireTrigger>(QByteArray(1, '\0'));
        QVERIFY(empty->triggers().empty());
        QCOMPARE(HylEnquireTrigger().commandCode(), uint8_t('R'));

        ControlEncoder::LevelTrigger w;
        w.trigNum = 4;
        w.minFreq = 10;
        const QByteArray list = ControlEncoder::triggerListPayload(
            {ControlEncoder::levelTriggerRecord(w),
             ControlEncoder::rawTriggerRecord(3, QByteArray::fromHex("2a2a2a2a2a2a")),
             ControlEncoder::rawTriggerRecord(0, QByteArray::fromHex("0900000000000000000000000000"))});
        // Captures from here to the end of the slot. The list with an unknown kind must log
        // nothing, and the three damaged lists below add one line each, in the order they are
        // decoded.
        LogCapture out;
        auto answer = decode<HylEnquireTrigger>(list);
        QCOMPARE(answer->count(), uint8_t(3));
        const auto triggers = answer->triggers();
        QCOMPARE(triggers.size(), size_t(3));
        auto it = triggers.begin();
        auto first = std::dynamic_pointer_cast<HylTrigger_5_6>(*it++);
        QVERIFY(first);
        QCOMPARE(first->trigNum(), uint8_t(4));
        QCOMPARE(first->payloadLen(), uint16_t(24));
        QVERIFY(!*it++); // kind 3 has no class: an empty entry, skipped by its length
        auto third = std::dynamic_pointer_cast<HylTrigger_0_1>(*it);
        QVERIFY(third);
        QCOMPARE(third->shortValue(0), uint16_t(9));
        QCOMPARE(out.text(), std::string());

        // A list cut short keeps the records that arrived whole and makes none of missing bytes.
        answer = decode<HylEnquireTrigger>(list.left(list.size() - 3));
        QCOMPARE(answer->triggers().size(), size_t(2));
        // One count byte, 26 bytes for the first record (24 plus its length), and two bytes of the
        // second, which is not enough to make an entry.
        answer = decode<HylEnquireTrigger>(list.left(1 + 26 + 2));
        QCOMPARE(answer->triggers().size(), size_t(1));
        QByteArray overAnnounced = list;
        // Five announced, three present: the count is a claim that the reader checks against the
        // bytes, not a number of entries to create.
        overAnnounced[0] = char(5);
        answer = decode<HylEnquireTrigger>(overAnnounced);
        QCOMPARE(answer->triggers().size(), size_t(3));
        QCOMPARE(out.text(),
                 std::string("HylEnquireTrigger::deserialize: trigger list ends after 2 of 3 records\n"
                             "HylEnquireTrigger::deserialize: trigger list ends after 1 of 3 records\n"
                             "HylEnquireTrigger::deserialize: trigger list ends after 3 of 5 records\n"));
    }

    void comparisonAndCopies()
    {
        HylTrigger_5_6 a = band(TEST_TYPE(5), 100, 200, -3);
        a.setTrigNum(1);
        a.setPayloadLen(24);
        a.setErrorCode(3);
        a.setCommandCode('T');
        a.setStatus(2);
        HylTrigger_5_6 b(a);
        // Payload length, error code and command code belong to one exchange, so a copy starts
        // them afresh. The regime is copied.
        QCOMPARE(b.payloadLen(), uint16_t(0));
        QCOMPARE(b.errorCode(), uint8_t(0));
        QCOMPARE(b.commandCode(), uint8_t('S'));
        QCOMPARE(b.trgRegime(), TrigRegime(2));
        // The two differ in length, error and command code and are still equal: compare looks at
        // the trigger's settings, not at the exchange it came from.
        QVERIFY(a.compare(&b));
        b.setThreshold(-4);
        QVERIFY(!a.compare(&b));

        HylTrigger_4 four;
        QVERIFY(!a.compare(&four));
        QVERIFY(!four.compare(&a));
        HylTrigger_4 four2(four);
        QVERIFY(four.compare(&four2));
        four2.setByteValue(0, 1);
        QVERIFY(!four.compare(&four2));

        HylTrigger_0_1 z;
        HylTrigger_0_1 z2;
        QVERIFY(z.compare(&z2));
        z2.setLongValue(1);
        QVERIFY(!z.compare(&z2));
        // Same class and same values, but another kind, which is enough to make them unequal.
        HylTrigger_0_1 one(TEST_TYPE(1));
        QVERIFY(!z.compare(&one));

        HylTrigger x(TEST_TYPE(3));
        HylTrigger y(TEST_TYPE(3));
        QVERIFY(x.compare(&y));
        QVERIFY(!x.compare(nullptr));

        // Of the four entries two are kept: the plain kind 3 object and the null pointer are
        // dropped, and the order of the others stays.
        std::list<std::shared_ptr<HylTrigger>> in{std::make_shared<HylTrigger_5_6>(a),
                                                  std::make_shared<HylTrigger>(TEST_TYPE(3)),
                                                  std::make_shared<HylTrigger_4>(), nullptr};
        HylEnquireTrigger held(in);
        QCOMPARE(held.commandCode(), uint8_t('S'));
        const auto kept = held.triggers();
        QCOMPARE(kept.size(), size_t(2));
        // The list holds copies, so later changes to the caller's triggers do not reach it.
        QVERIFY(kept.front().get() != in.front().get());
        QVERIFY(kept.front()->compare(in.front().get()));
    }

    void regimesOverAScriptedSeries()
    {
        Spectrum s;
        HylTrigger_5_6 t = band(TEST_TYPE(5), 1000, 2000, -10);
        s.levels[15] = -5; // 1500 Hz
        s.eval(t, 100);
        QCOMPARE(t.trgRegime(), TrigRegime(2)); // duration 0: at once
        QCOMPARE(t.eventTrg().eventStart, int64_t(100));
        QCOMPARE(t.eventTrg().lastMet, int64_t(100));

        HylTrigger_5_6 d = band(TEST_TYPE(5), 1000, 2000, -10);
        // With a duration of 5 the level must stay met from time 10 to 15: at 14 four units have
        // passed and the regime is still 1, at 15 five have passed and it becomes 2.
        d.setDuration(5);
        d.setEventHold(3);
        d.setPreTrigger(2);
        s.eval(d, 10);
        QCOMPARE(d.trgRegime(), TrigRegime(1));
        QCOMPARE(d.eventTrg().eventStart, int64_t(10));
        s.eval(d, 14);
        QCOMPARE(d.trgRegime(), TrigRegime(1));
        s.eval(d, 15);
        QCOMPARE(d.trgRegime(), TrigRegime(2));
        QCOMPARE(d.eventTrg().lastMet, int64_t(15));

        // The level drops. Regime 3 follows, and the event start lies 2 before time 16, which is
        // the pre-trigger.
        s.levels[15] = -60;
        s.eval(d, 16);
        QCOMPARE(d.trgRegime(), TrigRegime(3));
        QCOMPARE(d.eventTrg().eventStart, int64_t(14));
        // Three units after the last met time, 15, the hold of 3 still lasts, and the event start
        // stays at 14 instead of moving along with the time. At 19 four units have passed, and the
        // event is cleared.
        s.eval(d, 18);
        QCOMPARE(d.trgRegime(), TrigRegime(3));
        QCOMPARE(d.eventTrg().eventStart, int64_t(14));
        s.eval(d, 19);
        QCOMPARE(d.trgRegime(), TrigRegime(0));
        QCOMPARE(d.eventTrg().lastMet, int64_t(0));
        QCOMPARE(d.eventTrg().eventStart, int64_t(0));

        // Met once, then not met before the duration elapsed: back to inactive.
        s.levels[15] = -5;
        s.eval(d, 30);
        QCOMPARE(d.trgRegime(), TrigRegime(1));
        s.levels[15] = -60;
        s.eval(d, 31);
        QCOMPARE(d.trgRegime(), TrigRegime(0));
    }

    void levelRules_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("minFreq");
        QTest::addColumn<int>("maxFreq");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<double>("floor");
        QTest::addColumn<int>("fmax");
        QTest::addColumn<bool>("met");
        // Bin 10 (1000 Hz) at -20 dB, bin 11 (1100 Hz) at 0 dB, the rest at -60 dB.
        QTest::newRow("kind 5 at threshold") << 5 << 1100 << 1100 << 0 << -100.0 << 10000 << true;
        QTest::newRow("kind 5 below") << 5 << 900 << 1000 << -19 << -100.0 << 10000 << false;
        QTest::newRow("kind 6 at or below") << 6 << 2000 << 3000 << -50 << -100.0 << 10000 << true;
        QTest::newRow("kind 6 above") << 6 << 1000 << 1100 << -30 << -100.0 << 10000 << false;
        // Kind 6 looks for low levels, so bins at or under the floor must not count, or a band
        // without signal would fire it. Here the -60 dB background equals the floor; in the next
        // row it lies 0.002 dB above it and counts.
        QTest::newRow("kind 6 at the floor counts not")
            << 6 << 2000 << 3000 << -50 << -60.0 << 10000 << false;
        QTest::newRow("kind 6 just above the floor") << 6 << 2000 << 3000 << -50 << -60.002 << 10000 << true;
        // No bin lies between 1020 and 1060 Hz, so the level comes from bins 10 and 11. At the
        // middle, 1040 Hz, it is -20 + 0.4 * 20 = -12 dB, which meets -12 but not -11.
        QTest::newRow("narrow band interpolated, met") << 5 << 1020 << 1060 << -12 << -100.0 << 10000 << true;
        QTest::newRow("narrow band interpolated, not met")
            << 5 << 1020 << 1060 << -11 << -100.0 << 10000 << false;
        // The threshold of -100 lies below any level in this spectrum, so in this row and the next
        // two only a rejected band can explain the result: one ends above fmax, one has no span,
        // one reaches past the last bin at 9900 Hz.
        QTest::newRow("band above fmax") << 5 << 1000 << 20000 << -100 << -100.0 << 10000 << false;
        QTest::newRow("no spectrum span") << 5 << 0 << 0 << -100 << -100.0 << 0 << false;
        QTest::newRow("band at the top edge") << 5 << 9900 << 10000 << -100 << -100.0 << 10000 << false;
    }

    void levelRules()
    {
        QFETCH(int, kind);
        QFETCH(int, minFreq);
        QFETCH(int, maxFreq);
        QFETCH(int, threshold);
        QFETCH(double, floor);
        QFETCH(int, fmax);
        QFETCH(bool, met);
        Spectrum s;
        s.levels[10] = -20;
        s.levels[11] = 0;
        HylTrigger_5_6 t = band(TEST_TYPE(kind), uint32_t(minFreq), uint32_t(maxFreq), int16_t(threshold));
        s.eval(t, 50, 0, floor, fmax);
        // The duration is 0, so a single evaluation reaches regime 2 exactly when the level rule
        // is met.
        QCOMPARE(t.trgRegime() == TrigRegime(2), met);
    }

    void periodCounting()
    {
        Spectrum s;
        s.levels[15] = 0;
        HylTrigger_5_6 t = band(TEST_TYPE(5), 1000, 2000, -10);
        s.eval(t, 100, 10);
        QCOMPARE(t.eventTrg().periodStart, int64_t(100));
        QCOMPARE(t.eventTrg().periodCount, 1);
        // Still inside the period of 10 that began at 100, so the count goes up. At 110 the full
        // 10 have passed, and a new period starts with a count of 1.
        s.eval(t, 105, 10);
        QCOMPARE(t.eventTrg().periodCount, 2);
        s.eval(t, 110, 10);
        QCOMPARE(t.eventTrg().periodStart, int64_t(110));
        QCOMPARE(t.eventTrg().periodCount, 1);

        // Period counts survive inactivity only while a period runs.
        t.setInactive(10);
        QCOMPARE(t.trgRegime(), TrigRegime(0));
        QCOMPARE(t.eventTrg().periodCount, 1);
        t.setInactive(0);
        QCOMPARE(t.eventTrg().periodCount, 0);
        QCOMPARE(t.eventTrg().periodStart, int64_t(0));

        // The result tells whether the regime changed. The calls depend on each other: 0 to 3 is a
        // change, 3 to 3 is not, and 9, which is no regime, is taken as 0 and so changes it again.
        QVERIFY(t.setStatus(3));
        QVERIFY(!t.setStatus(3));
        QVERIFY(t.setStatus(9));
        QCOMPARE(t.trgRegime(), TrigRegime(0));
    }
};

QTEST_GUILESS_MAIN(TestTriggers)
#include "tst_triggers.moc"
