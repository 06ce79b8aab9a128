/*
 * Exercises settings records through their setters and through INI text. Round trips set up a
 * record, save it into a KvlSettingsMap, load that map into a second record and compare; other
 * tests load hand-written text to show what absent or bad entries do. Qt Test finds the private
 * slots through moc and runs a slot once per table row where a slot of the same name ending in
 * _data supplies rows. The tests share no state, as each builds its own records and maps.
 */
#include <QtTest>

#include <memory>

#include "qtcommon/settings/CChartsSettings.h"
#include "qtcommon/settings/CReferencesSettings.h"
#include "qtcommon/settings/CServerStreamSettings.h"
#include "qtcommon/settings/CSignalPowerSettings.h"
#include "qtcommon/settings/TarnDeviceSettings.h"
#include "qtcommon/settings/TarnJobDetails.h"
#include "support/LogCapture.h"
#include "support/SettingsText.h"

// Signal power, chart, data-server, reference, device and job-detail records on INI files written by
// the tests.
class TestJobSettingsRecords : public QObject
{
    Q_OBJECT
private:
    // The caller owns the map. In load(ini(...).get(), ...) the temporary lives until the end of
    // the full expression, so the raw pointer is good for that call and no longer; tests that save
    // and read back keep the map in a local.
    static std::unique_ptr<KvlSettingsMap> ini(const QByteArray &text) { return settingsFromText(text); }

    static QPair<int, int> waveBand(const CSignalPowerSettings &s)
    {
        return {s.minFreqWave(), s.maxFreqWave()};
    }
    static QPair<int, int> fftBand(const CSignalPowerSettings &s) { return {s.minFreqFFT(), s.maxFreqFFT()}; }

private slots:
    // --- signal power ------------------------------------------------------------------------

    void signalPowerRatesAndBins()
    {
        // At this rate the usable band ends at 0.4 * 64000 = 25600 Hz and is split into 410 bins
        // of 62.44 Hz. dFreqResWave() keeps the fraction, freqResWave() gives 62.
        CSignalPowerSettings s;
        s.setRates(64000, 64000, true);
        QCOMPARE(waveBand(s), qMakePair(0, 25600));
        QCOMPARE(fftBand(s), qMakePair(0, 25600));
        QVERIFY(qAbs(s.dFreqResWave() - 25600.0 / 410.0) < 1e-9);
        QCOMPARE(s.freqResWave(), 62);
        QCOMPARE(s.freqResFFT(), 62);
        QVERIFY(s.isEnabled());
        QVERIFY(s.isSameRanges());

        s.setMinFreqWave(1000);
        s.maxFreqWave() = 20000;
        // Bins come from the exact resolution: 1000 / 62.44 = 16.02 gives 16 and 20000 / 62.44 =
        // 320.3 gives 320. Dividing by the whole number 62 would put the upper edge at 322.
        QCOMPARE(s.getMinBinIndWave(), 16);
        QCOMPARE(s.getMaxBinIndWave(410), 320);

        s.setRates(64000, 64000, true); // same rates: a fitting band stays, the spectrum follows
        QCOMPARE(waveBand(s), qMakePair(1000, 20000));
        QCOMPARE(fftBand(s), qMakePair(1000, 20000));

        // Switched off, the band limits nothing: the bins run from 0 to the count passed in.
        s.setEnabled(false);
        QCOMPARE(s.getMinBinIndWave(), 0);
        QCOMPARE(s.getMaxBinIndWave(410), 410);

        CSignalPowerSettings none; // rate 0: no resolution
        none.setMaxFreqFFT(500);
        QCOMPARE(none.getMinBinIndFFT(), 0);
        QCOMPARE(none.getMaxBinIndFFT(77), 77);
    }

    // Rows hold the band asked for and the band left by setRates() at 64000. An upper edge beyond
    // 25600 is cut to it; if the lower edge is then not below the upper one, equal edges included,
    // the band falls back to 0 to 25600.
    void signalPowerBandFitting_data()
    {
        QTest::addColumn<int>("minHz");
        QTest::addColumn<int>("maxHz");
        QTest::addColumn<int>("fittedMin");
        QTest::addColumn<int>("fittedMax");
        QTest::newRow("fits") << 1000 << 20000 << 1000 << 20000;
        QTest::newRow("upper edge cut") << 25000 << 30000 << 25000 << 25600;
        QTest::newRow("lower edge above the band") << 26000 << 30000 << 0 << 25600;
        QTest::newRow("edges meet after cutting") << 25600 << 30000 << 0 << 25600;
        QTest::newRow("reversed") << 2000 << 1000 << 0 << 25600;
    }

    void signalPowerBandFitting()
    {
        QFETCH(int, minHz);
        QFETCH(int, maxHz);
        QFETCH(int, fittedMin);
        QFETCH(int, fittedMax);
        CSignalPowerSettings s;
        // The first call establishes the rate, and the repeat at the same rate fits the edges set
        // in between. One call after the setters would be a change of rate, which resets the band
        // instead of fitting it.
        s.setRates(64000, 64000, true);
        s.setMinFreqWave(minHz);
        s.setMaxFreqWave(maxHz);
        s.setRates(64000, 64000, true);
        QCOMPARE(waveBand(s), qMakePair(fittedMin, fittedMax));

        s.setRates(32000, 32000, true); // a new rate resets the band to the full usable band
        QCOMPARE(waveBand(s), qMakePair(0, 12800));
    }

    // Follows SameRanges through rate changes. Unequal rates turn it off, and a return to equal
    // rates does not turn it on again. While it is on, an enabled setRates() copies the wave band
    // to the spectrum.
    void signalPowerSameRanges()
    {
        CSignalPowerSettings s;
        s.setRates(64000, 64000, true);
        s.setMinFreqWave(1000);
        s.setMaxFreqWave(20000);
        s.setMinFreqFFT(500);
        s.setMaxFreqFFT(600);
        s.setRates(64000, 64000, false); // not enabled: the spectrum band stays as fitted
        QCOMPARE(fftBand(s), qMakePair(500, 600));
        QVERIFY(s.isSameRanges());
        QVERIFY(!s.isEnabled());

        s.setRates(64000, 32000, true);
        QVERIFY(!s.isSameRanges());
        // Each band is judged by its own rate: the wave rate is unchanged and keeps its edges,
        // while the spectrum rate has halved and resets to 0.4 * 32000 = 12800.
        QCOMPARE(waveBand(s), qMakePair(1000, 20000));
        QCOMPARE(fftBand(s), qMakePair(0, 12800));
        QCOMPARE(s.freqResFFT(), 31); // 12800 / 410 = 31.2
        s.setMinFreqFFT(900);
        s.setRates(64000, 64000, true); // SameRanges is now off: no copying
        // The spectrum rate changed again, so the 900 Hz edge is lost to the reset. A copy would
        // have given 1000 to 20000.
        QCOMPARE(fftBand(s), qMakePair(0, 25600));

        s.setDefWave();
        QCOMPARE(waveBand(s), qMakePair(0, 25600));
    }

    // Neither copying nor assigning hands over SameRanges, and equality ignores it: the source has
    // it off, both results have it on and still compare equal.
    void signalPowerCopiesAndEquality()
    {
        CSignalPowerSettings src;
        src.setRates(64000, 32000, true);
        QVERIFY(!src.isSameRanges());
        const CSignalPowerSettings copy(src);
        QVERIFY(copy.isSameRanges());
        QVERIFY(copy == src);
        QCOMPARE(copy.dFreqResFFT(), src.dFreqResFFT());

        CSignalPowerSettings target;
        target.setSameRanges(true);
        target = src;
        QVERIFY(target.isSameRanges());
        QVERIFY(target == src);
        target.setMaxFreqWave(100);
        QVERIFY(target != src);
    }

    void signalPowerSaveLoad()
    {
        CSignalPowerSettings s;
        s.setRates(64000, 64000, true);
        s.setMinFreqWave(1000);
        s.setMaxFreqWave(20000);
        auto f = ini("");
        s.save(f.get(), QStringLiteral("SignalPower"));
        CSignalPowerSettings back;
        back.load(f.get(), QStringLiteral("SignalPower"));
        QVERIFY(back == s);
        // Bin 320 needs the resolution as well as the edges, so the load must bring it back
        // without a setRates() call.
        QCOMPARE(back.getMaxBinIndWave(410), 320);

        CSignalPowerSettings partial;
        partial.load(ini("[SignalPower]\nSmplRangeWave=64000\nEnabled=true\n").get(),
                     QStringLiteral("SignalPower"));
        // freqResWave() stays 0 with no entry to fill it, while dFreqResWave() is worked out from
        // the rate.
        QCOMPARE(partial.freqResWave(), 0);
        QVERIFY(qAbs(partial.dFreqResWave() - 25600.0 / 410.0) < 1e-9);
        QCOMPARE(partial.isSameRanges(), false);
    }

    // --- charts and data server --------------------------------------------------------------

    void chartsMarkerSizeOnlyWhenPresent()
    {
        // Absent keys are treated in two ways: a missing markerSize keeps the value the record
        // had, first the default 7, but a missing chartMarkers switches the markers off, as the
        // second load shows.
        CChartsSettings c;
        c.load(ini("[ChartsSettings]\nlgndAlignment=2\nchartMarkers=true\n").get(),
               QStringLiteral("ChartsSettings"));
        QCOMPARE(c.lgndAlignment(), Qt::AlignRight);
        QVERIFY(c.isChartMarkers());
        QCOMPARE(c.markerSize(), 7);
        c.load(ini("[ChartsSettings]\nmarkerSize=3\n").get(), QStringLiteral("ChartsSettings"));
        QVERIFY(!c.isChartMarkers());
        QCOMPARE(c.markerSize(), 3);

        auto f = ini("");
        c.save(f.get(), QStringLiteral("ChartsSettings"));
        CChartsSettings back;
        back.load(f.get(), QStringLiteral("ChartsSettings"));
        QVERIFY(back == c);
    }

    // isStream() tells whether something is sent, isStatsStream() whether a statistic is among it.
    // Signal power alone satisfies the first and not the second; peak alone satisfies both.
    void serverStreamDefaultsAndSwitches()
    {
        CServerStreamSettings s;
        QCOMPARE(s.UDPServerPort(), 54545);
        QVERIFY(s.isStreamSgnPower());
        QVERIFY(s.isUseDevAlias());
        QCOMPARE(s.messageID(), std::string("PMTN"));
        QVERIFY(s.isStream());
        QVERIFY(!s.isStatsStream());
        s.setStreamSgnPower(false);
        QVERIFY(!s.isStream());
        s.setStreamPeak(true);
        QVERIFY(s.isStream());
        QVERIFY(s.isStatsStream());
    }

    // With withPort true, the port changes only for a value that is present and fits 16 bits. An
    // absent group, an absent key or a number above 65535 leaves it as it was.
    void serverStreamPortHandling()
    {
        CServerStreamSettings s;
        s.setUDPServerPort(6000);
        s.setStreamSELcum(true);
        auto f = ini("");
        s.save(f.get(), QStringLiteral("ProgServerStream"), false);
        f->beginGroup(QStringLiteral("ProgServerStream"));
        // The count guards the set of keys written without the port; one more or one fewer fails
        // here.
        QCOMPARE(f->childKeys().size(), 5);
        f->endGroup();

        // withPort false never touches the port, even when the group holds one.
        auto withPortKey = ini("[ProgServerStream]\nUDPServerPort=7000\nisStreamPeak=true\n");
        CServerStreamSettings a;
        a.load(withPortKey.get(), QStringLiteral("ProgServerStream"), false);
        QCOMPARE(a.UDPServerPort(), 54545);
        QVERIFY(a.isStreamPeak());
        // Signal power is on in a new record, but its key is absent here, so the load turns it
        // off. Switches do not keep their old value as the port does.
        QVERIFY(!a.isStreamSgnPower());
        a.load(withPortKey.get(), QStringLiteral("ProgServerStream"), true);
        QCOMPARE(a.UDPServerPort(), 7000);
        a.load(ini("[ProgServerStream]\nisStreamPeak=true\n").get(), QStringLiteral("ProgServerStream"),
               true);
        QCOMPARE(a.UDPServerPort(), 7000);
        // Beyond 16 bits, the port is kept rather than taken by its low bits (4464), and named.
        auto beyond = ini("[ProgServerStream]\nUDPServerPort=70000\n");
        a.load(beyond.get(), QStringLiteral("ProgServerStream"), true);
        QCOMPARE(a.UDPServerPort(), 7000);
        QCOMPARE(beyond->notes().size(), 1);
        QCOMPARE(beyond->notes().first().problem,
                 QStringLiteral("[ProgServerStream] UDPServerPort is not a port number"));

        // Per-instance port file.
        CServerStreamSettings inst;
        // Port 1 sits under another group and must not be picked up.
        inst.loadInstance(ini("[Other]\nUDPServerPort=1\n").get(), QStringLiteral("ProgServerStream"), true);
        QCOMPARE(inst.UDPServerPort(), 54545);
        auto instFile = ini("");
        s.saveInstance(instFile.get(), QStringLiteral("ProgServerStream"), true);
        inst.loadInstance(instFile.get(), QStringLiteral("ProgServerStream"), true);
        QCOMPARE(inst.UDPServerPort(), 6000);
        s.save(f.get(), QStringLiteral("Both"), true);
        CServerStreamSettings both;
        both.load(f.get(), QStringLiteral("Both"), true);
        QVERIFY(both == s);

        // These four values differ from the defaults (54545, on, on, PMTN), so a field left out of
        // the copy constructor or the assignment would show.
        CServerStreamSettings off;
        off.setUDPServerPort(5000);
        off.setStreamSgnPower(false);
        off.setUseDevAlias(false);
        off.setMessageID("XYZ");
        CServerStreamSettings copy(off);
        CServerStreamSettings assigned;
        assigned = off;
        for (const auto &r : {copy, assigned}) {
            QCOMPARE(r.UDPServerPort(), 5000);
            QVERIFY(!r.isStream());
            QVERIFY(!r.isUseDevAlias());
            QCOMPARE(r.messageID(), std::string("XYZ"));
        }
    }

    // --- references and job details ----------------------------------------------------------

    void referencesGainInTenths_data()
    {
        // The gain is stored as a whole number of tenths, cut toward zero: 1.55 becomes 15 and
        // loads as 1.5, -0.25 becomes -2 and loads as -0.2. Rounding down would have made the
        // second -3.
        QTest::addColumn<double>("gain");
        QTest::addColumn<int>("stored");
        QTest::addColumn<double>("loaded");
        QTest::newRow("default") << 0.0 << 0 << 0.0;
        QTest::newRow("1.55") << 1.55 << 15 << 1.5;
        QTest::newRow("-0.25") << -0.25 << -2 << -0.2;
        // Converting NaN to an integer is undefined in C++, so the record has to settle on a
        // number first; 0 is expected.
        QTest::newRow("not a number") << qQNaN() << 0 << 0.0;
    }

    void referencesGainInTenths()
    {
        QFETCH(double, gain);
        QFETCH(int, stored);
        QFETCH(double, loaded);
        CReferencesSettings r;
        r.setGain(gain);
        auto f = ini("");
        r.save(f.get(), QStringLiteral("Reference"));
        f->beginGroup(QStringLiteral("Reference"));
        QCOMPARE(f->value("AudioGain").toInt(), stored);
        // Nothing but the gain was set, so these are the defaults a new record writes.
        QCOMPARE(f->value("dB_Reference").toInt(), 48);
        QCOMPARE(f->value("ReferenceStep").toInt(), 6);
        QCOMPARE(f->value("PlotSizeMode").toInt(), 0);
        QCOMPARE(f->value("PlotGrouping").toInt(), 0);
        QCOMPARE(f->value("WaveTimeLength").toInt(), 1);
        f->endGroup();
        CReferencesSettings back;
        // Starts away from the expected values, so a load that leaves the gain untouched fails
        // even in the rows expecting 0.
        back.setGain(9.0);
        back.load(f.get(), QStringLiteral("Reference"));
        QCOMPARE(back.gain(), loaded);
    }

    void jobDetails()
    {
        TarnJobDetails d;
        QCOMPARE(d.getTtitles(),
                 QStringLiteral("Client: Client;  \tJob: Untitled Job;  \tPersonnel: Personnel"));
        // A %2 in the client's name must come through as text. Chained QString::arg() calls would
        // take it for a placeholder and could produce "Port Untitled Job Authority".
        d.setClient(QStringLiteral("Port %2 Authority"));
        QCOMPARE(d.getTtitles(),
                 QStringLiteral("Client: Port %2 Authority;  \tJob: Untitled Job;  \tPersonnel: Personnel"));
        d.load(ini("[JobDetails]\nJobName=Survey\nOperator=Ann\nClient=C\nPersonnel=P\n").get(),
               QStringLiteral("JobDetails"));
        QCOMPARE(d.jobName(), QStringLiteral("Survey"));
        QCOMPARE(d.description(), QString());
        auto f = ini("");
        d.setDescription(QStringLiteral("Line 1, then more"));
        d.save(f.get(), QStringLiteral("JobDetails"));
        TarnJobDetails back;
        back.load(f.get(), QStringLiteral("JobDetails"));
        QCOMPARE(back.description(), d.description());
        QCOMPARE(back.operatorName(), QStringLiteral("Ann"));
    }

    // --- device settings ---------------------------------------------------------------------

    void deviceWaveRegime_data()
    {
        // The expected column is the number checkWAVEReg() returns. Both rows with a regime other
        // than 1 give 2. In regime 1, wave modes 0 and 1 give 0 and 1; for mode 2 the FFT mode
        // decides, where 4 gives 0 and 3, 6 and 10 give 2. Mode 3 with FFT mode 9 gives 0.
        QTest::addColumn<int>("regime");
        QTest::addColumn<int>("wave");
        QTest::addColumn<int>("fft");
        QTest::addColumn<int>("expected");
        QTest::newRow("fresh") << 1 << 0 << 0 << 0;
        QTest::newRow("wave mode 1") << 1 << 1 << 7 << 1;
        QTest::newRow("regime 2") << 2 << 0 << 0 << 2;
        QTest::newRow("regime 0") << 0 << 1 << 4 << 2;
        QTest::newRow("wave 2, fft 6") << 1 << 2 << 6 << 2;
        QTest::newRow("wave 2, fft 4") << 1 << 2 << 4 << 0;
        QTest::newRow("wave 3, fft 9") << 1 << 3 << 9 << 0;
        QTest::newRow("wave 2, fft 10") << 1 << 2 << 10 << 2;
        QTest::newRow("wave 2, fft 3") << 1 << 2 << 3 << 2;
    }

    void deviceWaveRegime()
    {
        QFETCH(int, regime);
        QFETCH(int, wave);
        QFETCH(int, fft);
        QFETCH(int, expected);
        TarnDeviceSettings d;
        d.setStreamReg(TarnDeviceSettings::JobDevStreamRegime(regime));
        d.setRegWAVEMode(WAVEMode(wave));
        d.setRegFFTMode(FFTMode(fft));
        QCOMPARE(int(d.checkWAVEReg()), expected);
    }

    void deviceChannelDisplay()
    {
        TarnDeviceSettings d;
        QCOMPARE(int(d.regStream()), 1);
        QVERIFY(d.chartDisp());
        d.setChartDisp(true, 1);
        // Channel 3 was not set; such a channel reads as shown, even after a lower one has been
        // set.
        QVERIFY(d.chartDisp(3));
        d.setChartDisp(false, 3);
        QVERIFY(!d.chartDisp(3));
        QVERIFY(d.chartDisp(1));
        TarnDeviceSettings copy;
        // Assignment replaces the target's channels rather than merging them: 9 is hidden here and
        // reads as shown afterwards, because d never set it.
        copy.setChartDisp(false, 9);
        copy = d;
        QVERIFY(copy.chartDisp(9));
        QVERIFY(!copy.chartDisp(3));
    }

    void deviceSyncKeysAtCurrentLevel()
    {
        // These save() and load() calls take no group name and work at the map's current level, so
        // the caller opens and closes the group around them.
        TarnDeviceSettings d;
        d.setTimeSyncType(TarnDeviceSettings::SyncType(4));
        d.setSyncMaster(1234);
        auto f = ini("");
        f->beginGroup(QStringLiteral("Device"));
        d.save(f.get());
        f->endGroup();
        QCOMPARE(f->value("Device/SyncType").toInt(), 4);
        QCOMPARE(f->value("Device/SyncMaster").toInt(), 1234);
        TarnDeviceSettings back;
        f->beginGroup(QStringLiteral("Device"));
        back.load(f.get());
        f->endGroup();
        QCOMPARE(int(back.timeSyncType()), 4);
        QCOMPARE(back.syncMaster(), 1234);
        back.load(f.get()); // the root level has neither key
        // Absent sync keys reset the fields to 0; the 4 and 1234 loaded before are not kept.
        QCOMPARE(int(back.timeSyncType()), 0);
        QCOMPARE(back.syncMaster(), 0);
    }

    void deviceJobTagsOneKeyPerTag()
    {
        TarnDeviceSettings d;
        // The tags differ in form, with an unsigned number, a list and a negative number. The list
        // still takes a single key, hence three keys below.
        d.setTag(std::make_shared<HylAuxPinTag>(uint32_t(3)));
        d.setTag(std::make_shared<GtnDeviceListTag>(std::vector<uint16_t>{101, 102, 103}));
        d.setTag(std::make_shared<HylLogStartTimeTag>(int32_t(-20)));
        auto f = ini("");
        d.saveJobMap(f.get(), QStringLiteral("JobSetupTags"));
        f->beginGroup(QStringLiteral("JobSetupTags"));
        QCOMPARE(f->value("AUX_PIN").toString(), QStringLiteral("3"));
        QCOMPARE(f->childKeys().size(), 3);
        f->endGroup();

        TarnDeviceSettings back;
        back.loadJobMap(f.get(), QStringLiteral("JobSetupTags"));
        QCOMPARE(back.map().size(), size_t(3));
        QCOMPARE(back.toString(), d.toString());

        TarnDeviceSettings untouched;
        untouched.setTag(std::make_shared<HylAuxPinTag>(uint32_t(5)));
        // A missing group is no reset: the tag set beforehand stays.
        untouched.loadJobMap(f.get(), QStringLiteral("Missing"));
        QCOMPARE(untouched.map().size(), size_t(1));

        TarnDeviceSettings assigned;
        assigned = back;
        QCOMPARE(assigned.toString(), d.toString());
    }

    void deviceJobTagsDamagedEntriesAreSkipped()
    {
        // Two values cannot be taken as 32-bit numbers: "fast" is no number, and 99999999999
        // exceeds 4294967295. One key name is unknown. The valid entries among them must still
        // load.
        auto f = ini("[JobSetupTags]\nAUX_PIN=3\nFFT_SAMPLE_RATE=fast\nWAVE_GAIN=99999999999\nNO_SUCH_KEY=1\n"
                     "WAVE_SAMPLE_RATE=64000\nARRAY_SERIALS=1, 2\n");
        TarnDeviceSettings d;
        d.setTag(std::make_shared<HylWavBitDepthTag>(uint32_t(24)));
        LogCapture log;
        d.loadJobMap(f.get(), QStringLiteral("JobSetupTags"));
        const QString warnings = QString::fromStdString(log.text());
        // With MultilineOption, ^ matches at the start of each line, so the warning may come
        // anywhere in the captured text but must begin a line.
        QVERIFY2(warnings.contains(
                     QRegularExpression(QStringLiteral("^Job setup entry FFT_SAMPLE_RATE=fast .*skipped"),
                                        QRegularExpression::MultilineOption)),
                 qPrintable(warnings));
        QVERIFY2(warnings.contains(
                     QRegularExpression(QStringLiteral("^Job setup entry WAVE_GAIN=99999999999 .*skipped"),
                                        QRegularExpression::MultilineOption)),
                 qPrintable(warnings));
        QCOMPARE(int(d.auxFunc()), 3);
        QCOMPARE(uint32_t(d.wavRate()), 64000u);
        QCOMPARE(int(d.wavBitDepth()), 24); // kept: not in the group
        // A skipped entry leaves no tag behind, rather than one holding 0, so the map still shows
        // the value as not set.
        QVERIFY(d.map().count(FFT_SAMPLE_RATE) == 0);
        QVERIFY(d.map().count(WAVE_GAIN) == 0);
        // The cast gives null if the tag has another type; the QVERIFY then leaves the test before
        // the pointer is used.
        const auto list = std::dynamic_pointer_cast<GtnDeviceListTag>(d.map().at(ARRAY_SERIALS));
        QVERIFY(list);
        QCOMPARE(list->deviceList(), (std::vector<uint16_t>{1, 2}));
    }
};

// Runs with a QCoreApplication and no GUI. The Q_OBJECT class is defined in a .cpp, so its moc
// output has to be included below.
QTEST_GUILESS_MAIN(TestJobSettingsRecords)
#include "tst_jobsettingsrecords.moc"
