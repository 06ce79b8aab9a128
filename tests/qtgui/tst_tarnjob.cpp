/*
 * Exercises a job object held in memory: its defaults, its setters and signals, its channel list
 * and the settings kept for the channel devices. The jobs are built with the path of an ini file
 * that is not there, so a test starts from defaults. The channel list is the hub: setting it
 * rebuilds the per-device entries and trigger copies and sends the job-wide modes to listeners
 * again, so per-device values have to be written after it. A device without an entry is answered
 * from the job-wide values.
 */
#include <QtTest>

#include <memory>

#include "hyiface/device/HylDevice.h"
#include "qtgui/job/TarnJob.h"

namespace {

using Regime = TarnDeviceSettings::JobDevStreamRegime;

// The file does not exist, which leaves the defaults in force. The last argument comes back as
// instanceNumber().
std::shared_ptr<TarnJob> newJob(bool arrayRegime = false)
{
    return std::make_shared<TarnJob>(arrayRegime, QStringLiteral("/nonexistent/job.ini"), 1);
}

HylDeviceId dev(int type, int serial)
{
    return HylDeviceId(HylDeviceType(type), uint16_t(serial));
}

// Builds an array device: a QVR id listing Pellow members, each of which names the array's serial
// as its host. That host number is what later leads from a member to the array's entry. With an
// empty list the id still finds the entry of the same serial, since the members take no part in
// the comparison.
HylDeviceId array(int serial, const QList<int> &members)
{
    HylDeviceId id = dev(HYL_DEV_QVR, serial);
    std::vector<HylDeviceId> ids;
    for (int m : members) {
        HylDeviceId member = dev(HYL_DEV_PELLOW, m);
        member.setHostDevNo(uint16_t(serial));
        ids.push_back(member);
    }
    id.setDevIdList(ids);
    return id;
}

std::shared_ptr<HylTrigger_5_6> eventTrigger(int number)
{
    auto t = std::make_shared<HylTrigger_5_6>(TEST_TYPE(5));
    t->setTrigNum(uint8_t(number));
    t->setEnabled(1);
    return t;
}

// Records the four regime signals of a job as one sequence of "name=value".
struct RegimeRecorder
{
    QStringList events;
    explicit RegimeRecorder(TarnJob *job)
    {
        // Without a context object the lambdas run directly inside the emission, so events holds
        // the true order. They capture this, so a recorder must keep its address and outlive the
        // last regime signal of its job. A change of the stream regime adds no entry of its own.
        QObject::connect(job, &TarnJob::signalSetRegFFTMode,
                         [this](FFTMode m) { events << QStringLiteral("FFT=%1").arg(int(m)); });
        QObject::connect(job, &TarnJob::signalSetRegWAVEMode,
                         [this](WAVEMode m) { events << QStringLiteral("WAVE=%1").arg(int(m)); });
        QObject::connect(job, &TarnJob::signalSetRefType,
                         [this](eReferenceType t) { events << QStringLiteral("Ref=%1").arg(int(t)); });
    }
};

// Lives in a worker thread and keeps what a queued signal handed it.
class Receiver : public QObject
{
    Q_OBJECT
public:
    CLogSettings log;
    QThread *thread = nullptr;
    void take(CLogSettings settings)
    {
        // Both fields are written before taken() goes out, so a test that has counted the signal
        // finds them filled.
        log = settings;
        thread = QThread::currentThread();
        emit taken();
    }
signals:
    void taken();
};

} // namespace

// The job document in memory: defaults, setters and their signals, channel list and per-device settings.
class TestTarnJob : public QObject
{
    Q_OBJECT

private slots:
    void defaultsWithMissingFile()
    {
        for (bool arrayRegime : {false, true}) {
            auto job = newJob(arrayRegime);
            const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                   + QStringLiteral("/Kelvane/qtgui_tst_tarnjob");
            QCOMPARE(job->retrieveDir(), folder);
            QCOMPARE(job->jobReplayDir(), folder);
            QCOMPARE(job->isArrayRegime(), arrayRegime);
            QVERIFY(job->jobFilePath().isEmpty());
            QCOMPARE(job->maxRetrDownloads(), 4u);
            QCOMPARE(job->noiseFiltTime(), 20);
            QCOMPARE(int(job->regComStream()), 1);
            QCOMPARE(int(job->regComFFTMode()), 0);
            QCOMPARE(int(job->regComWAVEMode()), 0);
            QCOMPARE(int(job->regComRefType()), 0);
            QCOMPARE(job->dBReference(), 48);
            QCOMPARE(job->referenceStep(), 6);
            QCOMPARE(job->gain(), 0.0);
            QCOMPARE(job->refSettings().waveTimeLength(), 1);
            QCOMPARE(int(job->controlType()), 0);
            QCOMPARE(job->controlDeviceId(), HylDeviceId());
            QCOMPARE(job->addressConnect(), QHostAddress(QStringLiteral("0.0.0.0")));
            QCOMPARE(job->addressAllowed(), QHostAddress(QStringLiteral("0.0.0.0")));
            QVERIFY(!job->addressConnect().isNull());
            QCOMPARE(job->startRetrieve().timeSpec(), Qt::UTC);
            // The default start is the present moment in UTC; a minute of slack covers a slow run.
            QVERIFY(qAbs(job->startRetrieve().secsTo(QDateTime::currentDateTimeUtc())) < 60);
            QCOMPARE(job->endRetrieve().timeSpec(), Qt::UTC);
            QCOMPARE(job->fileTypeRetrieve(), 0u);
            QCOMPARE(int(job->replayVel()), 0);
            QVERIFY(job->replayFiles().isEmpty());
            QCOMPARE(job->audioDev(), 0);
            QVERIFY(!job->isAudio() && !job->isTimeUTC() && !job->isArrayCheckLog());
            QVERIFY(!job->isModified() && !job->isNewJobReg());
            QVERIFY(job->channelDevices().isEmpty() && job->jobSettings().isEmpty());
            QCOMPARE(job->jobDetails().jobName(), QStringLiteral("Untitled Job"));
            QCOMPARE(job->instanceNumber(), 1);
            // No channel: signal power follows the array regime alone.
            QCOMPARE(job->signPowerSet().isEnabled(), arrayRegime);
        }
        auto job = newJob();
        QCOMPARE(job->keyName(0), QStringLiteral("CtrlType"));
        QCOMPARE(job->keyName(5), QStringLiteral("GateWay"));
        QCOMPARE(job->keyName(28), QStringLiteral("noiseFilterTime"));
        // Key names are numbered from 0 to 28; the first number past the end gives an empty name.
        QVERIFY(job->keyName(29).isEmpty());
    }

    void signalsInDeclarationOrderAndNoSlots()
    {
        const QMetaObject &mo = TarnJob::staticMetaObject;
        QStringList signatures;
        // methodOffset() skips what QObject itself declares. The meta-object lists signals in the
        // order of their declaration, so moving one within the class breaks the comparison below
        // just as renaming it does.
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
            const QMetaMethod m = mo.method(i);
            QVERIFY2(m.methodType() != QMetaMethod::Slot, m.methodSignature().constData());
            if (m.methodType() == QMetaMethod::Signal)
                signatures << QString::fromLatin1(m.methodSignature());
        }
        const QStringList expected = {
            "jobLoaded()",
            "signalSetRegWAVEMode(WAVEMode)",
            "signalSetRegFFTMode(FFTMode)",
            "signalSetRefType(eReferenceType)",
            "signalJobTrigChanged()",
            "signalJobGainChanged(float)",
            "signalAudioIRrfilterChanged()",
            "signalSEChanged(SSELSettings)",
            "signalImpDetectChanged(CImpDetectSettings)",
            "signalEpochChanged(CEpochSettings)",
            "signalClickDetectChanged(CClickDetectSettings)",
            "signalLogSetChanged(CLogSettings)",
        };
        QCOMPARE(signatures, expected);
        // A queued connection copies its arguments by meta-type, so the argument types of these
        // signals must be known to the meta-type system.
        for (const char *name :
             {"WAVEMode", "FFTMode", "eReferenceType", "SSELSettings", "CImpDetectSettings", "CEpochSettings",
              "CClickDetectSettings", "CLogSettings"})
            QVERIFY2(QMetaType::fromName(name).isValid(), name);
    }

    void queuedReceiverGetsItsOwnCopy()
    {
        auto job = newJob();
        QThread worker;
        // No parent: an object that has one cannot be moved to another thread. It is deleted
        // through finished instead, so it may not be touched after quit().
        auto *receiver = new Receiver;
        receiver->moveToThread(&worker);
        connect(&worker, &QThread::finished, receiver, &QObject::deleteLater);
        connect(job.get(), &TarnJob::signalLogSetChanged, receiver, &Receiver::take, Qt::QueuedConnection);
        QSignalSpy taken(receiver, &Receiver::taken);
        worker.start();

        CLogSettings log;
        log.setFftComment(QStringLiteral("sent"));
        job->setLogSettings(log);
        // The argument was copied when the signal was emitted, so this later change to the job's
        // own settings must not show in the worker.
        job->logSettings().setFftComment(QStringLiteral("changed after sending"));
        // The receiver may take it before the test thread starts waiting: count, do not wait for a new one.
        QTRY_COMPARE(taken.count(), 1);
        QCOMPARE(receiver->thread, &worker);
        QCOMPARE(receiver->log.fftComment(), QStringLiteral("sent"));
        // A QThread must not be destroyed while it runs, and this one lives on the stack, so the
        // test waits for its end.
        worker.quit();
        worker.wait();
    }

    void settersSignalOnEveryCall()
    {
        auto job = newJob();
        QSignalSpy logSpy(job.get(), &TarnJob::signalLogSetChanged);
        QSignalSpy epochSpy(job.get(), &TarnJob::signalEpochChanged);
        QSignalSpy seSpy(job.get(), &TarnJob::signalSEChanged);
        QSignalSpy impSpy(job.get(), &TarnJob::signalImpDetectChanged);
        QSignalSpy clickSpy(job.get(), &TarnJob::signalClickDetectChanged);
        QSignalSpy gainSpy(job.get(), &TarnJob::signalJobGainChanged);
        QSignalSpy filterSpy(job.get(), &TarnJob::signalAudioIRrfilterChanged);
        QSignalSpy trigSpy(job.get(), &TarnJob::signalJobTrigChanged);

        CLogSettings log;
        log.setLogWAVEMode(HylLogMode(1));
        // The same value twice gives two signals: the setter does not hold back a repeat, and
        // listeners have to bear it.
        job->setLogSettings(log);
        job->setLogSettings(log);
        QCOMPARE(logSpy.count(), 2);
        QCOMPARE(logSpy.at(1).at(0).value<CLogSettings>(), log);

        CEpochSettings epoch;
        epoch.setMeasEventDur(7);
        job->setEpochSettings(epoch);
        QCOMPARE(epochSpy.count(), 1);
        QCOMPARE(epochSpy.at(0).at(0).value<CEpochSettings>().measEventDur(), 7);
        QCOMPARE(job->epochSettings().measEventDur(), 7);

        CSELSettings sel;
        sel.setSELThreshold(123);
        job->setSELSettings(sel);
        job->setSELSettings(sel);
        QCOMPARE(seSpy.count(), 2);
        QCOMPARE(job->SELSettings().SELThreshold(), 123);

        CImpDetectSettings imp;
        imp.setLogImpulseLength(77);
        job->setImpDetectSettings(imp);
        QCOMPARE(impSpy.count(), 1);
        QCOMPARE(impSpy.at(0).at(0).value<CImpDetectSettings>().logImpulseLength(), 77);

        CClickDetectSettings click;
        click.setLogClickLength(55);
        job->setClickDetectSettings(click);
        QCOMPARE(clickSpy.count(), 1);
        QCOMPARE(clickSpy.at(0).at(0).value<CClickDetectSettings>().logClickLength(), 55);

        // 3.75 has an exact form in float and in double, so narrowing it for the signal loses
        // nothing and both checks can ask for equality.
        job->setGain(3.75);
        job->setGain(3.75);
        QCOMPARE(gainSpy.count(), 2);
        QCOMPARE(gainSpy.at(0).at(0).typeId(), QMetaType::Float);
        QCOMPARE(gainSpy.at(0).at(0).toFloat(), 3.75f);
        QCOMPARE(job->gain(), 3.75);

        // The filter is edited through a reference, which by itself sends nothing;
        // audioIrfilterChanged() has to be called afterwards to tell listeners.
        job->audioIrfilterPar().order = 6;
        job->audioIrfilterChanged();
        QCOMPARE(filterSpy.count(), 1);

        const HylTriggerList list{eventTrigger(0)};
        job->setTriggers(list);
        job->setTriggers(list);
        QCOMPARE(trigSpy.count(), 2);

        // Values that change without a signal.
        job->setSignalPowerSet(CSignalPowerSettings());
        job->setChrtSettings(CChartsSettings());
        job->setSrvStreamSettings(CServerStreamSettings());
        // The earlier calls add up to 2 + 1 + 2 + 1 + 1 = 7, so the three setters just called
        // added nothing to these spies.
        QCOMPARE(logSpy.count() + epochSpy.count() + seSpy.count() + impSpy.count() + clickSpy.count(), 7);
    }

    void noiseFilterTime_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("stored");
        // Values below 10 are not raised to 10 but replaced by the default of 20: 9 and -30 both
        // give 20, while 10 stays 10.
        QTest::newRow("9 is too short") << 9 << 20;
        QTest::newRow("10 is the least") << 10 << 10;
        QTest::newRow("longer") << 45 << 45;
        QTest::newRow("zero") << 0 << 20;
        QTest::newRow("negative") << -30 << 20;
    }
    void noiseFilterTime()
    {
        QFETCH(int, given);
        QFETCH(int, stored);
        auto job = newJob();
        // 33 is neither the default nor an expected result, so a 20 afterwards proves a
        // replacement and not a value left alone.
        job->setNoiseFiltTime(33);
        job->setNoiseFiltTime(given);
        QCOMPARE(job->noiseFiltTime(), stored);
    }

    void retrievalRangeParts()
    {
        auto job = newJob();
        const QDateTime start(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
        job->setStartRetrieve(start);
        // The QDate overload changes the day and keeps the time, the QTime overload does the
        // reverse: 2024-05-06 07:08:09 becomes 2025-01-02 07:08:09 and then 2025-01-02 23:00:00.
        job->setStartRetrieve(QDate(2025, 1, 2));
        QCOMPARE(job->startRetrieve(), QDateTime(QDate(2025, 1, 2), QTime(7, 8, 9), Qt::UTC));
        job->setStartRetrieve(QTime(23, 0));
        QCOMPARE(job->startRetrieve(), QDateTime(QDate(2025, 1, 2), QTime(23, 0), Qt::UTC));
        job->setEndRetrieve(start);
        job->setEndRetrieve(QTime(1, 2, 3));
        QCOMPARE(job->endRetrieve(), QDateTime(QDate(2024, 5, 6), QTime(1, 2, 3), Qt::UTC));
    }

    void addresses_data()
    {
        QTest::addColumn<bool>("connect");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("address");
        // For the connect address, octets left empty after the first are filled with 0: "1...4"
        // has two gaps and becomes 1.0.0.4. An empty first octet is refused, and the allowed
        // address is taken as written, without filling.
        QTest::newRow("connect: empty octets") << true << "192.168.." << true << "192.168.0.0";
        QTest::newRow("connect: inner gap") << true << "192.168..1" << true << "192.168.0.1";
        QTest::newRow("connect: run of dots") << true << "1...4" << true << "1.0.0.4";
        QTest::newRow("connect: trailing dot") << true << "10.0.0." << true << "10.0.0.0";
        QTest::newRow("connect: complete") << true << "172.16.5.9" << true << "172.16.5.9";
        QTest::newRow("connect: leading dot") << true << ".1.2.3" << false << QString();
        QTest::newRow("connect: words") << true << "device" << false << QString();
        QTest::newRow("allowed: no completion") << false << "10.0.0." << false << QString();
        QTest::newRow("allowed: complete") << false << "10.0.0.7" << true << "10.0.0.7";
    }
    void addresses()
    {
        QFETCH(bool, connect);
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, address);
        auto job = newJob();
        const bool ok = connect ? job->setAddressConnect(text) : job->setAddressAllowed(text);
        const QHostAddress result = connect ? job->addressConnect() : job->addressAllowed();
        QCOMPARE(ok, valid);
        if (valid)
            QCOMPARE(result, QHostAddress(address));
        else
            QVERIFY(result.isNull());
    }

    void signalPowerFollowsArrayOrSingleChannel_data()
    {
        QTest::addColumn<bool>("arrayRegime");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("enabled");
        // Expected is an array regime or exactly one channel: without an array, two channels
        // switch signal power off just as none does; with an array the number does not matter.
        QTest::newRow("one channel, no array") << false << 1 << true;
        QTest::newRow("two channels, no array") << false << 2 << false;
        QTest::newRow("no channel, no array") << false << 0 << false;
        QTest::newRow("two channels, array") << true << 2 << true;
        QTest::newRow("no channel, array") << true << 0 << true;
    }
    void signalPowerFollowsArrayOrSingleChannel()
    {
        QFETCH(bool, arrayRegime);
        QFETCH(int, channels);
        QFETCH(bool, enabled);
        // The job starts in the opposite regime, and the flag is set to the opposite of the
        // expected result, so the value checked can come only from setArrayRegime().
        auto job = newJob(!arrayRegime);
        QList<HylDeviceId> list;
        for (int i = 0; i < channels; ++i)
            list << dev(HYL_DEV_HYDREL_HF, 100 + i);
        job->setChannelDevices(list);
        job->signPowerSet().setEnabled(!enabled);
        job->setArrayRegime(arrayRegime);
        QCOMPARE(job->isArrayRegime(), arrayRegime);
        QCOMPARE(job->signPowerSet().isEnabled(), enabled);
    }

    void hasAnyLogging_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("on");
        QTest::addColumn<bool>("expected");
        QTest::newRow("nothing live") << true << "" << false;
        QTest::newRow("nothing replay") << false << "" << false;
        // WAV and FFT logging count for a live job, FFT made from WAV for a replay. The epoch,
        // exposure, impulse and click modes are tried in one of the two settings each.
        QTest::newRow("WAV live") << true << "wav" << true;
        QTest::newRow("WAV replay ignored") << false << "wav" << false;
        QTest::newRow("FFT live") << true << "fft" << true;
        QTest::newRow("FFT replay ignored") << false << "fft" << false;
        QTest::newRow("FFT from WAV replay") << false << "fftFromWav" << true;
        QTest::newRow("FFT from WAV live ignored") << true << "fftFromWav" << false;
        QTest::newRow("program epoch") << false << "epochProg" << true;
        QTest::newRow("device epoch") << true << "epochDev" << true;
        QTest::newRow("sound exposure") << false << "sel" << true;
        QTest::newRow("impulses") << true << "imp" << true;
        QTest::newRow("clicks") << false << "click" << true;
        // A mode of 2 is set and still does not count as logging: the question is whether the mode
        // is 1, not whether it is non-zero.
        QTest::newRow("mode 2 is not on") << true << "wav2" << false;
    }
    void hasAnyLogging()
    {
        QFETCH(bool, live);
        QFETCH(QString, on);
        QFETCH(bool, expected);
        auto job = newJob();
        const HylLogMode one{1};
        if (on == "wav")
            job->logSettings().setLogWAVEMode(one);
        if (on == "wav2")
            job->logSettings().setLogWAVEMode(HylLogMode(2));
        if (on == "fft")
            job->logSettings().setLogFftMode(one);
        if (on == "fftFromWav")
            job->logSettings().setFftFromWAVE(one);
        if (on == "epochProg")
            job->epochSettings().setLogEpochProgMode(one);
        if (on == "epochDev")
            job->epochSettings().setLogEpochDevMode(one);
        if (on == "sel")
            job->SELSettings().setLogSoundExposureMode(one);
        if (on == "imp")
            job->impDetectSettings().setLogImpulseMode(one);
        if (on == "click")
            job->clickDetectSettings().setLogClickMode(one);
        QCOMPARE(job->hasAnyLogging(live), expected);
    }

    void copyAddParamsTakesTwoLogValues()
    {
        auto from = newJob();
        from->logSettings().setWavTimeLog(HylLogMode(1));
        from->logSettings().setFftFromWAVE(HylLogMode(2));
        from->logSettings().setLogWAVEMode(HylLogMode(1));
        auto job = newJob();
        // Two values cross over, wavTimeLog and fftFromWAVE; the WAVE log mode of the source stays
        // behind and the target keeps its 0. A null source is ignored and leaves the earlier copy
        // in place.
        job->copyAddParams(from);
        QCOMPARE(int(job->logSettings().wavTimeLog()), 1);
        QCOMPARE(int(job->logSettings().fftFromWAVE()), 2);
        QCOMPARE(int(job->logSettings().logWAVEMode()), 0);
        job->copyAddParams(nullptr);
        QCOMPARE(int(job->logSettings().wavTimeLog()), 1);
    }

    void setChannelDevicesSignalsKeepsModesDropsTags()
    {
        auto job = newJob();
        job->setChannelDevices({dev(HYL_DEV_HYDREL_HF, 7), dev(HYL_DEV_HYDREL_AF, 3)});
        job->setRegFFTMode(FFTMode(2));
        job->setRegWAVEMode(WAVEMode(1));
        job->setRefType(eReferenceType(3));
        job->jobDevSettings(dev(HYL_DEV_HYDREL_HF, 7))->setWavRate(SampRate(64000));
        job->setChartDisp(false, dev(HYL_DEV_HYDREL_HF, 7));

        RegimeRecorder rec(job.get());
        // The list is the same, yet the entries are built anew: the rate of 64000 is gone and the
        // chart flag is back to true. The FFT, WAVE and reference modes are carried over and
        // signalled again.
        job->setChannelDevices({dev(HYL_DEV_HYDREL_HF, 7), dev(HYL_DEV_HYDREL_AF, 3)});
        // The FFT mode setter runs while the fresh entries still hold WAVE mode 0.
        QCOMPARE(rec.events, QStringList({"FFT=2", "WAVE=0", "WAVE=1", "Ref=3"}));
        const TarnDeviceSettings *s = job->jobDevSettings(dev(HYL_DEV_HYDREL_HF, 7));
        QVERIFY(s);
        QVERIFY(s->map().empty());
        QVERIFY(s->chartDisp());
        QCOMPARE(int(s->regFFTMode()), 2);
        QCOMPARE(int(s->regWAVEMode()), 1);
        QCOMPARE(int(s->refType()), 3);
        QCOMPARE(job->jobSettings().size(), 2);
        // Map order: type, then serial.
        QCOMPARE(job->jobSettings().firstKey(), dev(HYL_DEV_HYDREL_HF, 7));
    }

    void arrayChannelForcesStreamRegimeZero()
    {
        auto job = newJob();
        job->setStreamReg(Regime(1));
        RegimeRecorder rec(job.get());
        // One array in the list is enough: the stream regime falls from 1 to 0 for the plain
        // device as well.
        job->setChannelDevices({dev(HYL_DEV_HYDREL_HF, 7), array(40, {41, 42})});
        QCOMPARE(int(job->regComStream()), 0);
        for (const TarnDeviceSettings &s : job->jobSettings())
            QCOMPARE(int(s.regStream()), 0);
        // The WAVE mode signalled is the effective one of the first entry.
        const int effective = int(job->jobSettings().first().checkWAVEReg());
        QCOMPARE(rec.events, QStringList({"FFT=0", QStringLiteral("WAVE=%1").arg(effective),
                                          QStringLiteral("WAVE=%1").arg(effective), "Ref=0"}));
        // The common value follows, so an emptied job keeps it.
        job->clearJobChannels();
        QCOMPARE(int(job->regComStream()), 0);
        QVERIFY(job->channelDevices().isEmpty());
    }

    void channelListRebuildsTriggerCopies()
    {
        auto job = newJob();
        job->setChannelDevices({dev(HYL_DEV_HYDREL_HF, 7)});
        job->setTriggers({eventTrigger(0), eventTrigger(1)});
        QCOMPARE(job->triggersByDevId(dev(HYL_DEV_HYDREL_HF, 7)).size(), size_t(2));
        // The trigger kept for a device is a separate object from the job's trigger of the same
        // number, so the pointers must differ.
        auto copy = job->triggerByDevId(dev(HYL_DEV_HYDREL_HF, 7), 1);
        QVERIFY(copy && copy != job->trigger(1));

        // With the new list the copies kept for the old device go, and AF 9 receives both of the
        // job's triggers without another setTriggers().
        job->setChannelDevices({dev(HYL_DEV_HYDREL_AF, 9)});
        QVERIFY(job->triggersByDevId(dev(HYL_DEV_HYDREL_HF, 7)).empty());
        QCOMPARE(job->triggersByDevId(dev(HYL_DEV_HYDREL_AF, 9)).size(), size_t(2));
        QVERIFY(job->compareTriggers(job->triggers()));
        QVERIFY(job->hasActiveTriggers());
    }

    void jobWideModesOnEmptyMap()
    {
        auto job = newJob();
        RegimeRecorder rec(job.get());
        // With no channels the setters still store the job-wide value and signal it.
        // setRegFFTMode() announces the WAVE mode too, which is why WAVE=3 comes twice, and
        // setStreamReg() at the end leaves no event.
        job->setRegWAVEMode(WAVEMode(3));
        job->setRegFFTMode(FFTMode(4));
        job->setRefType(eReferenceType(2));
        job->setStreamReg(Regime(0));
        QCOMPARE(rec.events, QStringList({"WAVE=3", "FFT=4", "WAVE=3", "Ref=2"}));
        QCOMPARE(int(job->regComWAVEMode()), 3);
        QCOMPARE(int(job->checkWAVEReg()), 3);
        QCOMPARE(int(job->regComFFTMode()), 4);
        QCOMPARE(int(job->regComRefType()), 2);
        QCOMPARE(int(job->regComStream()), 0);
    }

    void perDeviceValuesAndFallbacks()
    {
        auto job = newJob();
        const HylDeviceId first = dev(HYL_DEV_HYDREL_HF, 7);
        const HylDeviceId second = dev(HYL_DEV_HYDREL_AF, 3);
        const HylDeviceId stranger = dev(HYL_DEV_HYDREL_HF, 99);
        // The names first and second tell the places in the settings map, which sorts HF 7 before
        // AF 3, not those in this channel list. The job-wide stream regime goes with the first map
        // entry: writing 0 to second leaves regComStream() at 1, writing it to first turns it to
        // 0.
        job->setChannelDevices({second, first});
        job->setRefType(eReferenceType(1));
        RegimeRecorder rec(job.get());

        job->setStreamReg(Regime(0), second);
        QCOMPARE(int(job->regStream(second)), 0);
        QCOMPARE(int(job->regComStream()), 1);
        job->setStreamReg(Regime(0), first);
        QCOMPARE(int(job->regComStream()), 0);
        // Back to 1, so that the fallback for the unknown device can be told from the 0 stored for
        // second.
        job->setStreamReg(Regime(1), first);

        job->setRegFFTMode(FFTMode(5), second);
        job->setRegWAVEMode(WAVEMode(1), second);
        job->setRefType(eReferenceType(4), second);
        QCOMPARE(int(job->regFFTMode(second)), 5);
        QCOMPARE(int(job->regComFFTMode()), 0);
        QCOMPARE(int(job->regWAVEMode(second)), 1);
        QCOMPARE(int(job->refType(second)), 4);
        // The signals carry the effective WAVE mode, not the stored one: the stored mode is 0 at
        // the first WAVE signal and 1 at the second, yet both are expected to show the same value.
        const int effective = int(job->checkWAVEReg(second));
        QCOMPARE(rec.events, QStringList({"FFT=5", QStringLiteral("WAVE=%1").arg(effective),
                                          QStringLiteral("WAVE=%1").arg(effective), "Ref=4"}));

        // A device the job does not hold: common values, no change, no signal.
        rec.events.clear();
        job->setStreamReg(Regime(0), stranger);
        job->setRegFFTMode(FFTMode(6), stranger);
        job->setRegWAVEMode(WAVEMode(2), stranger);
        job->setRefType(eReferenceType(6), stranger);
        QVERIFY(rec.events.isEmpty());
        QVERIFY(!job->jobDevSetContain(stranger));
        QCOMPARE(job->jobDevSettings(stranger), nullptr);
        QCOMPARE(int(job->regStream(stranger)), 1);
        QCOMPARE(int(job->regFFTMode(stranger)), 0);
        QCOMPARE(int(job->refType(stranger)), 1);
        QCOMPARE(int(job->regWAVEMode(stranger)), 0);
        QVERIFY(job->chartDisp(stranger));
        // The write is dropped without creating an entry: the flag still reads true, and the map
        // keeps its size of 2.
        job->setChartDisp(false, stranger);
        QVERIFY(job->chartDisp(stranger));
        QCOMPARE(job->jobSettings().size(), 2);
    }

    void channelLookups()
    {
        auto job = newJob();
        job->setChannelDevices(
            {dev(HYL_DEV_HYDREL_HF, 7), dev(HYL_DEV_HYDREL_AF, 3), dev(HYL_DEV_HYDREL_AF, 7)});
        // The search goes by serial alone and returns the first hit: 7 stands at index 0 and 2
        // with different types and gives 0. ifDevInJob() compares the type as well, so HF 3 is not
        // found though AF 3 is there.
        QCOMPARE(job->findSerialChanlDev(3), 1);
        QCOMPARE(job->findSerialChanlDev(7), 0);
        QCOMPARE(job->findSerialChanlDev(8), -1);
        QVERIFY(job->ifDevInJob(dev(HYL_DEV_HYDREL_AF, 3)));
        QVERIFY(!job->ifDevInJob(dev(HYL_DEV_HYDREL_HF, 3)));

        HylDeviceId renamed = dev(HYL_DEV_HYDREL_AF, 7);
        renamed.setAlias("bow");
        // The channel to overwrite is found by serial too, so the AF id lands at index 0, where HF
        // 7 stood, and index 2 keeps its entry.
        job->updateChanlDev(renamed);
        QCOMPARE(job->channelDevices().at(0), renamed);
        QCOMPARE(job->channelDevices().at(0).alias(), std::string("bow"));
        QCOMPARE(job->channelDevices().at(2), dev(HYL_DEV_HYDREL_AF, 7));
        // A serial that no channel has is not appended.
        job->updateChanlDev(dev(HYL_DEV_HYDREL_HF, 12));
        QCOMPARE(job->channelDevices().size(), 3);
    }

    void counts()
    {
        auto job = newJob();
        QCOMPARE(job->numDevToWork(), 0u);
        QCOMPARE(job->numDevSetsToWork(), 0u);
        const HylDeviceId qvr = array(40, {41, 42, 43});
        job->setChannelDevices({qvr, dev(HYL_DEV_HYDREL_HF, 7)});
        // An array counts by its members and not for itself: 3 members + 1 plain device = 4.
        QCOMPARE(job->numDevToWork(), 4u);
        QCOMPARE(job->numDevSetsToWork(), 4u);
        HylDeviceId member = dev(HYL_DEV_PELLOW, 42);
        member.setHostDevNo(40);
        // The host number 40 leads from the member to the array's entry. Hiding one member and the
        // plain device leaves 4 - 2 = 2.
        job->setChartDisp(false, member);
        job->setChartDisp(false, dev(HYL_DEV_HYDREL_HF, 7));
        QCOMPARE(job->numDevSetsToWork(), 2u);
        // An array's own display flag does not count; its members' flags do.
        job->setChartDisp(false, qvr);
        QCOMPARE(job->numDevSetsToWork(), 2u);
    }

    void chartDisplayOfHostedDevices()
    {
        auto job = newJob();
        job->setChannelDevices({array(40, {41, 42}), dev(HYL_DEV_HYDREL_HF, 7)});
        HylDeviceId member = dev(HYL_DEV_PELLOW, 41);
        member.setHostDevNo(40);
        HylDeviceId orphan = dev(HYL_DEV_PELLOW, 51);
        orphan.setHostDevNo(50);

        QVERIFY(job->chartDisp(member));
        job->setChartDisp(false, member);
        QVERIFY(!job->chartDisp(member));
        // The flag sits in the array's entry under the member's serial, so hiding 41 leaves 42
        // shown.
        QVERIFY(!job->jobDevSettings(array(40, {}))->chartDisp(uint16_t(41)));
        QVERIFY(job->jobDevSettings(array(40, {}))->chartDisp(uint16_t(42)));

        // Host 50 is not in the job, so no entry can hold the flag: reading it answers true, and
        // writing it has no effect.
        QVERIFY(job->chartDisp(orphan));
        job->setChartDisp(false, orphan);
        QVERIFY(job->chartDisp(orphan));

        job->setChartDisp(false, dev(HYL_DEV_HYDREL_HF, 7));
        QVERIFY(!job->chartDisp(dev(HYL_DEV_HYDREL_HF, 7)));
        // Only the entry's own flag decides for a device with an entry.
        QVERIFY(job->chartDisp(array(40, {})));
    }

    void replaceJobSettingsReplacesTheStoredKey()
    {
        auto job = newJob();
        const HylDeviceId plain = dev(HYL_DEV_HYDREL_HF, 7);
        job->setChannelDevices({plain, array(40, {41})});
        job->jobDevSettings(plain)->setWavRate(SampRate(32000));

        HylDeviceId current(HYL_DEV_HYDREL_HF, 7, KvlNetHostInfo(KvlIpAddr("10.0.0.7")), "stern");
        // The new id has the type and serial of the old one and so equals it in a lookup; the key
        // object itself has to be exchanged, or the old alias and host would stay. The value moves
        // along: the rate of 32000 is still there.
        job->replaceJobSettings(current);
        QCOMPARE(job->jobSettings().size(), 2);
        const HylDeviceId stored = job->jobSettings().firstKey();
        QCOMPARE(stored.alias(), std::string("stern"));
        QCOMPARE(stored.netHostInfo().ipAddress().toInt(), KvlIpAddr("10.0.0.7").toInt());
        QCOMPARE(int(job->jobDevSettings(plain)->wavRate()), 32000);

        // Only array devices are re-keyed by checkQVRDevId.
        HylDeviceId again(HYL_DEV_HYDREL_HF, 7, KvlNetHostInfo(), "bow");
        job->checkQVRDevId(again);
        QCOMPARE(job->jobSettings().firstKey().alias(), std::string("stern"));
        const HylDeviceId grown = array(40, {41, 42, 43});
        job->checkQVRDevId(grown);
        // lastKey() is the array because keys sort by type first; its member list has grown from
        // one to three.
        QCOMPARE(job->jobSettings().lastKey().cDevIdList().size(), size_t(3));

        // No entry: nothing changes.
        job->replaceJobSettings(dev(HYL_DEV_HYDREL_AF, 1));
        QCOMPARE(job->jobSettings().size(), 2);
    }

    void memberListIntoArrayChannel()
    {
        auto job = newJob();
        // Both channels carry serial 40, so the member list must reach the one of array type and
        // pass over the other.
        job->setChannelDevices({dev(HYL_DEV_HYDREL_HF, 40), array(40, {})});

        auto qvr = std::make_shared<QvrDevice>();
        qvr->setSerial(40);
        const std::vector<HylDeviceId> members{dev(HYL_DEV_PELLOW, 41), dev(HYL_DEV_PELLOW, 42)};
        qvr->setDevList(&members, qvr);
        QVERIFY(job->setDevIdListToChannelDev(qvr));
        QVERIFY(job->channelDevices().at(0).cDevIdList().empty());
        QCOMPARE(job->channelDevices().at(1).cDevIdList().size(), size_t(2));
        QCOMPARE(job->channelDevices().at(1).cDevIdList().at(1).serialNo(), uint16_t(42));
        // The count follows the list just received: 1 plain device + 2 members = 3.
        QCOMPARE(job->numDevToWork(), 3u);

        // A record of another kind with the serial of the array channel does not qualify.
        auto plain = std::make_shared<HylDevice>(HYL_DEV_QVR);
        plain->setSerial(40);
        QVERIFY(!job->setDevIdListToChannelDev(plain));
        auto other = std::make_shared<QvrDevice>();
        other->setSerial(41);
        // Serial 41 is the number of a member, not of a channel, so nothing matches; a null device
        // is answered with false as well.
        QVERIFY(!job->setDevIdListToChannelDev(other));
        QVERIFY(!job->setDevIdListToChannelDev(nullptr));
    }
};

// No widget is created here, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestTarnJob)
#include "tst_tarnjob.moc"
