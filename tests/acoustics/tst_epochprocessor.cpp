#include <QtTest>

#include <QThread>

#include <atomic>
#include <clocale>

#include "acoustics/KvlEpochProcessor.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "qtcommon/devicelink/HylEpochStreamAdapter.h"
#include "qtcommon/devicelink/KvlBeep.h"

namespace {

const HylDeviceId kDev(HylDeviceType(5), 1234);
const HylDeviceId kOther(HylDeviceType(5), 4321);
const int64_t kT0 = QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC).toSecsSinceEpoch();

using Triggers = std::vector<std::shared_ptr<HylTrigger>>;

// A level trigger on 100-200 Hz: exceeding at or above threshold dB.
std::shared_ptr<HylTrigger_5_6> levelTrigger(int num, bool device, uint16_t duration = 0, uint16_t hold = 0,
                                             int16_t threshold = 100, bool enabled = true)
{
    auto t = std::make_shared<HylTrigger_5_6>(TEST_TYPE(5));
    t->setTrigNum(uint8_t(num));
    t->setEnabled(enabled ? 1 : 0);
    t->setDuration(duration);
    t->setEventHold(hold);
    t->setMinFreq(100);
    t->setMaxFreq(200);
    t->setThreshold(threshold);
    t->eventTrg().flag = device ? 1 : 0;
    return t;
}

// A spectrum of `bins` one-byte bins, all of raw value `raw`, as a device's stream delivers it.
std::shared_ptr<HylStreamDataPayload> spectrum(int64_t time, uint8_t raw,
                                               HylStreamType type = HylStreamSpectrum, uint16_t bins = 410,
                                               uint64_t seq = 0)
{
    auto *key = new stKEY_CHUNK_V1;
    key->timeStamp = int32_t(time);
    key->setSeqNum(seq);
    auto chunk
        = std::make_shared<HylStreamDataChunkV0>(0u, uint8_t(1), uint8_t(0x81), bins, uint32_t(bins), false);
    for (uint16_t i = 0; i < bins; ++i)
        chunk->data()[i] = raw;
    auto p = std::make_shared<HylStreamDataPayload>(std::make_shared<HylEventKeyChunkV1>(key), chunk);
    p->m_streamType = type;
    return p;
}

// The payload the epoch stream adapter makes of a device's line about its trigger `number` (1-based).
std::shared_ptr<HylStreamDataPayload> epochRecord(int64_t time, int number, uint8_t state, uint64_t seq = 17)
{
    SActiveTrigger r;
    r.time = time;
    r.seqNum = seq;
    r.trigger.setTrigNum(uint8_t(number));
    r.state = state;
    r.trigType = TrigType(1);
    return HylEpochStreamAdapter::makePayload(r);
}

std::shared_ptr<HylStatusDataPayload> statusFrame(std::vector<uint8_t> states)
{
    auto *rec = new stTRIG_CHUNK_V0;
    rec->numTrigs = uint8_t(states.size());
    for (size_t i = 0; i < states.size() && i < 5; ++i)
        rec->state[i] = states[i];
    return std::make_shared<HylStatusDataPayload>(std::make_shared<HylStreamTrigStatusChunkV0>(rec), nullptr,
                                                  nullptr, nullptr);
}

// A processor set up as the job sets it up for a device's 10 Hz bins, with its signals recorded.
struct Rig
{
    KvlEpochProcessor proc{kDev};
    QSignalSpy active{&proc, &KvlEpochProcessor::signalTrigActive};
    QSignalSpy activeStr{&proc, &KvlEpochProcessor::signalTrigActiveStr};
    QSignalSpy activeSt{&proc, &KvlEpochProcessor::signalTrigActiveSt};
    std::atomic<int> beeps{0};

    explicit Rig(int measEventDur)
    {
        kvlSetBeepHook([this] { ++beeps; });
        proc.setBinWidth(10);
        proc.setUpdateRate(25);
        proc.setMeasEventDur(measEventDur);
    }
    ~Rig() { kvlSetBeepHook({}); }

    void feed(int64_t time, uint8_t raw) { proc.handleStreamData(spectrum(time, raw), kDev); }
    static QList<int> states(const QSignalSpy &spy)
    {
        QList<int> out;
        for (const auto &args : spy)
            out << int(args.at(0).value<SActiveTrigger>().state);
        return out;
    }
    SActiveTrigger record(const QSignalSpy &spy, int i) const
    {
        return spy.at(i).at(0).value<SActiveTrigger>();
    }
};

constexpr uint8_t kLoud = 120; // 110 dB on the default scale, above the threshold of 100 dB
constexpr uint8_t kQuiet = 50; // 40 dB

} // namespace

class TestEpochProcessor : public QObject
{
    Q_OBJECT

private slots:
    void configuration()
    {
        KvlEpochProcessor p(kDev);
        QCOMPARE(p.eventDurCount(), 4);
        p.setMeasEventDur(2); // before any update rate: unchanged
        QCOMPARE(p.eventDurCount(), 4);
        p.setUpdateRate(25);
        QCOMPARE(p.eventDurCount(), 4); // the rate alone recomputes nothing
        p.setMeasEventDur(2);
        QCOMPARE(p.eventDurCount(), 8);
        p.setUpdateRate(30);
        p.setMeasEventDur(1);
        QCOMPARE(p.eventDurCount(), 3); // 100 / 30 truncated

        QCOMPARE(p.binCount(), 410u);
        p.setBinWidth(10);
        QCOMPARE(p.binFreqs()[0], 5.0);
        QCOMPARE(p.binFreqs()[1], 15.0);
        QCOMPARE(p.binFreqs()[2], 25.0);
        QCOMPARE(p.binFreqs()[409], 4095.0);
        QCOMPARE(p.dataScale().sensitivity, -170.0f);
        QCOMPARE(p.dataScale().refLevel, -180.0f);
        QVERIFY(p.qt_metacast("IStreamHandler"));
        QVERIFY(p.qt_metacast("com.kvl.IStreamHandler"));
    }

    void levelScale_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("offset");
        QTest::addColumn<float>("shift");
        // sensitivity -170, reference -180, bin-width correction 27
        QTest::newRow("0") << 0 << -10.0 << 0.0f;
        QTest::newRow("1") << 1 << -10.0 << 0.0f;
        QTest::newRow("2") << 2 << -37.0 << -27.0f;
        QTest::newRow("3") << 3 << -180.0 << -170.0f;
        QTest::newRow("4") << 4 << -207.0 << -197.0f;
        QTest::newRow("5") << 5 << -180.0 << -170.0f;
    }
    void levelScale()
    {
        QFETCH(int, kind);
        QFETCH(double, offset);
        QFETCH(float, shift);
        KvlDataScale s;
        s.sensitivity = -170;
        s.refLevel = -180;
        s.binWidthDb = 27;
        s.refType = eReferenceType(kind);
        double gotOffset = 1;
        float gotShift = 1;
        KvlEpochProcessor::levelScale(s, gotOffset, gotShift);
        QCOMPARE(gotOffset, offset);
        QCOMPARE(gotShift, shift);
    }

    // A reference kind other than 0 shifts the threshold for the evaluation only: at kind 3 a raw 115
    // reads -65 dB, which meets 100 - 170 = -70 dB but not the bare threshold.
    void thresholdShiftedForEvaluation()
    {
        Rig rig(0);
        KvlDataScale s = rig.proc.dataScale();
        s.refType = eReferenceType(3);
        rig.proc.setDeviceScale(s);
        auto t = levelTrigger(0, false);
        rig.proc.setTriggers({t}, false);
        rig.feed(kT0, 115);
        QCOMPARE(Rig::states(rig.active), QList<int>{2});
        QCOMPARE(rig.proc.evaluated(t)->threshold(), int16_t(100));
    }

    // A raw bin of 0 reads as the offset itself, which never counts as exceeding.
    void rawZeroNeverExceeds_data()
    {
        QTest::addColumn<int>("raw");
        QTest::addColumn<int>("records");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1") << 1 << 1;
    }
    void rawZeroNeverExceeds()
    {
        QFETCH(int, raw);
        QFETCH(int, records);
        Rig rig(0);
        rig.proc.setTriggers({levelTrigger(0, false, 0, 0, -20)}, true); // offset -10 dB meets -20 dB
        rig.feed(kT0, uint8_t(raw));
        QCOMPARE(rig.active.size(), records);
    }

    // Without measurement windows, a trigger without duration starts at once: logged, announced, beeped.
    void startsAtOnce()
    {
        Rig rig(0);
        rig.proc.setTrigAlarm(true);
        rig.proc.setTriggers({levelTrigger(0, false)}, true);
        rig.feed(kT0, kQuiet);
        QCOMPARE(rig.active.size(), 0);
        QCOMPARE(rig.proc.curTime(), kT0);
        rig.feed(kT0 + 1, kLoud);
        QCOMPARE(Rig::states(rig.active), QList<int>{2});
        QCOMPARE(rig.activeSt.size(), 0);
        QCOMPARE(rig.beeps.load(), 1);
        const SActiveTrigger r = rig.record(rig.active, 0);
        QCOMPARE(r.time, kT0 + 1);
        QCOMPARE(int(r.trigType), 0);
        QCOMPARE(r.devId, kDev);
        QCOMPARE(rig.proc.log(),
                 QStringList{QStringLiteral("2025-03-01 10:00:01, P, 1234, E, 1, Started, S, 0, "
                                            "100-200 Hz,  > 100 uPa, Duration (sec): 0\n")});
    }

    // With a duration, "Pre-Event" is only announced; "Started" follows, dated at the pre-event.
    // A pre-event that ends early falls back to "Inactive", announced only.
    void preEvent()
    {
        Rig rig(0);
        rig.proc.setTriggers({levelTrigger(0, false, 2), levelTrigger(1, false, 5)}, true);
        rig.feed(kT0, kLoud);
        QCOMPARE(Rig::states(rig.activeSt), (QList<int>{1, 1}));
        rig.feed(kT0 + 1, kLoud);
        QCOMPARE(rig.active.size(), 0);
        rig.feed(kT0 + 2, kLoud);
        QCOMPARE(Rig::states(rig.active), QList<int>{2});
        QCOMPARE(rig.record(rig.active, 0).time, kT0);
        QCOMPARE(rig.record(rig.active, 0).elapsedSec, 2);
        QCOMPARE(int(rig.record(rig.active, 0).trigger.trigNum()), 0);
        rig.feed(kT0 + 3, kQuiet); // trigger 0 ends after its hold of 0; trigger 1 never started
        QCOMPARE(Rig::states(rig.active), (QList<int>{2, 6}));
        QCOMPARE(Rig::states(rig.activeSt), (QList<int>{1, 1, 0}));
        QCOMPARE(rig.proc.log().size(), 2);
    }

    // Post-event hold: "Post-Event" and a renewed "Active" (state 4, with a beep) are announced only; the
    // end of the hold is logged as "Ended".
    void hold()
    {
        Rig rig(0);
        rig.proc.setTrigAlarm(true);
        rig.proc.setTriggers({levelTrigger(0, false, 0, 2)}, true);
        rig.feed(kT0, kLoud);
        rig.feed(kT0 + 1, kQuiet);
        rig.feed(kT0 + 2, kLoud);
        rig.feed(kT0 + 3, kQuiet);
        rig.feed(kT0 + 4, kQuiet);
        QCOMPARE(Rig::states(rig.activeSt), (QList<int>{5, 4, 5}));
        QCOMPARE(Rig::states(rig.active), QList<int>{2});
        QCOMPARE(rig.beeps.load(), 2);
        rig.feed(kT0 + 6, kQuiet);
        QCOMPARE(Rig::states(rig.active), (QList<int>{2, 6}));
        QCOMPARE(rig.record(rig.active, 1).elapsedSec, 4); // since the last start mark, kT0 + 2
        QCOMPARE(rig.proc.log().size(), 2);
        QVERIFY(rig.proc.log().at(1).startsWith(
            QStringLiteral("2025-03-01 10:00:06, P, 1234, E, 1, Ended, S, 0")));
    }

    // Measurement windows: a window that closes with exceeding spectra gives a state-7 record with their
    // count; no pre-event, post-event or state-4 records; "Started" is dated by the entry's mark, 0 here.
    void windows()
    {
        Rig rig(1);
        rig.proc.setTriggers({levelTrigger(0, false, 2)}, true);
        rig.feed(kT0, kLoud);
        rig.feed(kT0, kLoud);
        QCOMPARE(rig.active.size() + rig.activeSt.size(), 0);
        rig.feed(kT0 + 1, kLoud);
        QCOMPARE(Rig::states(rig.active), QList<int>{7});
        QCOMPARE(rig.record(rig.active, 0).detCount, 2u);
        rig.feed(kT0 + 2, kLoud);
        QCOMPARE(Rig::states(rig.active), (QList<int>{7, 7, 2}));
        QCOMPARE(rig.record(rig.active, 1).detCount, 1u);
        QCOMPARE(rig.record(rig.active, 2).time, int64_t(0));
        rig.feed(kT0 + 3, kQuiet);
        QCOMPARE(Rig::states(rig.active), (QList<int>{7, 7, 2, 7, 6}));
        QCOMPARE(rig.activeSt.size(), 0);
        QCOMPARE(rig.proc.log().size(), 5);
        // 2 of the 4 spectra a window is expected to hold.
        QVERIFY2(rig.proc.log().at(0).endsWith(QStringLiteral(", 50%\n")), qPrintable(rig.proc.log().at(0)));
    }

    // Triggers that are not evaluated leave the processor as it was, not even the time moves.
    void spectrumChangesNothing_data()
    {
        QTest::addColumn<bool>("reported"); // a device trigger whose state the device reported; else disabled
        QTest::newRow("disabled") << false;
        QTest::newRow("reported by the device") << true;
    }
    void spectrumChangesNothing()
    {
        QFETCH(bool, reported);
        Rig rig(0);
        auto t = reported ? levelTrigger(0, true) : levelTrigger(0, false, 0, 0, 100, false);
        rig.proc.setTriggers({t}, false);
        if (reported)
            rig.proc.handleStreamStatusData(statusFrame({0}), kDev);
        QVERIFY(!rig.proc.checkActTrigNum());
        rig.feed(kT0, kLoud);
        QCOMPARE(rig.proc.curTime(), int64_t(0));
        QCOMPARE(rig.active.size() + rig.activeSt.size(), 0);
        QCOMPARE(int(rig.proc.evaluated(t)->eventTrg().regime), 0);
    }

    // A device trigger evaluated on spectra: its start from pre-event is announced (state 3, numbered
    // from 1), nothing is logged.
    void deviceTriggerOnSpectra()
    {
        Rig rig(0);
        rig.proc.setTriggers({levelTrigger(2, true, 1)}, false);
        rig.feed(kT0, kLoud);
        rig.feed(kT0 + 1, kLoud);
        QCOMPARE(Rig::states(rig.active), QList<int>{3});
        QCOMPARE(int(rig.record(rig.active, 0).trigger.trigNum()), 3);
        QCOMPARE(int(rig.record(rig.active, 0).trigType), 1);
        QCOMPARE(rig.activeSt.size(), 0);
        QVERIFY(rig.proc.log().isEmpty());
    }

    // The device's epoch records (numbered from 1) are logged once per change, with no signal.
    void deviceEpochRecords()
    {
        Rig rig(0);
        auto t = levelTrigger(1, true);
        rig.proc.setTriggers({t}, false);
        rig.proc.handleStreamData(epochRecord(kT0, 1, 2), kDev); // trigger 0 is not watched
        QVERIFY(rig.proc.log().isEmpty());
        rig.proc.handleStreamData(epochRecord(kT0, 2, 2), kOther);
        QVERIFY(rig.proc.log().isEmpty());
        rig.proc.handleStreamData(epochRecord(kT0, 2, 2), kDev);
        rig.proc.handleStreamData(epochRecord(kT0 + 1, 2, 2), kDev);
        QCOMPARE(rig.proc.log(),
                 QStringList{QStringLiteral("2025-03-01 10:00:00, U, 1234, E, 2, Started, S, 17, "
                                            "100-200 Hz,  > 100 uPa, Duration (sec): 0\n")});
        rig.proc.handleStreamData(epochRecord(kT0 + 9, 2, 6, 18), kDev);
        QCOMPARE(rig.proc.log().size(), 2);
        QCOMPARE(rig.proc.log().at(1), QStringLiteral("2025-03-01 10:00:09, U, 1234, E, 2, Ended\n"));
        QCOMPARE(rig.active.size() + rig.activeSt.size() + rig.activeStr.size(), 0);
        QCOMPARE(rig.proc.curTime(), kT0 + 9);
        // Reported now: spectra no longer evaluate it.
        QVERIFY(!rig.proc.checkActTrigNum());
    }

    // A status frame (numbered from 0) sets a device trigger's state; spectra then skip it and a reset
    // leaves it, while program triggers go back to idle. The device model's own objects are never written
    // here: the change is reported for the owner to apply.
    void statusFrames()
    {
        Rig rig(0);
        auto device = levelTrigger(1, true);
        auto program = levelTrigger(0, false);
        QSignalSpy regimes(&rig.proc, &KvlEpochProcessor::trigRegimeChanged);
        rig.proc.setTriggers({device, program}, false);
        rig.proc.handleStreamStatusData(statusFrame({0, 2}), kOther);
        QCOMPARE(int(rig.proc.evaluated(device)->eventTrg().regime), 0);
        rig.proc.handleStreamStatusData(statusFrame({0, 2}), kDev);
        QCOMPARE(int(rig.proc.evaluated(device)->eventTrg().regime), 2);
        rig.feed(kT0, kLoud);
        QCOMPARE(int(rig.proc.evaluated(program)->eventTrg().regime), 2);
        QCOMPARE(rig.active.size(), 1); // the program trigger only
        rig.proc.resetData();
        QCOMPARE(int(rig.proc.evaluated(device)->eventTrg().regime), 2);
        QCOMPARE(int(rig.proc.evaluated(program)->eventTrg().regime), 0);

        QCOMPARE(int(device->eventTrg().regime), 0);
        QCOMPARE(int(program->eventTrg().regime), 0);
        QCOMPARE(regimes.size(), 3);
        QCOMPARE(regimes.at(0).at(0).value<std::shared_ptr<HylTrigger>>(),
                 std::shared_ptr<HylTrigger>(device));
        QCOMPARE(int(regimes.at(0).at(1).value<uint8_t>()), 2);
        QCOMPARE(regimes.at(1).at(0).value<std::shared_ptr<HylTrigger>>(),
                 std::shared_ptr<HylTrigger>(program));
        QCOMPARE(int(regimes.at(2).at(1).value<uint8_t>()), 0);
    }

    // Copy mode keeps enabled level triggers only, as copies of the processor's own; share mode watches
    // every object once, and adding one again starts it afresh.
    void addingTriggers()
    {
        Rig rig(0);
        auto enabled = levelTrigger(0, false);
        auto disabled = levelTrigger(1, false, 0, 0, 100, false);
        auto other = std::make_shared<HylTrigger_4>();
        rig.proc.setTriggers({enabled, disabled, other}, true);
        QVERIFY(rig.proc.evaluated(enabled) == nullptr); // watched under its copy
        rig.feed(kT0, kLoud);
        QCOMPARE(rig.active.size(), 1);
        QCOMPARE(int(enabled->eventTrg().regime), 0);

        rig.proc.setTriggers({enabled, other}, false);
        rig.proc.addTriggers({enabled}, false);
        QVERIFY(rig.proc.evaluated(enabled) != nullptr);
        QVERIFY(rig.proc.evaluated(other) == nullptr);
        rig.feed(kT0 + 1, kLoud);
        QCOMPARE(rig.active.size(), 2); // one trigger, one start
    }

    // Spectrum payloads: types 2 and 17 are evaluated, others and other devices' ignored; a double
    // spectrum is read from its doubles; a short spectrum changes only its own bins.
    void payloadKinds()
    {
        Rig rig(0);
        rig.proc.setTriggers({levelTrigger(0, false)}, true);
        rig.proc.handleStreamData(spectrum(kT0, kLoud, HylStreamWaveform), kDev);
        rig.proc.handleStreamData(spectrum(kT0, kLoud, HylStreamSpectrum), kOther);
        QCOMPARE(rig.active.size(), 0);
        QCOMPARE(rig.proc.curTime(), int64_t(0));
        rig.proc.handleStreamData(spectrum(kT0, kLoud, HylStreamSpectrumScan), kDev);
        QCOMPARE(Rig::states(rig.active), QList<int>{2});

        rig.feed(kT0 + 1, kQuiet);
        QCOMPARE(Rig::states(rig.active), (QList<int>{2, 6}));
        // Ten loud bins: the band's bins (10 to 20) keep the quiet levels.
        rig.proc.handleStreamData(spectrum(kT0 + 2, kLoud, HylStreamSpectrum, 10), kDev);
        QCOMPARE(rig.active.size(), 2);

        auto doubles = spectrum(kT0 + 3, kQuiet);
        auto chunk = std::const_pointer_cast<HylStreamDataChunk>(doubles->data());
        chunk->ResetD(410);
        for (int i = 0; i < 410; ++i)
            chunk->dData()[i] = 115.0; // 105 dB
        rig.proc.handleStreamData(doubles, kDev);
        QCOMPARE(rig.active.size(), 3);
    }

    // With a replayed file, trigger lines leave through signalTrigActiveStr; the device's records and the
    // impulse lines still go to the log.
    void streamFileRouting()
    {
        Rig rig(0);
        rig.proc.setStreamFile(true);
        rig.proc.setTriggers({levelTrigger(0, false), levelTrigger(1, true, 0, 0, 127)}, false);
        rig.feed(kT0, kLoud);
        QCOMPARE(rig.activeStr.size(), 1);
        QCOMPARE(rig.activeStr.at(0).at(0).toString(),
                 QStringLiteral("2025-03-01 10:00:00, P, 1234, E, 1, Started, S, 0, 100-200 Hz,  > 100 uPa, "
                                "Duration (sec): 0\n"));
        QCOMPARE(rig.activeStr.at(0).at(1).value<HylDeviceId>(), kDev);
        QCOMPARE(rig.active.size(), 1);
        QVERIFY(rig.proc.log().isEmpty());
        rig.proc.handleStreamData(epochRecord(kT0, 2, 2), kDev);
        auto imps = std::make_shared<SImpulseStatistics>();
        imps->impulses.resize(1);
        rig.proc.handleImp(imps, kDev);
        QCOMPARE(rig.proc.log().size(), 2);
        QCOMPARE(rig.activeStr.size(), 1);
    }

    void streamStartStop_data()
    {
        QTest::addColumn<bool>("wavFft");
        QTest::addColumn<bool>("streamFile");
        QTest::addColumn<QString>("started");
        QTest::addColumn<QString>("stopped");
        QTest::newRow("FFT") << false << false << "FFT Streaming is Started"
                             << "Streaming is Stopped";
        QTest::newRow("WAV") << true << false << "WAV Streaming is Started"
                             << "Streaming is Stopped";
        QTest::newRow("file FFT") << false << true << "File FFT Streaming is Started"
                                  << "File Streaming is Stopped";
        QTest::newRow("file WAV") << true << true << "File WAV Streaming is Started"
                                  << "File Streaming is Stopped";
    }
    // Start and stop lines are always logged (through signalTrigActiveStr for a file); the stop returns the
    // triggers to idle.
    void streamStartStop()
    {
        QFETCH(bool, wavFft);
        QFETCH(bool, streamFile);
        QFETCH(QString, started);
        QFETCH(QString, stopped);
        Rig rig(0);
        rig.proc.setWavFft(wavFft);
        rig.proc.setStreamFile(streamFile);
        auto t = levelTrigger(0, false);
        rig.proc.setTriggers({t}, false);
        rig.proc.handleStreamFileStarted(QStringLiteral("rec.wav"), kT0);
        rig.feed(kT0 + 1, kLoud);
        rig.proc.handleStreamFileStopped(kT0 + 5);
        QCOMPARE(int(rig.proc.evaluated(t)->eventTrg().regime), 0);

        QStringList lines = rig.proc.log();
        for (const auto &args : rig.activeStr)
            lines << args.at(0).toString();
        QCOMPARE(lines.size(), 3);
        QString first = QStringLiteral("2025-03-01 10:00:00, P, 1234, , , ") + started + '\n';
        if (streamFile)
            first.prepend(QStringLiteral("2025-03-01 10:00:00, P, 1234, , ,  *************** File: rec.wav "
                                         "*************** \n"));
        QCOMPARE(lines.at(0), first);
        QCOMPARE(lines.at(2), QStringLiteral("2025-03-01 10:00:05, P, 1234, , , ") + stopped + '\n');
        QCOMPARE(rig.record(rig.active, 2).seqNum, uint64_t(0));
    }

    // One line per impulse, in order, with "%f" numbers in the C locale even under a decimal-comma locale;
    // records of other devices add nothing.
    void impulseLines()
    {
        const char *before = std::setlocale(LC_ALL, nullptr);
        const std::string saved = before ? before : "C";
        QVERIFY2(std::setlocale(LC_ALL, "de_DE.UTF-8"), "de_DE.UTF-8 missing: run scripts/install-deps.sh");
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        QCOMPARE(QByteArray(probe), QByteArray("1,5")); // the trap is armed

        KvlEpochProcessor proc(kDev);
        auto imps = std::make_shared<SImpulseStatistics>();
        imps->timeStamp = uint32_t(kT0 + 59);
        for (int i = 0; i < 3; ++i) {
            SImpulseStatistics::SIMP imp;
            imp.selDb = 120.25 + i;
            imp.splRmsDb = 131.5;
            imp.peakDb = -3.125;
            imp.startSample = 1000u * uint32_t(i + 1);
            imp.endSample = imp.startSample + 480;
            imp.start90 = imp.startSample + 20;
            imp.end90 = imp.startSample + 400;
            imps->impulses.push_back(imp);
        }
        proc.handleImp(imps, kOther);
        QVERIFY(proc.log().isEmpty());
        proc.handleImp(imps, kDev);

        std::setlocale(LC_ALL, saved.c_str());
        QLocale::setDefault(QLocale::c());
        QCOMPARE(proc.log().size(), 3);
        QCOMPARE(proc.log().at(0),
                 QStringLiteral("2025-03-01 10:00:59, Impulse: SEL (dB)=120.250000, SPL (dB)=131.500000, "
                                "Pk (dB)=-3.125000, Duration (smpls)=480, Duration 90%=380, "
                                "Sequence in second:1000\n"));
        QVERIFY(proc.log().at(1).startsWith(
            QStringLiteral("2025-03-01 10:00:59, Impulse: SEL (dB)=121.250000,")));
        QVERIFY(proc.log().at(2).endsWith(QStringLiteral("Sequence in second:3000\n")));
    }

    // In its worker thread: wired by functor, every call from the GUI thread reaches it queued there, and
    // its records come back queued.
    void workerThread()
    {
        QThread worker;
        auto *proc = new KvlEpochProcessor(kDev);
        proc->moveToThread(&worker);
        connect(&worker, &QThread::finished, proc, &QObject::deleteLater);
        worker.start();

        // The device's epoch stream adapter, in this thread, wired by functor as the job wires it.
        HylEpochStreamAdapter adapter(HylStreamEpoch, 51680, kDev, 1000, false);
        connect(&adapter, &HylStreamAdapter::streamDataReady, proc, &KvlEpochProcessor::handleStreamData);
        QSignalSpy active(proc, &KvlEpochProcessor::signalTrigActive);
        std::atomic<bool> wrongThread{false};
        connect(proc, &KvlEpochProcessor::signalTrigActive, proc, [&] {
            if (QThread::currentThread() != &worker)
                wrongThread = true;
        });
        proc->setBinWidth(10);
        proc->setMeasEventDur(0);
        proc->setTriggers({levelTrigger(0, false), levelTrigger(0, true, 0, 0, 127)}, true);
        proc->handleStreamData(spectrum(kT0, kLoud), kDev);
        QTRY_COMPARE(active.size(), 1);
        QVERIFY(!wrongThread);
        adapter.takeLines("2025-03-01 10:00:02, SN1234, Epoch 1, Seq 17, 100-200 > 100dB, 0s\n");

        int logLines = -1;
        QTRY_COMPARE((QMetaObject::invokeMethod(
                          proc, [&] { logLines = int(proc->log().size()); }, Qt::BlockingQueuedConnection),
                      logLines),
                     2);
        worker.quit();
        worker.wait();
    }
};

QTEST_GUILESS_MAIN(TestEpochProcessor)
#include "tst_epochprocessor.moc"
