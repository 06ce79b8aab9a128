/*
 * Checks the epoch message window and the battery status window, both CDlgEpochMes, against jobs
 * made in memory. LiveJob puts a job and its devices into the controller and opens the window on
 * them. Events then reach the window through the controller's signals or by a direct call of
 * handleTrigActive, and the tests read the device's pane back as plain text. Widgets belong to a
 * device by their DevId property, which is how paneOf and panelOf find them. The job, its settings
 * and stored lines have to be in place before the window opens, and the window has to go before
 * they do.
 */
#include <QtTest>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTextEdit>

#include <memory>

#include "acoustics/KvlEpochProcessor.h"
#include "app/common/GuiFunctions.h"
#include "app/shell/CDevContrMesWdg.h"
#include "app/shell/CDlgEpochMes.h"
#include "app/shell/TarnResources.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "support/EnabledTrigger.h"
#include "support/GuiRender.h"
#include "support/JobFixture.h"
#include "support/ModalDriver.h"
#include "support/TimeZoneScope.h"

using GuiRender::Theme;

namespace {

// Reads a dynamic property. A widget without it gives a default HylDeviceId rather than an error,
// so it simply does not match the device looked for.
HylDeviceId devIdOf(const QObject *o)
{
    return o->property("DevId").value<HylDeviceId>();
}

// Gives nullptr when the window has no pane for the device. For an array the id to ask for is that
// of a member, since the panes belong to the members.
QTextEdit *paneOf(const CDlgEpochMes &dlg, const HylDeviceId &id)
{
    for (QTextEdit *pane : dlg.messagePanes())
        if (devIdOf(pane) == id)
            return pane;
    return nullptr;
}

QGroupBox *panelOf(const CDlgEpochMes &dlg, const HylDeviceId &id)
{
    for (QGroupBox *group : dlg.devicePanels())
        if (devIdOf(group) == id)
            return group;
    return nullptr;
}

template<typename T>
T *child(QWidget &w, const char *name)
{
    return GuiRender::child<T>(w, name);
}

// A live job of channel devices the controller knows, each with an enabled device trigger, and one
// enabled program trigger.
struct LiveJob : JobFixture
{
    std::shared_ptr<TarnJob> job;
    // The default rate of 8000 with four accumulated spectra gives the update rate of 25 that
    // triggerLines counts on. The job is made current first; the devices are then added to the
    // controller, and the triggers set last.
    explicit LiveJob(const QList<int> &serials, uint32_t fftRateHz = 8000)
    {
        job = makeCurrentJob(deviceIds(serials));
        for (int serial : serials) {
            std::shared_ptr<HylDevice> device = addKnownDevice(serial, fftRateHz);
            device->setTriggers({enabledTrigger(0)});
        }
        job->setTriggers({enabledTrigger(0)});
    }
    // The third argument is the file mode, off here; the first of the three null pointers after
    // the type is the job of replayed files, which fileMode passes. Declare the result after the
    // LiveJob, so that the window is destroyed first.
    std::unique_ptr<CDlgEpochMes> open(CDlgEpochMes::MESSAGE_WIN_TYPE type = CDlgEpochMes::EpochMessages)
    {
        return std::make_unique<CDlgEpochMes>(controller, nullptr, false, type, nullptr, nullptr, nullptr);
    }
};

// kind 0 makes a program event, shown with P, and kind 1 a device event, shown with U. State 2
// writes a line; state 3 does not. The default time is 2023-11-14 22:13:20 UTC.
SActiveTrigger trigEvent(const HylDeviceId &id, int kind, uint8_t state, int64_t time = 1700000000)
{
    SActiveTrigger ev;
    ev.devId = id;
    ev.trigType = TrigType(kind);
    ev.state = state;
    ev.time = time;
    ev.seqNum = 7;
    ev.trigger.setTrigNum(1);
    return ev;
}

// A temperature below -1000 leaves out the environment chunk and a negative battState the battery
// chunk; the tests pass -2000 and -1 for this. Temperature and humidity are in tenths: 215 is
// shown as 21.5 and 432 as 43.2.
std::shared_ptr<HylStatusDataPayload> statusPayload(int temperature, int humidity, int battState, int percent)
{
    std::shared_ptr<const HylStreamTempHumidChunk> env;
    std::shared_ptr<const HylStreamBatteryChunk> batt;
    if (temperature >= -1000) {
        auto *r = new stTEMPHUMID_CHUNK_V0{};
        r->temperature = int16_t(temperature);
        r->humidity = uint16_t(humidity);
        env = std::make_shared<HylStreamTempHumidChunkV0>(r);
    }
    if (battState >= 0) {
        auto *r = new stBATT_CHUNK_V0{};
        r->battStat = uint8_t(battState);
        r->battPercent = uint8_t(percent);
        // These fixed values come back in the battery part that statusLine_data expects, so the
        // two have to be changed together. The battery temperature is in tenths as well: 200 is
        // shown as 20.
        r->battCharge = 1500;
        r->battCapacity = 3000;
        r->battCurrent = -120;
        r->battVoltage = 3700;
        r->battTemperature = 200;
        r->battBoardVoltage = 3300;
        r->battMicroprocVoltage = 1800;
        batt = std::make_shared<HylStreamBatteryChunkV0>(r);
    }
    return std::make_shared<HylStatusDataPayload>(nullptr, nullptr, env, batt);
}

// An epoch processor of the controller holding n impulse lines for the device, as a running job has them.
struct StoredLines
{
    // The controller's table gets a bare pointer to proc, so this object must stay where it is and
    // be destroyed before the controller. Declared between the LiveJob and the window, it outlives
    // the window and goes before the job.
    TarnJobController &controller;
    HylDeviceId id;
    KvlEpochProcessor proc;
    StoredLines(TarnJobController &c, const HylDeviceId &devId, int n)
        : controller(c)
        , id(devId)
        , proc(devId)
    {
        for (int i = 1; i <= n; ++i) {
            auto imps = std::make_shared<SImpulseStatistics>();
            // The impulses lie one second apart and carry their own number as start sample, so
            // that a line read back from the pane tells which one it came from.
            imps->timeStamp = uint32_t(1700000000 + i);
            SImpulseStatistics::SIMP imp;
            imp.startSample = uint32_t(i);
            imps->impulses.push_back(imp);
            proc.handleImp(imps, devId);
        }
        TarnJobControllerTestAccess::epochProcs(controller).insert(id, &proc);
    }
    // Takes the entry out while proc still exists, so the controller is not left with a pointer to
    // a destroyed processor.
    ~StoredLines() { TarnJobControllerTestAccess::epochProcs(controller).remove(id); }
};

} // namespace

class TestEpochMonitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTarnResources();
        colorTheme = 1;
    }

    // The button column: none for one device; with two, the first pressed hides its panel and the last
    // one left cannot be pressed; an array device gives one panel and one button per member.
    void deviceButtons()
    {
        {
            LiveJob one({11});
            std::unique_ptr<CDlgEpochMes> dlg = one.open();
            QCOMPARE(dlg->devicePanels().size(), 1);
            QVERIFY(!dlg->devButtons());
            // isHidden() is asked because the window has not been shown: isVisible() would be
            // false for every child and prove nothing.
            QVERIFY(child<QScrollArea>(*dlg, "scaDevices")->isHidden());
        }
        {
            LiveJob two({11, 12});
            std::unique_ptr<CDlgEpochMes> dlg = two.open();
            dlg->show();
            CDevContrMesWdg *column = dlg->devButtons();
            QVERIFY(column);
            QCOMPARE(column->buttons().size(), 2);
            // Each button takes 58 pixels, so the column for two devices is 116 high.
            QCOMPARE(column->height(), 2 * 58);
            QCOMPARE(column->buttons().at(0)->text(),
                     QString::fromStdString(JobFixture::deviceId(11).friendly2Name()));
            const HylDeviceId first = JobFixture::deviceId(11), second = JobFixture::deviceId(12);
            QSignalSpy spy(column, &CDevContrMesWdg::signalContrDevBtn);
            column->buttons().at(0)->click();
            QVERIFY(panelOf(*dlg, first)->isHidden());
            column->buttons().at(1)->click();
            // A checked button stands for a hidden panel. The first click hid panel 11, so hiding
            // panel 12 as well would leave none; its button springs back and the panel stays.
            QVERIFY(!column->buttons().at(1)->isChecked());
            QVERIFY(panelOf(*dlg, second)->isVisible());
            QCOMPARE(spy.size(), 2); // hide the first, then "show" the refused one
            // Second emission, second argument: the refused click is reported as true, meaning
            // that the panel is to be shown.
            QCOMPARE(spy.at(1).at(1).toBool(), true);

            // A hidden panel's pane keeps its lines.
            dlg->handleTrigActive(trigEvent(first, 1, 2));
            // The line is added while the panel is hidden, so it is there when the next click on
            // the same button brings the panel back.
            QVERIFY(!paneOf(*dlg, first)->toPlainText().isEmpty());
            column->buttons().at(0)->click();
            QVERIFY(panelOf(*dlg, first)->isVisible());
        }
        {
            JobFixture jobs;
            HylDeviceId array(HYL_DEV_QVR, 500);
            // The job names just the array 500, so the window itself has to turn it into its
            // members. That is why the panel is looked up under 502.
            array.setDevIdList({HylDeviceId(HylDeviceType(15), 501), HylDeviceId(HylDeviceType(15), 502)});
            jobs.makeCurrentJob({array});
            CDlgEpochMes dlg(jobs.controller, nullptr, false, CDlgEpochMes::EpochMessages, nullptr, nullptr,
                             nullptr);
            QCOMPARE(dlg.devicePanels().size(), 2);
            QVERIFY(panelOf(dlg, HylDeviceId(HylDeviceType(15), 502)));
            QVERIFY(dlg.devButtons());
            QCOMPARE(dlg.devButtons()->buttons().size(), 2);
        }
    }

    // The expected u is the time between updates in hundredths of a second, cut to a whole number,
    // and n is the duration in seconds times 100 divided by u, cut again. For 0.128 s and 10 s
    // that is 12.8, cut to 12, and 1000 / 12 = 83.
    void lineNumbers_data()
    {
        QTest::addColumn<bool>("fileMode");
        QTest::addColumn<bool>("waveform");
        QTest::addColumn<uint32_t>("fftRate");
        QTest::addColumn<int>("accum");
        QTest::addColumn<int>("measEventDur");
        QTest::addColumn<int>("u");
        QTest::addColumn<int>("n");
        QTest::addColumn<uint32_t>("wavRate");
        // A replay goes by the spectra although a waveform rate is set, which gives 25 and not 12,
        // and the duration of 10 does not change its 4 updates.
        QTest::newRow("file mode") << true << false << 8000u << 4 << 10 << 25 << 4 << 64000u;
        // The device's waveform rate not known yet: a quarter of a second.
        QTest::newRow("waveform, duration 10") << false << true << 8000u << 4 << 10 << 25 << 40 << 0u;
        // A duration of -1 means that none is set, and the number of updates is then 4, as in file
        // mode.
        QTest::newRow("waveform, no duration") << false << true << 8000u << 4 << -1 << 25 << 4 << 0u;
        // The program's spectra of a live waveform at 64 kS/s: 16 × 512 / 64000 s = 0.128 s.
        QTest::newRow("waveform at 64 kS/s") << false << true << 8000u << 4 << 10 << 12 << 83 << 64000u;
        // 4 × 512 / 8000 s = 0.256 s
        QTest::newRow("spectra") << false << false << 8000u << 4 << 10 << 25 << 40 << 0u;
        // 2 × 512 / 8000 s = 0.128 s, so u is 12, and a duration of 3 s gives 300 / 12 = 25.
        QTest::newRow("spectra, 2 accumulations") << false << false << 8000u << 2 << 3 << 12 << 25 << 0u;
        // Without a rate there is no time between updates: u stays 0 and n takes the value 4
        // instead of being divided by it.
        QTest::newRow("rate 0") << false << false << 0u << 4 << 10 << 0 << 4 << 0u;
    }
    void lineNumbers()
    {
        QFETCH(bool, fileMode);
        QFETCH(bool, waveform);
        QFETCH(uint32_t, fftRate);
        QFETCH(int, accum);
        QFETCH(int, measEventDur);
        QFETCH(uint32_t, wavRate);
        // The expected numbers are worked out with 512 points between spectra. The parameters are
        // shared by the program, so another value is reported here and not as a puzzling mismatch
        // in a row.
        QVERIFY(FFT_Params_WAV.snapshot().ptsBtwFft == 512);
        HylJobSettings settings;
        settings.setFftRate(SampRate(fftRate));
        // With 0 the rate is left unset, which is how a device looks whose waveform rate is not
        // known yet.
        if (wavRate)
            settings.setWavRate(SampRate(wavRate));
        settings.setFftAccum(uint32_t(accum));
        HylDevice device;
        device.setJobSettings(settings);
        const CDlgEpochMes::LineNumbers numbers
            = CDlgEpochMes::lineNumbers(fileMode, waveform, &device, measEventDur);
        // QTEST fetches the expected column by its name, which is why u and n have no QFETCH
        // above.
        QTEST(numbers.updateRate, "u");
        QTEST(numbers.eventUpdates, "n");
    }

    // Lines from the controller's signals: program events in UTC, device events in local time, a state 3
    // event only refreshes the labels, an unknown device's event is dropped.
    void triggerLines()
    {
        TimeZoneScope tz("Asia/Kolkata"); // UTC+5:30
        LiveJob live({21});
        const HylDeviceId id = JobFixture::deviceId(21);
        // Set before the window opens. With u at 25 a duration of 10 s makes 1000 / 25 = 40
        // updates, the number behind the percentage at the end.
        live.job->epochSettings().setMeasEventDur(10);
        std::unique_ptr<CDlgEpochMes> dlg = live.open();
        QTextEdit *pane = paneOf(*dlg, id);
        QVERIFY(pane);
        QCOMPARE(dlg->devTriggerLabels().size(), 1);
        QCOMPARE(dlg->progTriggerLabels().size(), 1);
        QVERIFY(dlg->devTriggerLabels().at(0)->text().contains(QLatin1String("Hydrel: ")));

        emit live.controller->signalTrigActive(trigEvent(id, 0, 2, 1700000000));
        // The wait lets the event loop run, so the test does not depend on whether the signal is
        // delivered at once or queued.
        QTRY_VERIFY(pane->toPlainText().contains(QLatin1String("2023-11-14 22:13:20, P, 21, E, ")));
        emit live.controller->signalTrigActive(trigEvent(id, 1, 2, 1700000000));
        // The same second as the program event: 22:13:20 UTC plus 5:30 is 03:43:20 on the next
        // day. The half hour and the change of date tell local time from UTC beyond doubt.
        QTRY_VERIFY(pane->toPlainText().contains(QLatin1String("2023-11-15 03:43:20, U, 21, E, ")));
        const QString before = pane->toPlainText();

        // The label is spoilt first, as otherwise a refresh that writes the same text again could
        // not be seen.
        dlg->devTriggerLabels().at(0)->setText(QStringLiteral("stale"));
        dlg->handleTrigActive(trigEvent(id, 1, 3));
        QCOMPARE(pane->toPlainText(), before);
        QVERIFY(dlg->devTriggerLabels().at(0)->text().contains(QLatin1String("Hydrel: ")));

        // Device 99 is not in the job and has no pane, and the event must not end up in the pane
        // of another device either.
        dlg->handleTrigActive(trigEvent(JobFixture::deviceId(99), 1, 2));
        QCOMPARE(pane->toPlainText(), before);

        // U 25, N 40 with the measured event duration: 10 detections are 25 % of the event.
        SActiveTrigger counted = trigEvent(id, 0, 2);
        counted.detCount = 10;
        live.job->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(1));
        dlg->handleTrigActive(counted);
        // Just the end of the trimmed text is looked at, since the pane still holds the two
        // earlier lines.
        QVERIFY2(pane->toPlainText().trimmed().endsWith(QLatin1String(", 25%")),
                 qPrintable(pane->toPlainText()));
    }

    void impulsesAndStoredLines()
    {
        LiveJob live({31, 32});
        const HylDeviceId id = JobFixture::deviceId(31);
        // Filled before the window opens, because the window takes the stored lines into its pane
        // when it is built.
        StoredLines stored(*live.controller, id, 1500);
        std::unique_ptr<CDlgEpochMes> dlg = live.open();
        QTextEdit *pane = paneOf(*dlg, id);
        QStringList lines = pane->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1000);
        // Of 1500 stored lines the last 1000 are shown, so the first one is number 1500 - 1000 + 1
        // = 501.
        QVERIFY(lines.first().endsWith(QLatin1String("Sequence in second:501")));
        QVERIFY(lines.last().endsWith(QLatin1String("Sequence in second:1500")));

        // Taking the tick away reads the stored lines again, and the 500 oldest ones come back.
        // They are not lost by having been left out of the pane.
        child<QCheckBox>(*dlg, "chbShowLast1000")->setChecked(false);
        lines = pane->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1500);

        dlg->clearMes();
        QVERIFY(pane->toPlainText().isEmpty());

        auto imps = std::make_shared<SImpulseStatistics>();
        imps->timeStamp = 1700000000;
        // One message with two impulses gives two lines. The pane was cleared before, so the count
        // covers these alone, and the pane of device 32 has to stay empty.
        imps->impulses.resize(2);
        emit live.controller->impStatsReady(imps, id);
        QTRY_COMPARE(pane->toPlainText().count(QLatin1String("Impulse: SEL")), 2);
        QVERIFY(paneOf(*dlg, JobFixture::deviceId(32))->toPlainText().isEmpty());
    }

    // A pane over its limit keeps its last limit characters, three times as many while "Show Last" is off.
    void paneLimit()
    {
        LiveJob live({41});
        std::unique_ptr<CDlgEpochMes> dlg = live.open();
        QTextEdit *pane = paneOf(*dlg, JobFixture::deviceId(41));
        QString text;
        // Each line has 24 characters, so the loop ends after 5000 lines at exactly 120000.
        for (int i = 0; text.size() < 120000; ++i)
            text += QStringLiteral("line %1 of the pane\n").arg(i, 6, 10, QLatin1Char('0'));
        pane->setPlainText(text);
        // The limit is given in thousands of characters: 100 keeps 100000. As 24 does not divide
        // that, the cut falls inside a line, and the comparison shows that the limit counts
        // characters and not lines.
        dlg->limitMesText(100, pane);
        QCOMPARE(pane->toPlainText(), text.right(100000));
        QCOMPARE(pane->textCursor().position(), 100000);

        // The limit is now 300000, so the 120000 characters stay untouched.
        child<QCheckBox>(*dlg, "chbShowLast1000")->setChecked(false);
        pane->setPlainText(text);
        dlg->limitMesText(100, pane);
        QCOMPARE(pane->toPlainText(), text);
    }

    void statusLine_data()
    {
        QTest::addColumn<int>("temperature");
        QTest::addColumn<int>("humidity");
        QTest::addColumn<int>("battState");
        QTest::addColumn<QString>("expected");
        // Repeats the fixed readings of statusPayload. There is no blank after the commas here,
        // while the parts before it are joined with one, and the text is compared to the
        // character.
        const QString battTail
            = QStringLiteral(",Charge (mAh): 1500,Capacity (mAh): 3000,Current (mAh): -120,"
                             "Voltage (mV): 3700,Bat. Tempr. (°C): 20,Board Voltage (mV): 3300,"
                             "Microproc. Voltage (mV): 1800");
        const QString stamp = QStringLiteral("05.03.2024 14:07:09 - ");
        QTest::newRow("environment only")
            << 215 << 432 << -1 << stamp + QStringLiteral("Temp. (C): 21.5, Rel. Hum. (%): 43.2");
        QTest::newRow("battery discharging")
            << -2000 << 0 << 2
            << stamp + QStringLiteral("Batt. (%): 87 (Discharging),(External Power is disconnected.)")
                   + battTail;
        QTest::newRow("both, charging")
            << 200 << 500 << 1
            << stamp
                   + QStringLiteral("Temp. (C): 20, Rel. Hum. (%): 50, Batt. (%): 87 (Charging),"
                                    "(External Power is connected.)")
                   + battTail;
        // With neither chunk the line is empty, without even the time stamp. The status window
        // relies on this to add nothing to the pane.
        QTest::newRow("neither") << -2000 << 0 << -1 << QString();
    }
    void statusLine()
    {
        QFETCH(int, temperature);
        QFETCH(int, humidity);
        QFETCH(int, battState);
        // The time is handed in rather than read from the clock, so the stamp in the rows can be a
        // constant.
        const QDateTime now(QDate(2024, 3, 5), QTime(14, 7, 9));
        QTEST(CDlgEpochMes::statusLine(*statusPayload(temperature, humidity, battState, 87), now),
              "expected");
    }

    // The status window: the sensor request at once and on its timer, lines in the device's pane, the
    // battery settings into the job.
    void batteryStatus()
    {
        // Two devices, so that a line in the wrong pane is noticed.
        LiveJob live({51, 52});
        QTemporaryDir start, chosen;
        live.job->logSettings().setLogBatteryInterv(7);
        live.job->logSettings().setBatteryDir(start.path());
        std::unique_ptr<CDlgEpochMes> dlg = live.open(CDlgEpochMes::BatteryStatus);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Battery and Temperature/Humidity Status"));
        QCOMPARE(child<QCheckBox>(*dlg, "chbShowLast1000")->text(), QStringLiteral("Show Last 100 events"));
        QVERIFY(dlg->statusTimer().isActive());
        // The interval of the job is in seconds and that of the timer in milliseconds, so 7
        // becomes 7000.
        QCOMPARE(dlg->statusTimer().interval(), 7000);
        QCOMPARE(child<QSpinBox>(*dlg, "spbBatInterv")->value(), 7);
        QCOMPARE(child<QLineEdit>(*dlg, "lneBatteryDir")->text(), start.path());
        QVERIFY(!child<QCheckBox>(*dlg, "chbBatLog")->isChecked());
        QVERIFY(dlg->devTriggerLabels().isEmpty());

        // One change has to reach two places: the running timer and the settings of the job.
        child<QSpinBox>(*dlg, "spbBatInterv")->setValue(12);
        QCOMPARE(dlg->statusTimer().interval(), 12000);
        QCOMPARE(live.job->logSettings().logBatteryInterv(), 12);
        child<QSpinBox>(*dlg, "spbBatLogLength")->setValue(600);
        QCOMPARE(live.job->logSettings().logBatteryLength(), 600);

        emit live.controller->signalStreamStatusData(statusPayload(215, 432, -1, 0),
                                                     JobFixture::deviceId(52));
        QTextEdit *pane = paneOf(*dlg, JobFixture::deviceId(52));
        QTRY_VERIFY(pane->toPlainText().endsWith(QLatin1String("Temp. (C): 21.5, Rel. Hum. (%): 43.2\n")));
        QVERIFY(paneOf(*dlg, JobFixture::deviceId(51))->toPlainText().isEmpty());
        emit live.controller->signalStreamStatusData(statusPayload(-2000, 0, -1, 0),
                                                     JobFixture::deviceId(52));
        // Nothing is expected to happen, so there is no condition to wait for. One round of the
        // event loop gives a queued signal the chance to be delivered before the lines are
        // counted.
        QCoreApplication::processEvents();
        QCOMPARE(pane->toPlainText().count(QLatin1Char('\n')), 1);

        {
            ModalDriver modals;
            // A cancelled dialog must leave both the job's folder and the text field as they were,
            // and not empty them.
            modals.answer(QMessageBox::Cancel);
            child<QPushButton>(*dlg, "btnFolderBrowse")->click();
        }
        QCOMPARE(live.job->logSettings().batteryDir(), start.path());
        QCOMPARE(child<QLineEdit>(*dlg, "lneBatteryDir")->text(), start.path());
        {
            ModalDriver modals;
            modals.answerFolder(chosen.path());
            child<QPushButton>(*dlg, "btnFolderBrowse")->click();
        }
        // The folder is stored with the separators of the platform, so the expected path is
        // converted as well.
        QCOMPARE(live.job->logSettings().batteryDir(), QDir::toNativeSeparators(chosen.path()));
    }

    // Without a job the status window asks every 10 s; an event closes it as the controller's disconnection
    // request and the Close button do.
    void closing()
    {
        JobFixture jobs;
        CDlgEpochMes status(jobs.controller, nullptr, false, CDlgEpochMes::BatteryStatus, nullptr, nullptr,
                            nullptr);
        // The fixture has no current job to take an interval from, so the window falls back on its
        // own.
        QCOMPARE(status.statusTimer().interval(), 10000);
        QVERIFY(status.devicePanels().isEmpty());

        LiveJob live({61});
        std::unique_ptr<CDlgEpochMes> dlg = live.open();
        dlg->show();
        QSignalSpy closed(dlg.get(), &CDlgEpochMes::signalDlgEpochClosed);
        emit live.controller->disconnectJobRqst();
        // The window is hidden by closing and not destroyed, so it can be shown again for the next
        // way of closing, and the spy goes on counting from 1 to 3.
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(!dlg->isVisible());
        dlg->show();
        // Changing the triggers of the job closes the window within this call, which is why the
        // count is compared without waiting.
        live.job->setTriggers({});
        QCOMPARE(closed.size(), 2);
        dlg->show();
        child<QPushButton>(*dlg, "btnClose")->click();
        QCOMPARE(closed.size(), 3);

        // A minimised window comes back as it was before.
        dlg->show();
        dlg->setWindowState(Qt::WindowMaximized);
        // setWindowState replaces the whole state, so the maximised flag is gone from it at this
        // point. Restoring works only if the window has kept the earlier state itself.
        dlg->setWindowState(Qt::WindowMinimized);
        dlg->restoreWindowState();
        QCOMPARE(dlg->windowState(), Qt::WindowMaximized);
    }

    // File mode: the replayed files' job gives the panels and the current job's program triggers; lines are
    // made without any device lookup.
    void fileMode()
    {
        JobFixture jobs;
        std::shared_ptr<TarnJob> current = jobs.makeCurrentJob(JobFixture::deviceIds({71}));
        current->setTriggers({enabledTrigger(0)});
        // This device is in the file job alone. It was not added to the controller, so a line that
        // needed the controller's device would not appear.
        const HylDeviceId replayed(HylDeviceType(68), 1);
        std::shared_ptr<TarnJob> fileJob = JobFixture::makeJob({replayed});
        CDlgEpochMes dlg(jobs.controller, nullptr, true, CDlgEpochMes::EpochMessages, fileJob, nullptr,
                         nullptr);
        QCOMPARE(dlg.workJob(), fileJob);
        QCOMPARE(dlg.devicePanels().size(), 1);
        QVERIFY(paneOf(dlg, replayed)->toPlainText().isEmpty());
        // The test sets triggers on the current job and none on the file job, so the active ones
        // seen here were carried over when the window opened.
        QVERIFY(fileJob->hasActiveTriggers());
        QCOMPARE(dlg.progTriggerLabels().size(), 1);
        QVERIFY(dlg.devTriggerLabels().isEmpty());

        SActiveTrigger ev = trigEvent(replayed, 0, 2);
        dlg.handleTrigActive(ev);
        QCOMPARE(paneOf(dlg, replayed)->toPlainText().count(QLatin1Char('\n')), 1);
    }

    // A device that logs WAV or spectra itself is named in the status label, in the theme's warning colour.
    void loggingModeWarning_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QString>("colour");
        QTest::newRow("light") << 1 << QStringLiteral("background-color: rgb(255, 115, 0);");
        QTest::newRow("dark") << 2 << QStringLiteral("background-color: #994703;");
    }
    void loggingModeWarning()
    {
        QFETCH(int, theme);
        // Set before the window opens, since the label takes its warning colour from the global
        // theme.
        colorTheme = theme;
        LiveJob live({81});
        std::shared_ptr<HylDevice> device = live.controller->devByDevID(JobFixture::deviceId(81));
        HylJobSettings settings = device->jobSettings();
        settings.setWavLogMode(HylLogMode(1));
        // The settings are changed in a copy and have no effect until they are set back on the
        // device, which has to happen before the window looks at them.
        device->setJobSettings(settings);
        std::unique_ptr<CDlgEpochMes> dlg = live.open();
        QLabel *status = child<QLabel>(*dlg, "lblStatus");
        QCOMPARE(status->text(),
                 QString::fromStdString(device->friendlyName())
                     + QStringLiteral(" has WAVE or FFT logging mode. Triggers messages stream "
                                      "from device is impossible in this mode."));
        QFETCH(QString, colour);
        QCOMPARE(status->styleSheet(), QStringLiteral("QLabel { ") + colour + QStringLiteral(" }"));
        // Back to the light theme for the tests that follow.
        colorTheme = 1;
    }

    void screens_data() { GuiRender::addThemeRows(); }
    void screens()
    {
        QFETCH(int, theme);
        const Theme t = Theme(theme);
        const QString suffix = QLatin1String(GuiRender::themeName(t));
        for (int devices : {1, 2}) {
            LiveJob live(devices == 1 ? QList<int>{91} : QList<int>{91, 92});
            std::unique_ptr<CDlgEpochMes> dlg = live.open();
            GuiRender::applyTheme(dlg.get(), t);
            dlg->resize(1114, 742);
            dlg->show();
            // Gives the pane of the first device a line, so the picture shows text and not just an
            // empty pane.
            dlg->handleTrigActive(trigEvent(JobFixture::deviceId(91), 1, 2));
            const QImage image = GuiRender::render(
                dlg.get(), QStringLiteral("CDlgEpochMes-%1device-%2").arg(devices).arg(suffix));
            QCOMPARE(dlg->windowTitle(), QStringLiteral("Epoch Messages"));
            QLabel *label = dlg->progTriggerLabels().at(0);
            QVERIFY(label->isVisible());
            // The point lies near the lower left corner of the label, clear of its text, and so
            // gives the background. The same colour is expected in both themes.
            QCOMPARE(GuiRender::colourAt(image, dlg.get(), label, QPoint(2, label->height() - 3)),
                     QColor(0xce, 0xde, 0xde));
            // As in deviceButtons, the column exists just when there is more than one panel to
            // choose from.
            QCOMPARE(child<QScrollArea>(*dlg, "scaDevices")->isVisible(), devices == 2);
            QVERIFY(!child<QGroupBox>(*dlg, "grbRecordPrms")->isVisible());
            if (devices == 2) {
                QPushButton *button = dlg->devButtons()->buttons().at(1);
                QVERIFY(button->isVisible() && button->isEnabled());
                // The position is mapped into the window, so this checks that the column stands in
                // the right half, whatever layouts lie between.
                QVERIFY(button->mapTo(dlg.get(), QPoint(0, 0)).x() > dlg->width() / 2);
            }
        }
        LiveJob live({93});
        std::unique_ptr<CDlgEpochMes> dlg = live.open(CDlgEpochMes::BatteryStatus);
        GuiRender::applyTheme(dlg.get(), t);
        dlg->resize(1114, 742);
        dlg->show();
        emit live.controller->signalStreamStatusData(statusPayload(215, 432, 2, 87),
                                                     JobFixture::deviceId(93));
        // The picture is taken after the line has arrived, so the contrast check below covers text
        // in the pane too.
        QTRY_VERIFY(!dlg->messagePanes().at(0)->toPlainText().isEmpty());
        const QImage image
            = GuiRender::render(dlg.get(), QStringLiteral("CDlgEpochMes-battery-%1").arg(suffix));
        const QStringList poor = GuiRender::poorContrast(image, dlg.get());
        QVERIFY2(poor.isEmpty(), qPrintable(poor.join(QLatin1Char('\n'))));
        QVERIFY(child<QGroupBox>(*dlg, "grbRecordPrms")->isVisible());
        // The label warns about trigger messages, which this window does not show, so it is hidden
        // here while the record settings are visible.
        QVERIFY(!child<QLabel>(*dlg, "lblStatus")->isVisible());
        QCOMPARE(child<QGroupBox>(*dlg, "grbRecordPrms")->title(), QStringLiteral("Record Folder:"));
        QVERIFY(child<QPushButton>(*dlg, "btnFolderBrowse")->isEnabled());
    }
};

QTEST_MAIN(TestEpochMonitor)
#include "tst_epochmonitor.moc"
