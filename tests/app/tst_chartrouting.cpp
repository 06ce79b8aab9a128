/*
 * Calls the chart model's stream handlers directly, without a replay or a device, and checks where
 * the data end up. Recording plots registered under a device note who sent them a payload, which
 * shows the routing by stream type, device, pause state and display mode. The other tests look at
 * the status bar texts, the scroll bar's growth per frame and the device that drives the time
 * axes. Jobs, devices and the running state are put into the controller through its test access
 * class before the handler that reads them is called.
 */
#include <QtTest>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QStatusBar>

#include <memory>

#include "app/chart/CModelChart.h"
#include "app/chart/CSpectrScrollBar.h"
#include "app/common/GuiFunctions.h"
#include "hyiface/device/HylDevice.h"
#include "plots/KvlClickPlot.h"
#include "plots/KvlFFTPlot.h"
#include "plots/KvlFrameClock.h"
#include "plots/KvlImpPlotDB.h"
#include "plots/KvlSpectrumPlot.h"
#include "plots/KvlWavePlot.h"
#include "qtgui/job/TarnJob.h"
#include "support/GuiRender.h"
#include "support/LoggerPayloads.h"
#include "support/RecordingPlots.h"
#include "support/TarnJobControllerTestAccess.h"

using Access = TarnJobControllerTestAccess;

namespace {

// The default type is the one addPlots() registers under; pass another to get a device that shares
// the serial but not the key.
HylDeviceId dev(int serial, int type = HYL_DEV_HYDREL_HF)
{
    return HylDeviceId(HylDeviceType(type), uint16_t(serial));
}

using RecSpectrogram = Recording<KvlSpectrumPlot>;
using RecFFT = Recording<KvlFFTPlot>;
using RecWave = Recording<KvlWavePlot>;
using RecClick = Recording<KvlClickPlot>;

std::shared_ptr<HylStreamDataPayload> data(int type)
{
    return typedPayload(type);
}

// The page owns the status bar, and the plot pointers are plain observers, null until addPlots()
// has run.
struct Fixture
{
    std::shared_ptr<TarnJobController> ctrl = std::make_shared<TarnJobController>();
    QWidget page;
    QStatusBar *bar = new QStatusBar(&page);
    std::shared_ptr<CModelChart> model;
    RecSpectrogram *spectrogram = nullptr;
    RecFFT *fft = nullptr;
    RecWave *wave = nullptr;
    RecClick *click = nullptr;

    Fixture()
    {
        model = std::make_shared<CModelChart>(&page, ctrl, false);
        model->setStatusBar(bar);
    }
    ~Fixture()
    {
        // The model goes first, while the controller, its job and the page it was built on still
        // exist; the job is taken out of the controller after that.
        model.reset();
        Access::setJob(*ctrl, nullptr);
    }
    // One plot of each streamed kind for device 1.
    void addPlots()
    {
        spectrogram = new RecSpectrogram(60, 0.25, 16000.0, 410, model.get());
        fft = new RecFFT(16000.0, 39.0, 410, model.get());
        wave = new RecWave(32000, 10, model.get());
        click = new RecClick(32000, 10, model.get());
        // One key, dev(1), for all four maps: a payload of that device can find any of the plots,
        // so the stream type decides which receive it.
        model->registerPlot(model->spectrumPlots(), dev(1), spectrogram);
        model->registerPlot(model->fftPlots(), dev(1), fft);
        model->registerPlot(model->wavePlots(), dev(1), wave);
        model->registerPlot(model->clickPlots(), dev(1), click);
    }
    QString received() const
    {
        // Needs addPlots() first, as the plots are dereferenced unchecked. Names are added in a
        // fixed order, so an expected string must read "spectrogram,fft", not the reverse; no
        // receiver gives an empty string.
        QStringList names;
        if (!spectrogram->data.isEmpty())
            names << "spectrogram";
        if (!fft->data.isEmpty())
            names << "fft";
        if (!wave->data.isEmpty())
            names << "wave";
        if (!click->data.isEmpty())
            names << "click";
        return names.join(',');
    }
};

} // namespace

class TestChartRouting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerStreamMetaTypes(); }

    // Data payloads by stream type, live and paused: which plots of the device receive them.
    void dataRouting_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("receivers");
        // Pausing stops spectra and epochs at the FFT plot, while the spectrogram and the wave
        // plot go on receiving.
        QTest::newRow("spectrum") << int(HylStreamSpectrum) << false << "spectrogram,fft";
        QTest::newRow("spectrum scan") << int(HylStreamSpectrumScan) << false << "spectrogram,fft";
        QTest::newRow("spectrum, paused") << int(HylStreamSpectrum) << true << "spectrogram";
        QTest::newRow("raw wave") << int(HylStreamRawWave) << false << "wave";
        QTest::newRow("raw wave, paused") << int(HylStreamRawWave) << true << "wave";
        // Clicks reach their plot as statistics only: click stream data go to no plot.
        QTest::newRow("clicks") << 8 << false << "";
        QTest::newRow("epoch") << int(HylStreamEpoch) << false << "fft";
        QTest::newRow("epoch, paused") << int(HylStreamEpoch) << true << "";
        QTest::newRow("waveform") << int(HylStreamWaveform) << false << "";
        QTest::newRow("spectrum file") << int(HylStreamSpectrumFile) << false << "";
    }
    void dataRouting()
    {
        QFETCH(int, type);
        QFETCH(bool, paused);
        QFETCH(QString, receivers);
        Fixture f;
        f.addPlots();
        // The pause is a state of the controller, not an argument of the handler, so it has to be
        // set before the payload is handed over.
        Access::setState(*f.ctrl, paused ? TarnJobStatePaused : TarnJobStateRunning);
        f.model->handleStreamData(data(type), dev(1));
        QCOMPARE(f.received(), receivers);
        // Another device's payload finds none of these plots.
        f.spectrogram->data.clear();
        f.fft->data.clear();
        f.wave->data.clear();
        f.click->data.clear();
        f.model->handleStreamData(data(type), dev(2));
        QCOMPARE(f.received(), QString());
    }

    void multipleFFTTakesEveryDevice()
    {
        Fixture f;
        f.addPlots();
        // In this mode the FFT plot registered for device 1 also takes device 2, and the recorded
        // id is that of the sender, not of the plot's key.
        f.model->setRegFFTMode(FFTMode(1));
        f.model->handleStreamData(data(HylStreamSpectrum), dev(2));
        QCOMPARE(f.fft->data, QList<HylDeviceId>{dev(2)});
    }

    void epochFindsFFTPlotBySerial()
    {
        Fixture f;
        f.addPlots();
        // Serial 1 matches the plot but the type does not, so a lookup by the full key would find
        // nothing. The payload still carries the sender's own id.
        f.model->handleStreamData(data(HylStreamEpoch), dev(1, HYL_DEV_BRUVEL));
        QCOMPARE(f.fft->data, QList<HylDeviceId>{dev(1, HYL_DEV_BRUVEL)});
    }

    void headerErrorTexts()
    {
        Fixture f;
        auto job = std::make_shared<TarnJob>(false, QStringLiteral("/nonexistent/job.ini"), 1);
        Access::setJob(*f.ctrl, job);
        // With the job's logging mode untouched, the record text is appended to the general
        // warning.
        f.model->handleHeaderError(QStringLiteral("12 records missing."), dev(4), 32000, 12);
        QCOMPARE(f.bar->currentMessage(), QString::fromStdString(dev(4).friendlyName())
                                              + " - Warning! Streaming data was lost. 12 records missing.");
        // The controller shares this job object, so the change takes effect without setting the
        // job again. The same call now gives the logging advice in place of the record text.
        job->logSettings().setLogWAVEMode(HylLogMode(1));
        f.model->handleHeaderError(QStringLiteral("12 records missing."), dev(4), 32000, 12);
        QCOMPARE(f.bar->currentMessage(),
                 QString::fromStdString(dev(4).friendlyName())
                     + " - Warning! Streaming data was lost. If data is logging on the network (cloud) "
                       "device check "
                       "speed connection, use a local disk for data storage or reduce data rate.");
    }

    void dataLostOnlyForSpectrograms()
    {
        Fixture f;
        f.addPlots();
        auto device = HylDevice::createDevice(HYL_DEV_HYDREL_HF);
        // The serial has to agree with the key the device is stored under in the next line.
        device->setSerial(1);
        Access::devices(*f.ctrl)[dev(1)] = device;
        // The device without a spectrogram comes first, while the bar is still empty; after the
        // other call an empty message could no longer be expected.
        f.model->handleStreamDataLost(dev(2));
        QVERIFY(f.bar->currentMessage().isEmpty());
        f.model->handleStreamDataLost(dev(1));
        QVERIFY(f.bar->currentMessage().endsWith(
            " - Configured data rate exceeds the maximum suggested rate for the link. Data will likely be "
            "lost. "
            "Kelvane recommends reducing the data rate or turn off device logging."));
    }

    // Spectra streamed between two frames grow the scroll bar once, at the frame, to the records held.
    void scrollBarFollowsOncePerFrame()
    {
        Fixture f;
        // A real spectrogram instead of a recording one, because the scroll bar follows the number
        // of records it holds.
        auto *spectrogram = new KvlSpectrumPlot(60, 0.25, 16000.0, 410, f.model.get());
        f.model->registerPlot(f.model->spectrumPlots(), dev(1), spectrogram);
        Access::setState(*f.ctrl, TarnJobStateRunning);
        CSpectrScrollBar *bar = f.model->spectrScrollBar();
        bar->setStep(0.25);
        // Both spies start after setStep(), so any change made by the set-up is not counted.
        QSignalSpy ranges(bar, &QScrollBar::rangeChanged);
        QSignalSpy spins(bar->spinBox(), &QDoubleSpinBox::valueChanged);
        for (uint64_t seq = 0; seq < 6; ++seq) {
            // Each spectrum is preceded by its header with the same sequence number, as in a
            // stream.
            f.model->handleStreamEventHdr(LoggerPayloads::fftHeader(1700000000, seq, 1), dev(1));
            f.model->handleStreamData(LoggerPayloads::spectrumPayload(1700000000, seq, uint32_t(seq * 512),
                                                                      std::vector<uint8_t>(410, 90)),
                                      dev(1));
        }
        QCOMPARE(spectrogram->numRecs(), 6u);
        // All six records are in the plot, but the bar has not moved yet: it waits for the frame,
        // which the test triggers by hand with tick().
        QCOMPARE(bar->maximum(), 0);
        KvlFrameClock::instance()->tick();
        // Six records at a step of 0.25 make 1.5 in the spin box. The bar's own value stays 0, and
        // one range change instead of six shows that the updates were gathered.
        QCOMPARE(bar->maximum(), 6);
        QCOMPARE(bar->spinMaximum(), 1.5);
        QCOMPARE(bar->spinValue(), 1.5);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(ranges.count(), 1);
        QCOMPARE(spins.count(), 1);
    }

    // Live, only the first channel device's headers move the time axes.
    void timeKeeping()
    {
        Fixture f;
        auto job = std::make_shared<TarnJob>(false, QStringLiteral("/nonexistent/job.ini"), 1);
        // The order matters: device 1 is the first channel and so the one that keeps the time.
        job->setChannelDevices({dev(1), dev(2)});
        job->setTimeUTC(true);
        Access::setJob(*f.ctrl, job);
        // Both devices must be known to the controller, or the fallback tested at the end would
        // already apply here.
        for (int serial : {1, 2}) {
            auto device = HylDevice::createDevice(HYL_DEV_HYDREL_HF);
            device->setSerial(uint16_t(serial));
            Access::devices(*f.ctrl)[dev(serial)] = device;
        }
        f.model->setStreamRgm(1);
        QSignalSpy times(f.model.get(), &CModelChart::signalDataReceived);
        // Sent before device 1 has reported anything, so device 2 is ignored for its place in the
        // list and not for an older time.
        f.model->emitDataReceived(dev(2), 1000);
        QCOMPARE(times.count(), 0);
        f.model->emitDataReceived(dev(1), 1000);
        QCOMPARE(times.count(), 1);
        QCOMPARE(times.at(0).at(0).toDateTime().toSecsSinceEpoch(), 1000);
        QCOMPARE(f.model->spectrScrollBar()->lastTime(), 1000);
        // While the first is not known to the controller, any device's headers do.
        Access::devices(*f.ctrl).remove(dev(1));
        // The job still lists device 1 first; its absence from the controller's devices is enough
        // to let device 2 move the axes from 1000 to 2000.
        f.model->emitDataReceived(dev(2), 2000);
        QCOMPARE(times.count(), 2);
        QCOMPARE(f.model->spectrScrollBar()->lastTime(), 2000);
    }
};

QTEST_MAIN(TestChartRouting)
#include "tst_chartrouting.moc"
