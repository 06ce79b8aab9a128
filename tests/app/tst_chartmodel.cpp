/*
 * Drives a real CModelChart against a TarnJobController in one process and checks what the model
 * reports back: its stream regime, its signals, the status bar text and the warnings. A test
 * builds a Fixture, puts the controller into a job state through TarnJobControllerTestAccess
 * rather than by streaming from hardware, then calls the model or emits a controller signal.
 * Methods ending in _data supply the rows for the test of the same name, which runs once per row
 * with a new Fixture. Job, state and delays have to be in place before the call under test.
 * Results that come from timers or deferred deletion need the event loop, so those checks wait.
 */
#include <QtTest>

#include <QApplication>
#include <QStatusBar>

#include <qcustomplot.h>

#include <memory>

#include "app/chart/CModelChart.h"
#include "app/chart/CModelChartPlotGridWidget.h"
#include "app/chart/CSpectrScrollBar.h"
#include "app/common/GuiFunctions.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylDevice.h"
#include "plots/KvlFFTPlot.h"
#include "plots/KvlTimeScaleWidget.h"
#include "plots/KvlWavePlot.h"
#include "qtgui/job/TarnJob.h"
#include "support/GuiRender.h"
#include "support/TarnJobControllerTestAccess.h"

using Access = TarnJobControllerTestAccess;

namespace {

// The serial is cut to 16 bits. The default type is the one knownDevice creates, so an ID made
// here from the serial alone finds that device again.
HylDeviceId dev(int serial, int type = HYL_DEV_HYDREL_HF)
{
    return HylDeviceId(HylDeviceType(type), uint16_t(serial));
}

// A device the controller knows, with the logging and rate settings the data-rate check reads.
std::shared_ptr<HylDevice> knownDevice(TarnJobController &ctrl, int serial, uint32_t wavRate, uint8_t bits,
                                       int wavLog, int fftLog, uint32_t fftRate, uint32_t fftAccum)
{
    auto device = HylDevice::createDevice(HYL_DEV_HYDREL_HF);
    device->setSerial(uint16_t(serial));
    HylJobSettings s;
    s.setWavRate(SampRate(wavRate));
    s.setWavBitDepth(bits);
    s.setWavLogMode(HylLogMode(wavLog));
    s.setFftLogMode(HylLogMode(fftLog));
    s.setFftRate(SampRate(fftRate));
    s.setFftAccum(fftAccum);
    device->setJobSettings(s);
    // The key must equal the ID that the test lists in the job. A serial listed in the job but not
    // filed here is a device the controller doesn't know, like serial 5 in devBySerial.
    Access::devices(ctrl)[dev(serial)] = device;
    return device;
}

// The Charts page as far as the model needs it: the parent, the status bar and the shared controller.
// The model goes first (declared last), as the page releases it before its children are deleted.
struct Fixture
{
    // Members are built in this order, so the controller and the page exist when the constructor
    // body hands them to the model. Destruction runs in reverse, which also keeps the warnings
    // list alive until the model is gone.
    std::shared_ptr<TarnJobController> ctrl = std::make_shared<TarnJobController>();
    QWidget page;
    // The page owns the bar as its child, so this raw pointer is never deleted here and is valid
    // as long as the page.
    QStatusBar *bar = new QStatusBar(&page);
    // Title and text of each warning, in the order they came. Collecting them here lets a test
    // read what a dialog would have said.
    QList<QPair<QString, QString>> warnings;
    std::shared_ptr<CModelChart> model;

    Fixture()
    {
        model = std::make_shared<CModelChart>(&page, ctrl, false);
        model->setStatusBar(bar);
        // The callback captures the fixture's address, so the fixture must stay where it is for as
        // long as the model lives.
        model->setWarningNotifier([this](const QString &t, const QString &x) { warnings.append({t, x}); });
    }
    // Releases the model while the controller, the job and the page still exist, then takes the
    // job from the controller. Tests that have already reset the model are fine, as resetting an
    // empty pointer does nothing.
    ~Fixture()
    {
        model.reset();
        Access::setJob(*ctrl, nullptr);
    }
    // Puts a job straight into the controller without a connection step. A streamSetting of 0
    // stands for spectra and 1 for waveforms. The returned pointer is the controller's own job, so
    // a test can change or inspect it afterwards.
    std::shared_ptr<TarnJob> setJob(const QList<HylDeviceId> &channels, int streamSetting = 0)
    {
        auto job = std::make_shared<TarnJob>(false, QStringLiteral("/nonexistent/job.ini"), 1);
        job->setChannelDevices(channels);
        job->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(streamSetting));
        Access::setJob(*ctrl, job);
        return job;
    }
    // The map should be one of the model's own, such as wavePlots() or fftPlots(). A wave plot is
    // used for the spectrum maps as well, because those tests depend on a plot being registered
    // for the device and not on what it draws.
    KvlWavePlot *addPlot(CModelChart::PlotMap &map, const HylDeviceId &id)
    {
        auto *plot = new KvlWavePlot(32000, 10, model.get());
        model->registerPlot(map, id, plot);
        return plot;
    }
    QString message() const { return bar->currentMessage(); }
    // Compares with the style for level 3 under the current colorTheme, so the theme must not
    // change between the message and this check. initTestCase fixes it for the whole run.
    bool warningLevel() const { return bar->styleSheet() == statusStyleSheet(3, colorTheme); }
};

// The code goes in through the constructor and the type is set afterwards. Tests take the expected
// error text from the payload itself, so they don't repeat its wording.
std::shared_ptr<HylStreamNotifyPayload> notify(int type, uint32_t code)
{
    auto payload = std::make_shared<HylStreamNotifyPayload>(code);
    payload->m_streamType = HylStreamType(type);
    return payload;
}

// The tail of a message: callers put the error text and one space in front of it.
QString advice(const HylDeviceId &id)
{
    return QStringLiteral("Program's trying to reconnect to ") + QString::fromStdString(id.friendlyName())
           + QStringLiteral(", but you can remove device from the job or restart the program.");
}

// What a failed connection check of device 3, still brought back, tells after a notification with
// this code and error text: a busy device ("1") warns in a dialog, any other code advises in the status bar.
void checkFailedCheckTells(const Fixture &f, int code, const QString &error)
{
    if (code == 1) {
        QCOMPARE(f.warnings.size(), 1);
        QCOMPARE(f.warnings.at(0).first,
                 "Connection to hydrophone " + QString::fromStdString(dev(3).friendlyName()) + " failed!");
        QCOMPARE(f.warnings.at(0).second, error + ' ' + advice(dev(3)));
    } else {
        QVERIFY(f.warnings.isEmpty());
        QCOMPARE(f.message(), error + ' ' + advice(dev(3)));
    }
}

} // namespace

// Qt Test finds the tests through the private slots. Fixtures share nothing, but colorTheme and
// FFT_Params_WAV live outside them, so a test that changes one of these has to put it back.
class TestChartModel : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test. Qt must know custom types before a queued connection or a
    // QSignalSpy can carry them, and warningLevel depends on the theme set here.
    void initTestCase()
    {
        registerStreamMetaTypes();
        colorTheme = 1;
    }

    void construction()
    {
        Fixture f;
        QCOMPARE(f.model->parentWidget(), &f.page);
        QCOMPARE(f.model->topWindow(), &f.page);
        // The model enters itself as a spectrum handler when it is built; destructionStopsJob
        // checks that the entry goes again.
        QVERIFY(f.ctrl->spectrumHandlers().contains(f.model.get()));
        QCOMPARE(f.model->plotGridWidget()->parentWidget(), f.model.get());
        QCOMPARE(f.model->timeScaleWidget()->parentWidget(), f.model.get());
        QCOMPARE(f.model->spectrScrollBar()->orientation(), Qt::Horizontal);
        QCOMPARE(f.model->streamRegime(), 0u);
        QCOMPARE(f.model->colorMin(), 12.0);
        QCOMPARE(f.model->colorStep(), 48.0);
        // These are the defaults. Tests that wait for a restart or a connection check shorten them
        // to 10 and 20 ms, or they would take up to 15 seconds.
        QCOMPARE(f.model->restartDelayMs(), 200);
        QCOMPARE(f.model->connCheckDelayMs(), 15000);
        // Signals 0-21, then the slots from 22 on.
        const QMetaObject *mo = f.model->metaObject();
        // methodOffset() skips inherited methods, and moc numbers a class's signals before its
        // slots. With 22 signals the last is base + 21 and the first slot is base + 22, so adding,
        // removing or reordering a signal shifts these positions.
        const int base = mo->methodOffset();
        QCOMPARE(mo->method(base).name(), QByteArray("signalDataReceived"));
        QCOMPARE(mo->method(base + 21).name(), QByteArray("signalFWFFTLenChanged"));
        QCOMPARE(mo->method(base + 22).name(), QByteArray("handleTrigActive"));
        QCOMPARE(mo->method(base + 32).name(), QByteArray("scrollFFTDataReady"));
        // The lookup by interface ID must give the address of the IStreamHandler part, which can
        // differ from the model's own address under multiple inheritance. That is why the pointer
        // is cast to the interface before it is cast to void.
        QCOMPARE(f.model->qt_metacast("com.kvl.IStreamHandler"),
                 static_cast<void *>(static_cast<IStreamHandler *>(f.model.get())));
    }

    // The controller's relayed signals reach the model on the GUI thread.
    void controllerRelays()
    {
        Fixture f;
        QSignalSpy power(f.model.get(), &CModelChart::signalTotalPower);
        emit f.ctrl->signalTotalPower(dev(7), 101.5);
        QCOMPARE(power.count(), 1);
        QCOMPARE(power.at(0).at(1).toDouble(), 101.5);

        emit f.ctrl->streamErrorMsg(QStringLiteral("Stream broke."));
        QCOMPARE(f.message(), QStringLiteral("Stream broke."));
        QVERIFY(f.warningLevel());
    }

    // The model is destroyed while the controller lives on: the job stops and the handler goes.
    void destructionStopsJob_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("stops");
        QTest::newRow("ready") << int(TarnJobStateReady) << true;
        QTest::newRow("running") << int(TarnJobStateRunning) << true;
        QTest::newRow("paused") << int(TarnJobStatePaused) << true;
        QTest::newRow("pending") << int(TarnJobStatePending) << false;
    }
    void destructionStopsJob()
    {
        QFETCH(int, state);
        QFETCH(bool, stops);
        Fixture f;
        f.setJob({dev(1)});
        Access::setState(*f.ctrl, TarnJobCtrlState(state));
        // Both spies are attached after the state has been forced, so a signal from the setup
        // can't be mistaken for the stop.
        QSignalSpy stopped(f.ctrl.get(), &TarnJobController::jobStopped);
        QSignalSpy changed(f.ctrl.get(), &TarnJobController::stateChanged);
        f.model.reset();
        QVERIFY(f.ctrl->spectrumHandlers().isEmpty());
        // Either signal is accepted as proof of a stop, so the sum is compared. In the pending row
        // both counts must stay at 0.
        QCOMPARE(stopped.count() + changed.count() > 0, stops);
    }

    void setStreamRgm()
    {
        Fixture f;
        QSignalSpy regimes(f.model.get(), &CModelChart::signalStreamRgmChanged);
        // Without a job, a change into live streaming says the job is empty (the device scales run).
        QCOMPARE(f.model->setStreamRgm(1), 1u);
        QCOMPARE(f.message(), QStringLiteral("The job is empty. There is not any connected device."));
        // Cleared so that the empty message further down proves that the repeated call wrote
        // nothing.
        f.bar->clearMessage();
        // The same regime again: the signal, but no second scale update.
        f.model->setStreamRgm(1);
        QCOMPARE(regimes.count(), 2);
        QCOMPARE(regimes.at(1).at(0).toInt(), 1);
        QVERIFY(f.message().isEmpty());
        // 0 and 5 are not remembered as the last regime.
        f.model->setStreamRgm(4);
        f.model->setStreamRgm(0);
        QCOMPARE(f.model->lastStreamRegime(), 4u);
        f.model->setStreamRgm(5);
        QCOMPARE(f.model->lastStreamRegime(), 4u);
        // The current regime does take the value 5, while the remembered one stays at 4.
        QCOMPARE(f.model->streamRegime(), 5u);
    }

    // Stream notifications by stream type, regime and code.
    void streamNotify_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("regime");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("concerns");
        const int wave = HylStreamWaveform, waveScan = HylStreamWaveformScan;
        const int spec = HylStreamSpectrum, specScan = HylStreamSpectrumScan;
        // Regime 2 goes with the two waveform types and regime 1 with the two spectrum types.
        // Among the rows with a matching pair, code 3 is the one that must be ignored.
        QTest::newRow("wave, regime 2, code 0") << wave << 2 << 0 << true;
        QTest::newRow("wave, regime 2, code 1") << wave << 2 << 1 << true;
        QTest::newRow("wave scan, regime 2, code 2") << waveScan << 2 << 2 << true;
        QTest::newRow("wave, regime 2, code 3") << wave << 2 << 3 << false;
        QTest::newRow("wave, regime 2, code 4") << wave << 2 << 4 << true;
        QTest::newRow("wave scan, regime 2, code 5") << waveScan << 2 << 5 << true;
        QTest::newRow("spectrum, regime 1, code 2") << spec << 1 << 2 << true;
        QTest::newRow("spectrum scan, regime 1, code 1") << specScan << 1 << 1 << true;
        // From here on type and regime don't match or the type isn't handled, so the code no
        // longer matters: code 2 counts for a spectrum in regime 1 but not in regime 2.
        QTest::newRow("spectrum, regime 2, code 2") << spec << 2 << 2 << false;
        QTest::newRow("wave, regime 1, code 0") << wave << 1 << 0 << false;
        QTest::newRow("epoch, regime 1, code 0") << int(HylStreamEpoch) << 1 << 0 << false;
        QTest::newRow("wave file, regime 4, code 0") << int(HylStreamWaveformFile) << 4 << 0 << false;
    }
    void streamNotify()
    {
        QFETCH(int, type);
        QFETCH(int, regime);
        QFETCH(int, code);
        QFETCH(bool, concerns);
        Fixture f;
        f.setJob({dev(3)});
        f.model->setStreamRgm(unsigned(regime));
        // Set before the notification, because handling it starts the delayed check. The check has
        // to come soon enough for the waits below.
        f.model->setConnCheckDelayMs(20);
        // The change of regime may have left a message of its own, which would spoil the test for
        // an empty status bar.
        f.bar->clearMessage();
        QSignalSpy socketError(f.model.get(), &CModelChart::signalSocketError);
        // The job streams, and its controller brings the device back.
        Access::setState(*f.ctrl, TarnJobStateRunning);
        // This flag is read when the delayed check runs, so it must still be set then for the
        // check to warn or advise.
        Access::setRetrying(*f.ctrl, dev(3), true);

        const auto payload = notify(type, uint32_t(code));
        f.model->handleStreamNotify(payload, dev(3));

        // The notification concerns one device: the job streams on while its stream is started again.
        QCOMPARE(f.model->streamRegime(), unsigned(regime));
        if (!concerns) {
            QVERIFY(f.message().isEmpty());
            QTest::qWait(20 + 20); // past the check's delay
            QCOMPARE(socketError.count(), 0);
            return;
        }
        const QString error = QString::fromStdString(payload->errorStrWide());
        const QString name = QString::fromStdString(dev(3).friendlyName());
        // Codes 1 and 2 are followed by the advice, the others by the device name alone. For code
        // 4 the bar reads error text, space, name; for code 2 it reads error text, space, advice.
        QCOMPARE(f.message(), error + ' ' + ((code == 1 || code == 2) ? advice(dev(3)) : name));
        QVERIFY(f.warningLevel());

        // No plot came back: the connection check raises the socket error.
        QTRY_COMPARE(socketError.count(), 1);
        // The device is still being retried, so the check now speaks for the other codes too: code
        // 5, which showed the name alone at first, ends up with the advice in the status bar.
        checkFailedCheckTells(f, code, error);
    }

    // The advice that the program is trying to reconnect is given only while it is: when the
    // notification comes, only a job that streams starts the stream again; when the check runs, only
    // while the job controller still brings the device back (not once the user stopped, disconnected or
    // cleared the job, or took the device out of it). The check then neither warns nor advises.
    void reconnectAdviceOnlyWhileTried_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("state");     // the job's state when the notification comes
        QTest::addColumn<bool>("retrying"); // the device is brought back when the check runs
        QTest::addColumn<bool>("advised");  // the notification's message gives the advice
        // The two flags are independent. The code and the job state at the time of the
        // notification decide the first message, and the retry flag decides what the later check
        // adds.
        QTest::newRow("busy, running, retried") << 1 << int(TarnJobStateRunning) << true << true;
        QTest::newRow("busy, running, given up") << 1 << int(TarnJobStateRunning) << false << true;
        // Code 1 would bring the advice in a running job, but a paused one doesn't start the
        // stream again, so the message ends with the name.
        QTest::newRow("busy, paused") << 1 << int(TarnJobStatePaused) << false << false;
        QTest::newRow("busy, ready") << 1 << int(TarnJobStateReady) << false << false;
        QTest::newRow("timeout, running, given up") << 2 << int(TarnJobStateRunning) << false << true;
        // Here the first message has no advice, yet the check gives it 20 ms later, because the
        // device is still being brought back.
        QTest::newRow("logging, running, retried") << 5 << int(TarnJobStateRunning) << true << false;
        QTest::newRow("logging, running, given up") << 5 << int(TarnJobStateRunning) << false << false;
    }
    void reconnectAdviceOnlyWhileTried()
    {
        QFETCH(int, code);
        QFETCH(int, state);
        QFETCH(bool, retrying);
        QFETCH(bool, advised);
        Fixture f;
        f.setJob({dev(3)});
        f.model->setStreamRgm(2);
        f.model->setConnCheckDelayMs(20);
        f.bar->clearMessage();
        QSignalSpy socketError(f.model.get(), &CModelChart::signalSocketError);
        Access::setState(*f.ctrl, TarnJobCtrlState(state));
        // Set in all rows, also the paused and ready ones, so the first message can't be getting
        // its answer from this flag; it has to look at the job's state.
        Access::setRetrying(*f.ctrl, dev(3), true);

        const auto payload = notify(HylStreamWaveform, uint32_t(code));
        f.model->handleStreamNotify(payload, dev(3));
        const QString error = QString::fromStdString(payload->errorStrWide());
        const QString name = QString::fromStdString(dev(3).friendlyName());
        const QString first = error + ' ' + (advised ? advice(dev(3)) : name);
        QCOMPARE(f.message(), first);

        // Changed between the notification and the check. No event loop has run since the
        // notification, so the timer can't have fired before this line.
        Access::setRetrying(*f.ctrl, dev(3), retrying);
        // The socket error is raised whether or not the device is retried; just the warning or
        // advice depends on that.
        QTRY_COMPARE(socketError.count(), 1);
        if (!retrying) {
            QVERIFY(f.warnings.isEmpty());
            // The text must be the one from the notification, which shows that the check left the
            // bar alone.
            QCOMPARE(f.message(), first);
        } else {
            checkFailedCheckTells(f, code, error);
        }
    }

    // Plots present again when the check runs: nothing happens, and a destroyed model drops the check.
    void connectionCheckWithPlots()
    {
        Fixture f;
        f.setJob({dev(3)});
        f.model->setStreamRgm(2);
        f.model->setConnCheckDelayMs(20);
        QSignalSpy socketError(f.model.get(), &CModelChart::signalSocketError);
        f.model->handleStreamNotify(notify(HylStreamWaveform, 1), dev(3));
        // Added after the notification but before the delay has passed, like a stream that
        // recovers in time. Regime 2 shows waveforms, so the plot goes into the wave map.
        f.addPlot(f.model->wavePlots(), dev(3));
        QTest::qWait(20 + 20); // past the check's delay
        QCOMPARE(socketError.count(), 0);
        QVERIFY(f.warnings.isEmpty());

        f.model->setStreamRgm(2);
        f.model->handleStreamNotify(notify(HylStreamWaveform, 1), dev(3));
        // Destroys the model while its check is still waiting. The warnings list belongs to the
        // fixture, so it can be examined afterwards.
        f.model.reset();
        QTest::qWait(20 + 20); // the timer had the model as context: nothing runs, nothing crashes
        QVERIFY(f.warnings.isEmpty());
    }

    void spectrMinMax_data()
    {
        QTest::addColumn<bool>("autoScale");
        QTest::addColumn<double>("secondMax");
        QTest::addColumn<int>("emitted");
        QTest::addColumn<double>("step");
        // The first device spans 0..50; the second sets the top.
        QTest::newRow("spread 100") << true << 100.0 << 2 << 20.5;
        // Five steps of 40 span 200, less than the 300 between lowest and highest level; that is
        // the cut. The row above spans 0 to 100 and gets 20.5.
        QTest::newRow("spread 300 cut") << true << 300.0 << 2 << 40.0;
        QTest::newRow("auto scale off") << false << 100.0 << 0 << 0.0;
    }
    void spectrMinMax()
    {
        QFETCH(bool, autoScale);
        QFETCH(double, secondMax);
        QFETCH(int, emitted);
        QFETCH(double, step);
        Fixture f;
        // The two devices have their plots in different maps, so both the FFT and the spectrum map
        // must count when the common span is formed.
        f.addPlot(f.model->fftPlots(), dev(1));
        f.addPlot(f.model->spectrumPlots(), dev(2));
        f.model->setAutoScale(autoScale);
        QSignalSpy spy(f.model.get(), &CModelChart::signalSpectrMinMaxChng);
        f.model->spectrMinMaxChanged(0.0, 50.0, dev(1));
        f.model->spectrMinMaxChanged(10.0, secondMax, dev(2));
        f.model->spectrMinMaxChanged(-5.0, 400.0, dev(9)); // no plot for it: ignored
        // Each of the two accepted calls emits once and the call for device 9 adds nothing, so the
        // count is 2, or 0 with auto scale off.
        QCOMPARE(spy.count(), emitted);
        // Without this guard, last() would be called on an empty spy in the auto scale off row.
        if (emitted) {
            // The lower of the two minimums, 0 and 10. The -5 reported for device 9 would show
            // here if it had been taken in.
            QCOMPARE(spy.last().at(0).toDouble(), 0.0);
            QCOMPARE(spy.last().at(1).toDouble(), step);
        }
    }

    void impLengthWarning_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("shown");
        QTest::newRow("spectrum") << 0 << false;
        QTest::newRow("level statistics") << 2 << false;
        QTest::newRow("impulses dB") << 4 << true;
        QTest::newRow("impulses uPa") << 5 << true;
        QTest::newRow("click") << 9 << false;
    }
    void impLengthWarning()
    {
        QFETCH(int, mode);
        QFETCH(bool, shown);
        Fixture f;
        // The mode must be set before the signal, since the model decides by it whether to pass
        // the warning on: modes 4 and 5 show it.
        f.model->setRegFFTMode(FFTMode(mode));
        emit f.ctrl->impLengthWarning();
        // Compares the beginning only, so text after this sentence doesn't fail the test.
        QCOMPARE(f.message().startsWith(
                     "Real impulses length is longer than max impulse length on the impulse setting panel. "
                     "Impulses length will be cut during the calculations. You can increase max impulse "
                     "length on the impulse setting panel."),
                 shown);
    }

    void startStreaming_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("withJob");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("regime");
        QTest::addColumn<bool>("starts");
        QTest::newRow("no job") << int(TarnJobStateReady) << false << false << 0 << false;
        QTest::newRow("error") << int(TarnJobStateError) << true << false << 0 << false;
        // A true result doesn't mean that something was started: a running job is accepted, but no
        // jobStarted follows and the regime stays as it was.
        QTest::newRow("running") << int(TarnJobStateRunning) << true << true << 0 << false;
        QTest::newRow("ready, waves") << int(TarnJobStateReady) << true << true << 2 << true;
        QTest::newRow("paused, waves") << int(TarnJobStatePaused) << true << true << 2 << true;
    }
    void startStreaming()
    {
        QFETCH(int, state);
        QFETCH(bool, withJob);
        QFETCH(bool, result);
        QFETCH(int, regime);
        QFETCH(bool, starts);
        Fixture f;
        // Stream setting 1 makes the started job show waveforms, hence regime 2 in the last two
        // rows. No channels are needed for that.
        if (withJob)
            f.setJob({}, 1);
        Access::setState(*f.ctrl, TarnJobCtrlState(state));
        QSignalSpy started(f.ctrl.get(), &TarnJobController::jobStarted);
        QCOMPARE(f.model->startStreaming(), result);
        QCOMPARE(f.model->streamRegime(), unsigned(regime));
        QCOMPARE(started.count() > 0, starts);
    }

    // Start while the devices are still being found: the controller is asked to connect and start.
    void startWhileConnecting()
    {
        Fixture f;
        f.setJob({dev(1, HYL_DEV_HYDREL_HF)});
        Access::setState(*f.ctrl, TarnJobStatePending);
        QVERIFY(f.model->startStreaming());
        QCOMPARE(f.message(), QStringLiteral("Device hasn't connected yet."));
        // Mode 2 asks for a start once the connection stands, while reconnectIdleJob expects 0.
        // The regime stays 0 until the job really streams.
        QCOMPARE(f.ctrl->startMode(), 2);
        QCOMPARE(f.model->streamRegime(), 0u);
        // Ends the connecting that the start request set off, before the fixture is taken down.
        f.ctrl->disconnectJob();
    }

    // One fixture passes through four situations, and the spies on the replay signals keep
    // counting across them, so the order of the blocks matters for the expected counts.
    void pauseStreaming()
    {
        Fixture f;
        // Without a job and nothing replayed: refused.
        QVERIFY(!f.model->pauseStreaming(true));
        // A job with nothing streamed takes the replay path, also without replay files.
        f.setJob({});
        QSignalSpy paused(f.model.get(), &CModelChart::signalFileForPlayPaused);
        QSignalSpy resumed(f.model.get(), &CModelChart::signalFileForPlayResumed);
        QVERIFY(f.model->pauseStreaming(true));
        QVERIFY(f.model->pauseStreaming(false));
        QCOMPARE(paused.count(), 1);
        QCOMPARE(resumed.count(), 1);

        // Live: pause reaches the job; resume in pending reconnects with the message.
        f.model->setStreamRgm(1);
        Access::setState(*f.ctrl, TarnJobStateRunning);
        QSignalSpy jobPaused(f.ctrl.get(), &TarnJobController::jobPaused);
        QVERIFY(f.model->pauseStreaming(true));
        QCOMPARE(jobPaused.count(), 1);
        // Still 1 from the replay part: pausing a live job must not also announce a paused file.
        QCOMPARE(paused.count(), 1);
        // The state is forced to pending, so the resume finds a job that isn't connected and has
        // to ask for connect and start, as in startWhileConnecting.
        Access::setState(*f.ctrl, TarnJobStatePending);
        QVERIFY(f.model->pauseStreaming(false));
        QCOMPARE(f.message(), QStringLiteral("Device hasn't connected yet."));
        QCOMPARE(f.ctrl->startMode(), 2);
        f.ctrl->disconnectJob();

        // Resumed from a pause: the job starts again and the data rates are checked.
        f.setJob({dev(11)}, 1);
        // 96000 samples of 3 bytes are 288000 bytes/s, which is over the link's limit. That is
        // where the one warning below comes from, so the resume must have run the rate check.
        knownDevice(*f.ctrl, 11, 96000, 24, 1, 0, 8000, 4);
        Access::setState(*f.ctrl, TarnJobStatePaused);
        QSignalSpy started(f.ctrl.get(), &TarnJobController::jobStarted);
        QVERIFY(f.model->pauseStreaming(false));
        QCOMPARE(started.count(), 1);
        QCOMPARE(f.warnings.size(), 1);
    }

    // The audio switch and device go to the live job, and the switch to the file job too.
    void audioSwitch()
    {
        Fixture f;
        auto job = f.setJob({dev(7)});
        f.model->setAudio(true, 7, true);
        QVERIFY(job->isAudio());
        QCOMPARE(job->audioDev(), 7);
        // No file has been opened, yet the file job must exist by now and carry the switch.
        QVERIFY(f.model->fileJob());
        QVERIFY(f.model->fileJob()->isAudio());
        // The device is stored even though the audio is switched off in the same call.
        f.model->setAudio(false, TarnJob::kAudioAllDevices, true);
        QCOMPARE(job->audioDev(), TarnJob::kAudioAllDevices);
        QVERIFY(!job->isAudio() && !f.model->fileJob()->isAudio());
        // No device chosen: the job keeps its device.
        f.model->setAudio(true, -1, false);
        // Still the value from the call before; a -1 here would mean that the placeholder for no
        // choice had been stored.
        QCOMPARE(job->audioDev(), TarnJob::kAudioAllDevices);

        f.model->setGain(3.5);
        QCOMPARE(job->gain(), 3.5);
        QCOMPARE(f.model->fileJob()->gain(), 3.5);
    }

    void stopStreaming()
    {
        Fixture f;
        f.setJob({});
        f.model->setStreamRgm(2);
        Access::setState(*f.ctrl, TarnJobStateRunning);
        // Attached after regime 2 was set, so the first signal it counts is the one from the stop.
        QSignalSpy regimes(f.model.get(), &CModelChart::signalStreamRgmChanged);
        f.model->stopStreaming();
        QCOMPARE(f.model->streamRegime(), 0u);
        QCOMPARE(regimes.count(), 1);
        QCOMPARE(f.ctrl->jobState(), TarnJobStateReady);
        // Regime 0 already: no second signal.
        f.model->stopStreaming();
        QCOMPARE(regimes.count(), 1);
    }

    // A running job is disconnected, restarted after the delay, and gets its saved regime back.
    void reconnectRunningJob()
    {
        Fixture f;
        f.setJob({}, 1);
        // Must be set before reconnectJob, which schedules the restart with this delay.
        f.model->setRestartDelayMs(10);
        f.model->setStreamRgm(2);
        // The device isn't in the job. The record is there to show that reconnecting empties the
        // table.
        f.model->devPlotParams().insert(dev(1), SChartStreamParams{});
        Access::setState(*f.ctrl, TarnJobStateRunning);
        f.model->reconnectJob();
        QVERIFY(f.model->devPlotParams().isEmpty());
        // Checked before the event loop runs, so the restart can't have happened yet. The next
        // line runs the loop until regime 2 is back.
        QCOMPARE(f.model->streamRegime(), 0u);
        QTRY_COMPARE(f.model->streamRegime(), 2u);
        f.ctrl->disconnectJob();
    }

    void reconnectIdleJob()
    {
        Fixture f;
        f.setJob({dev(1)});
        Access::setState(*f.ctrl, TarnJobStateReady);
        f.model->reconnectJob();
        // Mode 0, unlike the 2 of a start request: an idle job is connected again but not started.
        QCOMPARE(f.ctrl->startMode(), 0);
        // Two states are accepted, as the connecting may already have moved on from the first one.
        QVERIFY(f.ctrl->jobState() == TarnJobStateInitializing || f.ctrl->jobState() == TarnJobStatePending);
        f.ctrl->disconnectJob();
    }

    // Switching the job between spectra and waveforms.
    void changeStreamRegWAVFFT_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("regime");
        // The setting is changed in both rows, but just the running job moves to regime 2 at once.
        // A ready job streams nothing and stays at 0.
        QTest::newRow("running, to waves") << int(TarnJobStateRunning) << 1 << 2;
        QTest::newRow("ready, to waves") << int(TarnJobStateReady) << 1 << 0;
    }
    void changeStreamRegWAVFFT()
    {
        QFETCH(int, state);
        QFETCH(int, setting);
        QFETCH(int, regime);
        Fixture f;
        // Begins with setting 0, so the first call is a real change and the second a repetition.
        auto job = f.setJob({}, 0);
        Access::setState(*f.ctrl, TarnJobCtrlState(state));
        QSignalSpy switched(f.model.get(), &CModelChart::signalStreamRegWAVFFT);
        f.model->changeStreamRegWAVFFT(unsigned(setting));
        QCOMPARE(int(job->regComStream()), setting);
        QCOMPARE(f.model->streamRegime(), unsigned(regime));
        QCOMPARE(switched.count(), 1);
        QCOMPARE(switched.at(0).at(0).toBool(), setting == 1);
        // The same setting again does nothing.
        f.model->changeStreamRegWAVFFT(unsigned(setting));
        QCOMPARE(switched.count(), 1);
    }

    // Plots survive a switch when both kinds of spectra have one length, and go when they differ.
    void changeStreamClearsPlotsOnLengthChange()
    {
        // These parameters are shared by the whole process, so the old length is kept to be put
        // back below.
        const uint32_t before = FFT_Params_WAV.snapshot().ptsPerFft;
        Fixture f;
        f.setJob({}, 0);
        // A QPointer turns null when its plot is deleted, which is how the last line sees the
        // deferred deletion.
        QPointer<KvlWavePlot> plot = f.addPlot(f.model->spectrumPlots(), dev(1));
        f.model->changeStreamRegWAVFFT(1);
        QCOMPARE(f.model->plotCount(), 1);
        FFT_Params_WAV.setPtsPerFft(2048);
        f.model->changeStreamRegWAVFFT(0);
        // Restored before the next comparison, because a failing QCOMPARE leaves the test at once
        // and would carry 2048 into the tests after it.
        FFT_Params_WAV.setPtsPerFft(before);
        QCOMPARE(f.model->plotCount(), 0);
        QTRY_VERIFY(plot.isNull());
    }

    // Logging rates over the link's limit: the first device over it is reported, once.
    void checkDataRate_data()
    {
        QTest::addColumn<int>("streamSetting");
        QTest::addColumn<uint32_t>("accum");
        QTest::addColumn<int>("reported"); // the serial named before any later one, 0 for none
        // 24-bit 62000 S/s is 186000 bytes/s; FFT logging of 8000 S/s adds 8000 / accum + 600.
        QTest::newRow("no accumulation counts as one") << 1 << 0u << 11;
        // 186000 + 8000 / 4 + 600 gives 188600, which passes. With an accumulation of 0 counted as
        // 1 the sum is 194600, which doesn't, so the limit lies between these two.
        QTest::newRow("four accumulations under the limit") << 1 << 4u << 0;
        QTest::newRow("spectra streamed: not examined") << 0 << 0u << 0;
    }
    void checkDataRate()
    {
        QFETCH(int, streamSetting);
        QFETCH(uint32_t, accum);
        QFETCH(int, reported);
        Fixture f;
        // The order of the channels matters, as the first device over the limit is the one named.
        f.setJob({dev(10), dev(11), dev(12)}, streamSetting);
        knownDevice(*f.ctrl, 10, 62000, 24, 0, 1, 8000, 0);     // not logging waves
        knownDevice(*f.ctrl, 11, 62000, 24, 1, 1, 8000, accum); // over with accum 0
        knownDevice(*f.ctrl, 12, 96000, 24, 1, 0, 8000, 4);     // 288500: always over, but after 11
        const bool warned = f.model->checkDataRate();
        // Turns the row into the serial to expect. With setting 1 and four accumulations device 11
        // passes, so 12 is named. With setting 0 nothing is examined, so the result is 0 and the
        // test ends early.
        const int named = reported ? reported : (streamSetting == 1 ? 12 : 0);
        QCOMPARE(warned, named != 0);
        if (!named) {
            QVERIFY(f.warnings.isEmpty());
            return;
        }
        const QString name = QString::fromStdString(dev(named).friendlyName());
        // Still one warning when both 11 and 12 are over the limit.
        QCOMPARE(f.warnings.size(), 1);
        QCOMPARE(f.warnings.at(0).first, QStringLiteral("Configured data rate exceeds the maximum!"));
        QCOMPARE(
            f.warnings.at(0).second,
            name
                + " - Configured data rate exceeds the maximum suggested rate \nfor the link. Data will "
                  "likely be lost.\nKelvane recommends reducing the data rate or turn off device logging.");
        // The wording is that of the dialog, but the lines break at other places, so each text is
        // compared in full.
        QCOMPARE(f.message(),
                 name
                     + " - Configured data rate exceeds the maximum suggested rate for the link.\n"
                       "Data will likely be lost.\nKelvane recommends reducing the data rate or "
                       "turn off device logging.");
    }

    void colorScale()
    {
        Fixture f;
        QWidget container;
        container.resize(60, 400);
        f.model->createColorScale(&container, 48, 12);
        QCustomPlot *host = f.model->colorScaleWidget();
        QVERIFY(host);
        QCOMPARE(host->parentWidget(), &container);
        QCOMPARE(host->accessibleName(), QStringLiteral("colorScale"));
        const double ratio = widgetScreen(&container)->devicePixelRatio();
        // The smaller of 3 % of the screen width and six text heights, cut to whole pixels. With a
        // 1920 pixel screen, a text height of 16 and ratio 1 that is min(57.6, 96), so 57, and the
        // initial width of 60 is replaced.
        QCOMPARE(container.width(),
                 int(std::min(0.03 * screenSize.width(), 6.0 * container.fontMetrics().height() / ratio)));
        auto *bar = qobject_cast<QCPColorScale *>(host->plotLayout()->element(0, 0));
        QVERIFY(bar);
        // Five steps of 12 above the minimum: 48 + 60 = 108. The six tick labels sit on the step
        // borders, both ends included.
        QCOMPARE(bar->dataRange(), QCPRange(48, 108));
        auto ticks = bar->axis()->ticker().dynamicCast<QCPAxisTickerText>();
        QVERIFY(ticks);
        QCOMPARE(ticks->ticks().keys(), (QList<double>{48, 60, 72, 84, 96, 108}));

        f.model->setColorScale(-158, 12);
        // Fetched again, so that the check also holds if setting the scale installs a new ticker.
        ticks = bar->axis()->ticker().dynamicCast<QCPAxisTickerText>();
        QCOMPARE(ticks->ticks().keys(), (QList<double>{-158, -146, -134, -122, -110, -98}));
        QCOMPARE(bar->dataRange(), QCPRange(-158, -98));

        // The bar as a user sees it: labels from 48 to 108, black at the bottom to red at the top.
        f.model->setColorScale(48, 12);
        container.resize(container.width(), 300);
        host->resize(container.size());
        // Brings layout and axis up to date with the new size. The pixel positions below are taken
        // from them and would otherwise belong to the old height.
        host->replot();
        const QImage image = GuiRender::render(host, QStringLiteral("CModelChart-colorScale"));
        QVERIFY(!GuiRender::isBlank(image));
        // A column through the middle of the bar, away from its border.
        const int x = bar->rect().left() + bar->barWidth() / 2;
        // coordToPixel gives the row for a level in widget pixels, and the same number is used in
        // the image, so both must have the same scale.
        const auto colourAtLevel = [&](double level) {
            return image.pixelColor(x, int(bar->axis()->coordToPixel(level)));
        };
        // Slightly above the lowest level, so the sample lies inside the bar and not on its bottom
        // edge. The colours are tested against thresholds, which leaves room for blending between
        // the gradient's stops.
        const QColor low = colourAtLevel(48.2);
        QVERIFY2(low.red() < 40 && low.green() < 40, qPrintable(low.name()));
        const QColor blue = colourAtLevel(48 + 0.1 * 60);
        QVERIFY2(blue.blue() > blue.red() && blue.blue() > 100, qPrintable(blue.name()));
        const QColor green = colourAtLevel(48 + 0.3 * 60);
        QVERIFY2(green.green() > 200 && green.red() < 60, qPrintable(green.name()));
        const QColor yellow = colourAtLevel(48 + 0.6 * 60);
        QVERIFY2(yellow.red() > 200 && yellow.green() > 200 && yellow.blue() < 60, qPrintable(yellow.name()));
        // 95 % of the range is level 105, still below the top edge at 108.
        const QColor red = colourAtLevel(48 + 0.95 * 60);
        QVERIFY2(red.red() > 200 && red.green() < 60, qPrintable(red.name()));
    }

    void displayModes()
    {
        Fixture f;
        auto job = f.setJob({dev(1)});
        QSignalSpy fft(f.model.get(), &CModelChart::signalRegFFTChng);
        QSignalSpy wave(f.model.get(), &CModelChart::signalRegWAVEChng);
        f.model->setRegFFTMode(FFTMode(3));
        f.model->setRegWAVEMode(WAVEMode(1));
        QCOMPARE(fft.count(), 1);
        QCOMPARE(wave.count(), 1);
        QCOMPARE(f.model->regFFTMode(), FFTMode(3));
        // isHidden() is used because the page is never shown: isVisible() would be false in both
        // cases and prove nothing. The FFT mode stays at 3 throughout, so it is the waveform mode
        // that hides the bar and brings it back.
        QVERIFY(f.model->spectrScrollBar()->isHidden());
        f.model->setRegWAVEMode(WAVEMode(0));
        QVERIFY(!f.model->spectrScrollBar()->isHidden());
    }

    // The file job: made as an array job, so that replayed files of several channels keep signal power
    // on, and given the live job's settings.
    void fileJobSettings()
    {
        Fixture f;
        // There is no live job yet, so the file job must come about without settings to copy.
        f.model->setJobSettings();
        QVERIFY(f.model->fileJob());
        QVERIFY(f.model->fileJob()->isArrayRegime());
        QVERIFY(f.model->fileJob()->signPowerSet().isEnabled());
        const QList<HylDeviceId> channels{HylDeviceId(HylDeviceType(68), 9),
                                          HylDeviceId(HylDeviceType(68), 10)};
        f.model->setFileJobDevices(&channels);
        QCOMPARE(f.model->fileJob()->channelDevices(), channels);
        // The two channels must not switch signal power off, which is why the job has to be an
        // array job from the start.
        QVERIFY(f.model->fileJob()->signPowerSet().isEnabled());

        auto job = f.setJob({dev(1)});
        job->logSettings().setFftOutputDir(QStringLiteral("/data/fft"));
        job->logSettings().setWavOutputDir(QStringLiteral("/data/wav"));
        job->setNoiseFiltTime(45);
        f.model->setJobSettings();
        // This pointer is used again after the devices have been replaced, so the test also
        // requires the model to keep one and the same file job.
        auto file = f.model->fileJob();
        QCOMPARE(file->logSettings().fftOutputDir(), QStringLiteral("/data/fft"));
        QCOMPARE(file->logSettings().wavOutputDir(), QStringLiteral("/data/wav"));
        QCOMPARE(file->noiseFiltTime(), 45);

        const QList<HylDeviceId> replayed{HylDeviceId(HylDeviceType(68), 9)};
        // Replay regime and FFT mode are set before the devices are handed over. The file job must
        // then carry stream setting 1, the one used for waveforms.
        f.model->setStreamRgm(4);
        f.model->setRegFFTMode(FFTMode(2));
        f.model->setFileJobDevices(&replayed);
        QCOMPARE(file->channelDevices(), replayed);
        QCOMPARE(int(file->regComStream()), 1);
    }

    void devBySerial()
    {
        Fixture f;
        f.setJob({dev(5), dev(6)});
        knownDevice(*f.ctrl, 6, 32000, 16, 0, 0, 32000, 1);
        QVERIFY(!f.model->devBySerial(5)); // in the job, unknown to the controller
        QVERIFY(f.model->devBySerial(6));
        // 0x10006 keeps 6 in its low 16 bits, so it finds the same device as the line above.
        QVERIFY(f.model->devBySerial(0x10006)); // the low 16 bits count
        QVERIFY(!f.model->devBySerial(7));
    }

    void clearPlotsTwice()
    {
        Fixture f;
        QPointer<KvlWavePlot> a = f.addPlot(f.model->wavePlots(), dev(1));
        QPointer<KvlWavePlot> b = f.addPlot(f.model->fftPlots(), dev(2));
        f.model->devPlotParams().insert(dev(1), SChartStreamParams{});
        // A range other than zero, so that a maximum of 0 later proves that clearing has reset the
        // bar.
        f.model->spectrScrollBar()->setRange(0, 30);
        f.model->clearPlots();
        // The second call finds empty maps and must leave the same state, without deleting a plot
        // a second time.
        f.model->clearPlots();
        QCOMPARE(f.model->plotCount(), 0);
        QVERIFY(f.model->plots().isEmpty());
        QVERIFY(f.model->devPlotParams().isEmpty());
        QVERIFY(f.model->plotGridWidget()->devices().isEmpty());
        QCOMPARE(f.model->spectrScrollBar()->maximum(), 0);
        // The maps are empty already, but the plots exist until the event loop runs, so pointers
        // to them stay valid for the rest of the current call.
        QVERIFY(a && b); // deferred
        QTRY_VERIFY(a.isNull() && b.isNull());
    }

    void staleDevice_data()
    {
        QTest::addColumn<int>("keyType");
        QTest::addColumn<QList<int>>("members"); // serials of the Qvr key's members
        QTest::addColumn<int>("hostSerial");     // the Pellow key's host
        QTest::addColumn<bool>("stale");
        using L = QList<int>;
        QTest::newRow("plain, listed") << int(HYL_DEV_HYDREL_HF) << L{} << 0 << false;
        // The serial is 1, as for a listed device, but the type differs; both must match for a key
        // to count as listed.
        QTest::newRow("plain, gone") << int(HYL_DEV_GANTRY_UNIT) << L{} << 0 << true;
        QTest::newRow("qvr, every member listed") << int(HYL_DEV_QVR) << L{1, 2} << 0 << false;
        // One unlisted member, serial 3, is enough to make the whole key stale.
        QTest::newRow("qvr, one member gone") << int(HYL_DEV_QVR) << L{1, 3} << 0 << true;
        // The key itself isn't listed in either of the last two rows, so its host alone decides: 1
        // is in the job and 8 isn't.
        QTest::newRow("pellow, host in the job") << int(HYL_DEV_PELLOW) << L{} << 1 << false;
        QTest::newRow("pellow, host not in the job") << int(HYL_DEV_PELLOW) << L{} << 8 << true;
    }
    void staleDevice()
    {
        QFETCH(int, keyType);
        QFETCH(QList<int>, members);
        QFETCH(int, hostSerial);
        QFETCH(bool, stale);
        Fixture f;
        f.setJob({dev(1), dev(2)});
        const QList<HylDeviceId> listed{dev(1), dev(2)};
        CModelChart::PlotMap map;
        // An empty map holds no key that could be stale.
        QCOMPARE(f.model->mapHasStaleDevice(listed, map), false);
        HylDeviceId key(HylDeviceType(keyType), 1);
        std::vector<HylDeviceId> ids;
        for (int serial : members)
            ids.push_back(dev(serial));
        // Members and host are set for all key types. Rows that don't need them pass an empty list
        // or 0.
        key.setDevIdList(ids);
        key.setHostDevNo(uint16_t(hostSerial));
        // A null plot will do, as the question is answered from the keys alone.
        map.insert(key, nullptr);
        QCOMPARE(f.model->mapHasStaleDevice(listed, map), stale);
    }

    void devicePlotMissing()
    {
        Fixture f;
        auto job = f.setJob({dev(1), dev(2), dev(3)});
        // No plots of a kind at all: nothing is missing.
        QVERIFY(!f.model->isDevicePlotMissing(dev(2)));
        f.addPlot(f.model->wavStatsPlots(), dev(1));
        // One plot of a kind for device 1 is enough for device 2 to be expected in that kind as
        // well.
        QVERIFY(f.model->isDevicePlotMissing(dev(2)));
        QVERIFY(!f.model->isDevicePlotMissing(dev(1)));
        // Hidden from the charts: never missing.
        TarnDeviceSettings settings;
        settings.setChartDisp(false);
        job->jobSettings()[dev(2)] = settings;
        QVERIFY(!job->chartDisp(dev(2)));
        QVERIFY(!f.model->isDevicePlotMissing(dev(2)));

        // "Multiple FFT": missing exactly when the one plot has no curve for the device.
        f.model->clearPlots();
        f.model->setRegFFTMode(FFTMode(1));
        auto *multi = new KvlFFTPlot(16000.0, 39.0, 410, f.model.get());
        multi->addDevId(dev(1), 0.0, 16000, 39.0);
        // The shared plot is registered under device 1 alone, although it can hold curves for
        // several devices. In this mode the map can't tell which devices are drawn, so the plot's
        // own list has to be asked.
        f.model->registerPlot(f.model->fftPlots(), dev(1), multi);
        QVERIFY(!f.model->isDevicePlotMissing(dev(1)));
        QVERIFY(f.model->isDevicePlotMissing(dev(3)));
        multi->addDevId(dev(3), 0.0, 16000, 39.0);
        QVERIFY(!f.model->isDevicePlotMissing(dev(3)));
        // Device 2 has no curve either, but it is still hidden from the charts.
        QVERIFY(!f.model->isDevicePlotMissing(dev(2)));
        // One FFT plot per device otherwise: the plot map decides.
        f.model->setRegFFTMode(FFTMode(0));
        // Device 3 still has its curve in the shared plot, but no entry of its own in the map, and
        // in this mode the entry is what counts.
        QVERIFY(f.model->isDevicePlotMissing(dev(3)));
    }

    void plotParamsChanged_data()
    {
        QTest::addColumn<uint32_t>("realWav");
        QTest::addColumn<uint32_t>("realFft");
        QTest::addColumn<int>("wavLog");
        QTest::addColumn<uint32_t>("accum");
        QTest::addColumn<double>("fftBandwidth");
        QTest::addColumn<bool>("changed");
        // The plots were built for 32000 S/s waves (12800 Hz), 16000 S/s spectra (6400 Hz), 4
        // accumulations, WAV logging on.
        QTest::newRow("same") << 32000u << 16000u << 1 << 4u << 6400.0 << false;
        // In these numbers the bandwidth is 0.4 of the rate: 8000 S/s would give 3200 Hz where the
        // plot has 6400, and in the next row 64000 S/s gives 25600 Hz against 12800.
        QTest::newRow("FFT rate changed") << 32000u << 8000u << 1 << 4u << 6400.0 << true;
        QTest::newRow("WAV rate changed") << 64000u << 16000u << 1 << 4u << 6400.0 << true;
        QTest::newRow("accumulations changed") << 32000u << 16000u << 1 << 8u << 6400.0 << true;
        // Logging is on before and after, but the mode's value differs, and that counts as a
        // change.
        QTest::newRow("WAV logging 1 to 2") << 32000u << 16000u << 2 << 4u << 6400.0 << true;
        // The FFT rate differs here as well, so a false result shows that one rate of 0 turns off
        // the comparison of both.
        QTest::newRow("WAV rate 0: rates not compared") << 0u << 8000u << 1 << 4u << 6400.0 << false;
        QTest::newRow("tiny bandwidth: rates not compared") << 32000u << 8000u << 1 << 4u << 0.001 << false;
    }
    void plotParamsChanged()
    {
        QFETCH(uint32_t, realWav);
        QFETCH(uint32_t, realFft);
        QFETCH(int, wavLog);
        QFETCH(uint32_t, accum);
        QFETCH(double, fftBandwidth);
        QFETCH(bool, changed);
        Fixture f;
        f.setJob({dev(1)}, 0);
        // Built here and not with knownDevice, because the device is passed to the model directly
        // and needs no entry in the controller.
        auto device = HylDevice::createDevice(HYL_DEV_HYDREL_HF);
        device->setSerial(1);
        HylJobSettings s;
        // For a rate of 0 the setter is skipped, so the settings keep the rate they were created
        // with.
        if (realWav)
            s.setWavRate(SampRate(realWav));
        if (realFft)
            s.setFftRate(SampRate(realFft));
        s.setFftAccum(accum);
        s.setWavLogMode(HylLogMode(wavLog));
        s.setFftLogMode(HylLogMode(0));
        device->setJobSettings(s);

        // Without a record of what the plots were built with there is nothing to compare, so no
        // change is reported.
        QVERIFY(!f.model->devicePlotParamsChanged(dev(1), device)); // no record yet
        SChartStreamParams p;
        p.fftBandwidth = fftBandwidth;
        p.wavBandwidth = 12800.0;
        // The job has stream setting 0, spectra, so the shown bandwidth is that of the FFT.
        p.bandwidth = fftBandwidth;
        p.accums = 4;
        // The record keeps the logging modes as doubles, so mode 1 is stored as 1.0 and mode 0 as
        // 0.0.
        p.wavLogging = 1.0;
        p.fftLogging = 0.0;
        f.model->devPlotParams().insert(dev(1), p);
        QCOMPARE(f.model->devicePlotParamsChanged(dev(1), device), changed);
    }
};

// Supplies main() with the application object that the widgets need. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestChartModel)
#include "tst_chartmodel.moc"
