/*
 * Exercises the chart model's decisions from end to end: which plots exist for a pair of display
 * modes, when plots are built, rebuilt or removed, how zooming moves time axes, and how stream
 * timing is derived. A chart test sets up a job, known devices, the controller state and the
 * modes, then triggers a build at one of three depths: for one device, for the whole job, or
 * through the check that first decides whether to build. It then reads the model's plot maps,
 * timing records and recorded signals. Tests make their own objects, so no state passes from one
 * to the next. The timing record is also tested alone, without a model.
 */
#include <QtTest>

#include <QApplication>
#include <QPushButton>
#include <QStatusBar>

#include <qcustomplot.h>

#include <memory>

#include "app/chart/CModelChart.h"
#include "app/chart/CModelChartPlotGridWidget.h"
#include "app/chart/CSpectrScrollBar.h"
#include "app/common/GuiFunctions.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylDevice.h"
#include "plots/KvlClickPlot.h"
#include "plots/KvlFFTPlot.h"
#include "plots/KvlImpPlotDB.h"
#include "plots/KvlOctavePlot.h"
#include "plots/KvlSpectrumPlot.h"
#include "plots/KvlTimeScaleDraw.h"
#include "plots/KvlTimeScaleWidget.h"
#include "plots/KvlWavStatsPlot.h"
#include "plots/KvlWavePlot.h"
#include "qtgui/job/TarnJob.h"
#include "support/JobFixture.h"

// checkBuild reads a QCursor back out of the QVariant in which QSignalSpy stores a signal
// argument, and that goes through Qt's metatype system.
Q_DECLARE_METATYPE(QCursor)

namespace {

using Access = TarnJobControllerTestAccess;

// Without a type the id is that of a HYDREL_HF device, the type addDevice creates. Ids of arrays
// and their members must name their type.
HylDeviceId dev(int serial, HylDeviceType type = HYL_DEV_HYDREL_HF)
{
    return JobFixture::deviceId(serial, type);
}

// A rate of 0 skips its setter, so the settings keep the rate they were constructed with;
// checkBuild uses this for a device that has not reported its waveform rate. The accumulation
// count has no such guard: 0 is really stored, which noAccumulationCount relies on.
HylJobSettings settings(uint32_t wavRate, uint32_t fftRate, uint32_t accum = 4, int wavLog = 0,
                        int fftLog = 0)
{
    HylJobSettings s;
    if (wavRate)
        s.setWavRate(SampRate(wavRate));
    if (fftRate)
        s.setFftRate(SampRate(fftRate));
    s.setFftAccum(accum);
    s.setWavLogMode(HylLogMode(wavLog));
    s.setFftLogMode(HylLogMode(fftLog));
    return s;
}

// The Charts page as far as the model needs it, over a controller without connections whose state and
// known devices the test sets. The model goes first, as the page releases it before its children.
struct Fixture
{
    // Declared first because the constructor hands its controller to the model. Members are
    // destroyed in reverse order, so the controller also outlives the page and the model.
    JobFixture jobs;
    QWidget page;
    std::shared_ptr<CModelChart> model;

    // The orientation decides who owns the time axes: the horizontal grid gives some plots an axis
    // of their own, while in the vertical one syncZoomVertical expects none and the common axis
    // follows the zoom.
    explicit Fixture(bool vertical = false)
    {
        model = std::make_shared<CModelChart>(&page, jobs.controller, vertical);
    }
    ~Fixture()
    {
        // Left to member destruction, the model would go only after this body, and clearCurrentJob
        // would run while it still existed.
        model.reset();
        jobs.clearCurrentJob();
    }
    // Puts the device straight into the controller's container, so no connection is involved. The
    // returned pointer shares the stored object, so a test can change its settings later to
    // imitate a new report, as changedRates does. Serials should stay within 16 bits, since the
    // cast would cut off larger ones.
    std::shared_ptr<HylDevice> addDevice(int serial, const HylJobSettings &s = settings(64000, 64000))
    {
        auto device = HylDevice::createDevice(HYL_DEV_HYDREL_HF);
        device->setSerial(uint16_t(serial));
        device->setJobSettings(s);
        Access::devices(*jobs.controller).insert(dev(serial), device);
        return device;
    }
    // An array device the controller knows, with Pellow members of these serials.
    std::shared_ptr<QvrDevice> addArray(int serial, const QList<int> &members)
    {
        // With an empty member list the controller knows the array but there is nothing in it to
        // chart, a case that buildDevicePlots and checkBuild both use. Tests take member ids from
        // devList() instead of composing them again.
        auto array = std::make_shared<QvrDevice>();
        array->setSerial(uint16_t(serial));
        std::vector<HylDeviceId> ids;
        for (int m : members)
            ids.push_back(dev(m, HYL_DEV_PELLOW));
        array->setDevList(&ids, array);
        array->setJobSettings(settings(64000, 64000));
        Access::devices(*jobs.controller).insert(dev(serial, HYL_DEV_QVR), array);
        return array;
    }
    // The numbers are cast to the enums unchecked, so a data row can pass a value such as upper
    // mode 6, for which no chart is expected.
    void setModes(int upper, int lower)
    {
        model->setRegFFTMode(FFTMode(upper));
        model->setRegWAVEMode(WAVEMode(lower));
    }
    // The names of the plot maps holding a plot, in a fixed order.
    QString filledMaps() const
    {
        // The result follows the order of the array below, not the order of creation, so expected
        // strings must be written the same way: "spectrum,fft", never "fft,spectrum". With no
        // plots the result is an empty string.
        QStringList names;
        const std::pair<const char *, CModelChart::PlotMap *> maps[]
            = {{"spectrum", &model->spectrumPlots()}, {"octave", &model->octavePlots()},
               {"fft", &model->fftPlots()},           {"wavStats", &model->wavStatsPlots()},
               {"wave", &model->wavePlots()},         {"impDB", &model->impDBPlots()},
               {"impMPA", &model->impMPAPlots()},     {"click", &model->clickPlots()}};
        for (const auto &[name, map] : maps) {
            if (!map->isEmpty())
                names << QString::fromLatin1(name);
        }
        return names.join(',');
    }
    // The charts of one device as the per-device step makes them.
    void buildCharts(const HylDeviceId &id, const SChartStreamParams &params)
    {
        // The three steps are called whatever the modes are, because the model itself decides
        // which of them produce a plot. With modes 1 and 1, for example, the octave and FFT maps
        // are filled and the spectrum map stays empty. Job state and display flags are not
        // consulted on this path.
        model->createSpectrumPlot(id, params);
        model->createOctavePlot(id, params);
        model->createFFTModePlot(id, params);
    }
};

// The id indexes the array below: 0 and 1 are the left and right level axes, 2 and 3 the bottom
// and top ones. There is no range check, so another value reads past the array.
QCPAxis *axisOf(CKvlComPlot *plot, int id)
{
    QCustomPlot *c = plot->canvas();
    QCPAxis *axes[] = {c->yAxis, c->yAxis2, c->xAxis, c->xAxis2};
    return axes[id];
}

SChartStreamParams record64k()
{
    SChartStreamParams p;
    p.calculate(4, 64000, 64000, 0, 1);
    return p;
}

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data is not a test
// itself but fills the table for the slot named before the suffix, which then runs once per row
// and fetches columns by name, with exactly the column's type.
class TestChartBuild : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Done once before the first test, because a QSignalSpy cannot record arguments of types
        // the metatype system does not know.
        qRegisterMetaType<QCursor>();
        registerStreamMetaTypes();
    }

    // The charts of one device for the display modes: which kinds exist, with their plot type, box frame,
    // grid entry and (in the horizontal grid) own time axis.
    void perDeviceModes_data()
    {
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("lower");
        QTest::addColumn<QString>("maps");
        // Spectrogram, PkRMS and the two impulse charts count one own axis each; FFT, octave, wave
        // and click charts count none. Modes 5 and 0 give an impulse chart plus a spectrogram,
        // hence 2.
        QTest::addColumn<int>("ownAxes");
        QTest::newRow("FFT, spectrogram") << 0 << 0 << "spectrum,fft" << 1;
        QTest::newRow("Multiple FFT, 1/3 Octave") << 1 << 1 << "octave,fft" << 0;
        QTest::newRow("PkRMS, no lower") << 2 << 2 << "wavStats" << 1;
        QTest::newRow("Wave") << 3 << 2 << "wave" << 0;
        QTest::newRow("Impulses dB") << 4 << 2 << "impDB" << 1;
        QTest::newRow("Impulses uPa, spectrogram") << 5 << 0 << "spectrum,impMPA" << 2;
        QTest::newRow("upper mode 6 builds no upper chart") << 6 << 0 << "spectrum" << 1;
        QTest::newRow("Click, 1/3 Octave") << 9 << 1 << "octave,click" << 0;
        QTest::newRow("none, none") << 11 << 2 << "" << 0;
    }
    void perDeviceModes()
    {
        QFETCH(int, upper);
        QFETCH(int, lower);
        QFETCH(QString, maps);
        QFETCH(int, ownAxes);
        Fixture f;
        f.setModes(upper, lower);
        // There is no current job and no known device here, so the plots have to come from the id
        // and the timing record alone.
        f.buildCharts(dev(7), record64k());
        QCOMPARE(f.filledMaps(), maps);
        QCOMPARE(f.model->plotTimeScales().size(), ownAxes);
        QCOMPARE(f.model->plots().size(), f.model->plotCount());

        const std::pair<CModelChart::PlotMap *, KvlPlotType> kinds[]
            = {{&f.model->spectrumPlots(), KvlPlotSpectrogram},
               {&f.model->octavePlots(), KvlPlotOctave},
               {&f.model->fftPlots(), KvlPlotFFT},
               {&f.model->wavStatsPlots(), KvlPlotWavStats},
               {&f.model->wavePlots(), KvlPlotWave},
               {&f.model->impDBPlots(), KvlPlotImpDB},
               {&f.model->impMPAPlots(), KvlPlotImpMPA},
               {&f.model->clickPlots(), KvlPlotClick}};
        for (const auto &[map, type] : kinds) {
            CKvlComPlot *plot = map->value(dev(7));
            // The map yields null for a kind this row does not build. Skipping it hides nothing,
            // since filledMaps has already established which kinds must be present.
            if (!plot)
                continue;
            QCOMPARE(plot->plotType(), type);
            QCOMPARE(plot->devId(), dev(7));
            QCOMPARE(plot->frameShape(), QFrame::Box);
            QCOMPARE(plot->lineWidth(), 1);
            QVERIFY(f.model->plots().contains(plot));
            const auto &placed = f.model->plotGridWidget()->plots();
            // Grid entries are keyed by device and then by plot type. The device is counted first
            // so that at() is not asked for one that was never placed.
            QVERIFY(placed.count(dev(7)) && placed.at(dev(7)).count(type));
        }
    }

    // Constructor values and settings the plots take from the record and the job.
    void plotValues()
    {
        Fixture f;
        auto job = f.jobs.makeCurrentJob({dev(7)});
        // The two thresholds differ on purpose: the octave plot below must show 123, the impulse
        // band threshold, so picking up 150 by mistake would fail the test.
        job->SELSettings().setSELThreshold(150);
        job->impDetectSettings().setImpUseAmbientLvl(true);
        job->impDetectSettings().setImpSPLBandThresh(123);
        job->refSettings().setWaveTimeLength(4);
        const SChartStreamParams p = record64k();

        f.setModes(0, 0);
        f.buildCharts(dev(7), p);
        auto *spectrogram = qobject_cast<KvlSpectrumPlot *>(f.model->spectrumPlots().value(dev(7)).data());
        QVERIFY(spectrogram);
        // The plot's own bottom axis is hidden but still has to span 60 s, because the visible
        // time scale is the separate widget compared further down.
        QCOMPARE(axisOf(spectrogram, 2)->range().upper, 60.0);
        QVERIFY(!axisOf(spectrogram, 2)->visible());
        QVERIFY(!axisOf(spectrogram, 1)->visible());
        QVERIFY(axisOf(spectrogram, 0)->visible());
        QCOMPARE(spectrogram->canvas()->yAxis2->label(), QString::fromStdString(dev(7).friendlyName()));
        QCOMPARE(spectrogram->timeScaleWidget(), f.model->plotTimeScales().value(spectrogram).data());
        auto *fft = qobject_cast<KvlFFTPlot *>(f.model->fftPlots().value(dev(7)).data());
        QVERIFY(fft);
        // The highest frequency is the record's bandwidth, 0.4 times the sample rate: 64000 * 0.4
        // = 25600.
        QCOMPARE(fft->maxFreq(), 25600u);
        QCOMPARE(fft->numBins(), FFT_Params_FFT.snapshot().numBins);
        QCOMPARE(int(fft->plotCurves().size()), 1);

        // Clears the FFT chart of device 7 before the same device gets a wave chart. The
        // spectrogram is a lower chart and stays beside the new octave chart.
        f.model->removeUpperPlots();
        f.setModes(3, 1);
        f.buildCharts(dev(7), p);
        auto *wave = qobject_cast<KvlWavePlot *>(f.model->wavePlots().value(dev(7)).data());
        QVERIFY(wave);
        QCOMPARE(wave->sampleRate(), 64000u);
        QCOMPARE(wave->timeLength(), 4);
        auto *octave = qobject_cast<KvlOctavePlot *>(f.model->octavePlots().value(dev(7)).data());
        QVERIFY(octave);
        QCOMPARE(octave->splThresh(), 123);
    }

    // "Multiple FFT": one plot under the first key carries every device, and the plots then fit the job.
    void multipleFFT()
    {
        Fixture f;
        // The job names device 3 first while the devices are added as 1, 2, 3. The shared plot is
        // expected under dev(3), so neither the lowest serial nor the order of adding may decide.
        auto job = f.jobs.makeCurrentJob({dev(3), dev(1), dev(2)});
        for (int serial : {1, 2, 3})
            f.addDevice(serial);
        f.jobs.setState(TarnJobStateReady);
        f.setModes(1, 0);
        f.model->buildChartPlots();
        QCOMPARE(f.model->fftPlots().size(), 1);
        QCOMPARE(f.model->fftPlots().firstKey(), dev(3));
        auto *multi = qobject_cast<KvlFFTPlot *>(f.model->fftPlots().first().data());
        QVERIFY(multi);
        QCOMPARE(int(multi->plotCurves().size()), 3);
        QCOMPARE(f.model->spectrumPlots().size(), 3);
        // Sharing one FFT plot does not merge the timing records: there is still one per device.
        QCOMPARE(f.model->devPlotParams().size(), 3);
        QVERIFY(!f.model->plotsNeedRebuild());
        // Hiding one device is enough to make the plots stale, as the shared FFT plot still
        // carries a curve for it.
        job->setChartDisp(false, dev(2));
        QVERIFY(f.model->plotsNeedRebuild());
    }

    // Which devices get charts, with which records, and the pause of a paused job.
    void buildDevicePlots()
    {
        Fixture f;
        // Five channels cover the cases: 1 is known, 2 is known but hidden, 9 is unknown to the
        // controller, 20 is an array with two members and 30 an array with none. Charts are
        // expected for 1, 9, 21 and 22, so an array is replaced by its members and never gets a
        // chart under its own id.
        auto job
            = f.jobs.makeCurrentJob({dev(1), dev(2), dev(9), dev(20, HYL_DEV_QVR), dev(30, HYL_DEV_QVR)});
        f.addDevice(1, settings(64000, 32000, 8, 1, 0));
        f.addDevice(2);
        auto array = f.addArray(20, {21, 22});
        f.addArray(30, {});
        job->setChartDisp(false, dev(2));
        f.setModes(0, 0);

        // In the pending state the same call must build nothing, which also leaves the model empty
        // for the paused run that follows.
        f.jobs.setState(TarnJobStatePending);
        f.model->buildDevicePlots(job->channelDevices(), true, true);
        QVERIFY(!f.model->hasPlots());

        f.jobs.setState(TarnJobStatePaused);
        f.model->buildDevicePlots(job->channelDevices(), true, true);
        const HylDeviceId m21(*array->devList()->at(0)), m22(*array->devList()->at(1));
        const QList<HylDeviceId> shown = f.model->spectrumPlots().keys();
        QCOMPARE(shown.size(), 4);
        for (const HylDeviceId &id : {m21, m22, dev(1), dev(9)})
            QVERIFY2(shown.contains(id), id.friendlyName().c_str());
        // One record fewer than there are spectrograms: device 9 gets a chart, but there is no
        // device object to read its rates from.
        QCOMPARE(f.model->devPlotParams().size(), 3);
        for (const HylDeviceId &id : {m21, m22, dev(1)})
            QVERIFY2(f.model->devPlotParams().contains(id), id.friendlyName().c_str());
        const SChartStreamParams p1 = f.model->devPlotParams().value(dev(1));
        // The FFT rate of 32000 passed to addDevice gives 32000 * 0.4 = 12800. The logging flag
        // and the count of 8 come from the same settings.
        QCOMPARE(p1.fftBandwidth, 12800.0);
        QCOMPARE(p1.wavLogging, 1.0);
        QCOMPARE(p1.accums, 8u);
        // The pause has to reach every spectrogram built while the job is paused, including that
        // of the unknown device 9.
        for (const QPointer<CKvlComPlot> &plot : f.model->spectrumPlots())
            QVERIFY(qobject_cast<KvlSpectrumPlot *>(plot.data())->isPause());
    }

    // The checks before a build and what each ending path says.
    void checkBuild_data()
    {
        // The failing rows each spoil a single precondition and leave the others valid, so a
        // failure points at one check.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("job");
        QTest::addColumn<int>("wavRate");
        QTest::addColumn<bool>("emptyArray");
        QTest::addColumn<bool>("built");
        QTest::newRow("ready") << int(TarnJobStateReady) << true << 64000 << false << true;
        QTest::newRow("running") << int(TarnJobStateRunning) << true << 64000 << false << true;
        QTest::newRow("paused") << int(TarnJobStatePaused) << true << 64000 << false << true;
        QTest::newRow("pending") << int(TarnJobStatePending) << true << 64000 << false << false;
        QTest::newRow("no job") << int(TarnJobStateReady) << false << 64000 << false << false;
        QTest::newRow("rate not reported yet") << int(TarnJobStateReady) << true << 0 << false << false;
        // Device 1 is ready in this row too, yet nothing may be built: one array without members
        // holds back the whole build. The direct call in buildDevicePlots just skips such an
        // array.
        QTest::newRow("array without members") << int(TarnJobStateReady) << true << 64000 << true << false;
    }
    void checkBuild()
    {
        QFETCH(int, state);
        QFETCH(bool, job);
        QFETCH(int, wavRate);
        QFETCH(bool, emptyArray);
        QFETCH(bool, built);
        Fixture f;
        QList<HylDeviceId> channels{dev(1)};
        if (emptyArray) {
            channels << dev(20, HYL_DEV_QVR);
            f.addArray(20, {});
        }
        // The job starts with stream kind 0, so that the change to 1 in the running row can be
        // told from the value it had before.
        if (job)
            f.jobs.makeCurrentJob(channels)->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(0));
        f.addDevice(1, settings(uint32_t(wavRate), 64000));
        f.jobs.setState(TarnJobCtrlState(state));
        // The spies are attached after the setup, so they count only what the check itself emits.
        QSignalSpy builtSpy(f.model.get(), &CModelChart::signalChartsBuilt);
        QSignalSpy cursor(f.model.get(), &CModelChart::signalSetCursor);
        QSignalSpy regime(f.model.get(), &CModelChart::signalStreamRgmChanged);
        f.model->checkBuildChartPlots(false);
        QCOMPARE(builtSpy.count(), built ? 1 : 0);
        QCOMPARE(f.model->hasPlots(), built);
        // Exactly one cursor signal, carrying the arrow, is required whether or not charts were
        // built, so a refused build cannot leave the user with another cursor.
        QCOMPARE(cursor.count(), 1);
        QCOMPARE(cursor.at(0).at(0).value<QCursor>().shape(), Qt::ArrowCursor);
        if (built) {
            // Running from idle takes the job's stream kind; the regime is announced after the build.
            QCOMPARE(regime.last().at(0).toInt(), state == TarnJobStateRunning ? 1 : 0);
            // A second check with nothing changed must find that the plots still fit and emit no
            // further built signal.
            f.model->checkBuildChartPlots(false);
            QCOMPARE(builtSpy.count(), 1);
        }
    }

    // Display off for every device: nothing to build; modes 11 and 2 while running only ask for a chart.
    void checkBuildShortcuts()
    {
        Fixture f;
        auto job = f.jobs.makeCurrentJob({dev(1)});
        f.addDevice(1);
        // The only device of the job is hidden, so the running state alone must not lead to a
        // build.
        job->setChartDisp(false, dev(1));
        f.jobs.setState(TarnJobStateRunning);
        QSignalSpy builtSpy(f.model.get(), &CModelChart::signalChartsBuilt);
        f.model->checkBuildChartPlots(false);
        QCOMPARE(builtSpy.count(), 0);

        job->setChartDisp(true, dev(1));
        // These are the modes of the "none, none" row in perDeviceModes. Instead of building an
        // empty page, the model asks for lower mode 0, the spectrogram. builtSpy has been attached
        // since before the first check, so its final count of 0 covers both.
        f.setModes(11, 2);
        QSignalSpy wave(f.model.get(), &CModelChart::signalSetWaveChart);
        f.model->checkBuildChartPlots(false);
        QCOMPARE(wave.count(), 1);
        QCOMPARE(int(wave.at(0).at(0).value<WAVEMode>()), 0);
        QCOMPARE(builtSpy.count(), 0);
    }

    // A settings report with other rates: with the settings ready the job reconnects, else the plots are
    // rebuilt for the new rates.
    void changedRates_data()
    {
        QTest::addColumn<bool>("settingsReady");
        QTest::newRow("settings ready: reconnect") << true;
        QTest::newRow("not ready: rebuild") << false;
    }
    void changedRates()
    {
        QFETCH(bool, settingsReady);
        Fixture f;
        f.jobs.makeCurrentJob({dev(1)});
        auto device = f.addDevice(1);
        f.jobs.setState(TarnJobStateReady);
        f.model->checkBuildChartPlots(false);
        QVERIFY(f.model->hasPlots());

        // The controller holds this same object, so the new rates are visible to the model at
        // once, while its stored record still describes 64000 S/s.
        device->setJobSettings(settings(128000, 128000));
        QSignalSpy builtSpy(f.model.get(), &CModelChart::signalChartsBuilt);
        f.model->checkBuildChartPlots(settingsReady);
        if (settingsReady) {
            // On the reconnect path the old timing records are dropped, nothing is built yet and
            // the job must have left the ready state.
            QCOMPARE(builtSpy.count(), 0);
            QVERIFY(f.model->devPlotParams().isEmpty());
            QVERIFY(f.jobs.controller->jobState() != TarnJobStateReady);
        } else {
            QCOMPARE(builtSpy.count(), 1);
            // The rebuilt record follows the new waveform rate: 128000 * 0.4 = 51200.
            QCOMPARE(f.model->devPlotParams().value(dev(1)).wavBandwidth, 51200.0);
        }
    }

    // A device that reports no accumulation count: its plots fit until its settings change.
    void noAccumulationCount()
    {
        Fixture f;
        f.jobs.makeCurrentJob({dev(1)});
        // For a reported count of 0 the record holds a derived one instead; streamParamsFromJob
        // shows 31. Comparing that directly with the reported 0 would make the plots look stale
        // after every build.
        f.addDevice(1, settings(64000, 64000, 0));
        f.jobs.setState(TarnJobStateReady);
        f.model->checkBuildChartPlots(false);
        QVERIFY(f.model->hasPlots());
        QVERIFY(!f.model->plotsNeedRebuild());
    }

    // Trigger changes that need new FFT plots.
    void triggerRebuild()
    {
        Fixture f;
        auto job = f.jobs.makeCurrentJob({dev(1)});
        f.addDevice(1);
        f.jobs.setState(TarnJobStateReady);
        f.model->buildChartPlots();
        QVERIFY(!f.model->plotsNeedRebuild());
        auto trigger = std::make_shared<HylTrigger_5_6>(TEST_TYPE(5));
        trigger->setTrigNum(1);
        trigger->setMinFreq(1000);
        trigger->setMaxFreq(2000);
        trigger->setEnabled(1);
        trigger->setThreshold(100);
        // Only the triggers change here; rates and shown devices stay as they were. The FFT plots
        // must still count as stale until the next build has taken the trigger in.
        job->setTriggers({trigger});
        QVERIFY(f.model->plotsNeedRebuild());
        f.model->buildChartPlots();
        QVERIFY(!f.model->plotsNeedRebuild());
    }

    // Setting the flag to the value it already has must leave the plots untouched, while a real
    // change rebuilds them all, so even device 1, whose flag did not change, gets a new plot
    // object.
    void setChartDisp()
    {
        Fixture f;
        auto job = f.jobs.makeCurrentJob({dev(1), dev(2)});
        f.addDevice(1);
        f.addDevice(2);
        f.jobs.setState(TarnJobStateReady);
        f.model->buildChartPlots();
        // A QPointer turns null when its plot is deleted. A raw pointer could match by chance if
        // the new plot were allocated at the old address.
        const QPointer<CKvlComPlot> before = f.model->spectrumPlots().value(dev(1));
        f.model->setChartDisp(dev(1), true);
        QCOMPARE(f.model->spectrumPlots().value(dev(1)), before);
        f.model->setChartDisp(dev(2), false);
        QVERIFY(!job->chartDisp(dev(2)));
        QCOMPARE(f.model->spectrumPlots().keys(), (QList<HylDeviceId>{dev(1)}));
        QVERIFY(f.model->spectrumPlots().value(dev(1)) != before);
    }

    // The time axes: span, step and devices shown.
    void prepareTimeScales()
    {
        Fixture f;
        auto job = f.jobs.makeCurrentJob({dev(1)});
        job->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(0));
        // Assigning through the base reference replaces just the HylJobSettings part of the job's
        // entry for this device. No device is added to the controller at this point, so the rates
        // can only come from the job.
        static_cast<HylJobSettings &>(job->jobSettings()[dev(1)]) = settings(64000, 64000);
        f.model->setStreamRgm(1);
        f.model->prepareTimeScales(job);
        QCOMPARE(f.model->timeScaleWidget()->maxSeconds(), 60);
        // One step of the axis is one spectrum: 512 * 4 / 64000 = 0.032 s. The scroll bar has to
        // use the same step, or scrolling would drift from the drawn scale.
        QCOMPARE(f.model->timeScaleWidget()->timeScaleDraw()->delta(), 512.0 * 4 / 64000);
        QCOMPARE(f.model->spectrScrollBar()->step(), 512.0 * 4 / 64000);
        QCOMPARE(f.model->plotGridWidget()->devices(), (QList<HylDeviceId>{dev(1)}));

        // Arrays stand for their members; one the controller does not know shows nothing.
        auto arrays = JobFixture::makeJob({dev(1), dev(20, HYL_DEV_QVR), dev(40, HYL_DEV_QVR)});
        auto array = f.addArray(20, {21, 22});
        // This job is passed in without being made current, so the devices shown must come from
        // the argument. Device 40 is missing from the controller and drops out, and the members of
        // array 20 take its place in the job's order.
        f.model->prepareTimeScales(arrays);
        QCOMPARE(f.model->plotGridWidget()->devices(),
                 (QList<HylDeviceId>{dev(1), HylDeviceId(*array->devList()->at(0)),
                                     HylDeviceId(*array->devList()->at(1))}));
    }

    // Zoom in one time plot of the vertical grid: the common axis and the device's other time plots follow.
    void syncZoomVertical()
    {
        Fixture f(true);
        f.setModes(2, 0);
        f.buildCharts(dev(1), record64k());
        QVERIFY(f.model->plotTimeScales().isEmpty());
        CKvlComPlot *spectrogram = f.model->spectrumPlots().value(dev(1));
        CKvlComPlot *stats = f.model->wavStatsPlots().value(dev(1));
        CCommonPlot::Zoomer *statsZoom = stats->zoomer();
        QVERIFY(statsZoom);
        // Kept from before the zoom, because the level range of the other plot must survive it.
        const QRectF base = statsZoom->zoomRect();

        // The rectangle is x, y, width, height, so this selects 20.6 s starting at 10.4 s. The
        // common axis counts whole seconds and rounds to 21. The other plot takes over start and
        // width but not the height of 100, which belongs to the spectrogram's vertical scale.
        emit spectrogram->mouseBtnRelease(QRectF(10.4, 0, 20.6, 100), 1);
        QCOMPARE(f.model->timeScaleWidget()->maxSeconds(), 21);
        QCOMPARE(statsZoom->zoomRectIndex(), 1);
        QCOMPARE(statsZoom->zoomRect().left(), 10.4);
        QCOMPARE(statsZoom->zoomRect().width(), 20.6);
        QCOMPARE(statsZoom->zoomRect().height(), base.height());

        // At that level already: the stack's entry is rewritten in place.
        emit spectrogram->mouseBtnRelease(QRectF(12, 0, 8, 100), 1);
        QCOMPARE(statsZoom->zoomRectIndex(), 1);
        // The stack holds the base view and one zoom level. A third entry would mean that the
        // second zoom had been pushed instead of replacing the first.
        QCOMPARE(statsZoom->zoomStack().size(), 2);
        QCOMPARE(statsZoom->zoomStack().at(1).left(), 12.0);
        QCOMPARE(statsZoom->zoomStack().at(1).width(), 8.0);
        QCOMPARE(f.model->timeScaleWidget()->maxSeconds(), 8);
    }

    // Zoom in the horizontal grid moves the plot's own time axis only.
    void ownAxisZoom()
    {
        Fixture f;
        f.setModes(0, 0);
        f.buildCharts(dev(1), record64k());
        CKvlComPlot *spectrogram = f.model->spectrumPlots().value(dev(1));
        KvlTimeScaleWidget *own = f.model->plotTimeScales().value(spectrogram);
        QVERIFY(own);
        // The width of 30.4 s rounds to 30 on the plot's own axis, which also records one step of
        // history. The common axis must keep its 60 s.
        emit spectrogram->signalZoomChart(QRectF(5, 0, 30.4, 10), 1);
        QCOMPARE(own->maxSeconds(), 30);
        QCOMPARE(own->timeScaleDraw()->historySize(), 1);
        QCOMPARE(f.model->timeScaleWidget()->maxSeconds(), 60);
    }

    // Removing the upper charts keeps the lower ones and their time axes; a plot already gone from the
    // list is still deleted.
    void removal()
    {
        Fixture f;
        f.setModes(2, 0);
        f.buildCharts(dev(1), record64k());
        f.buildCharts(dev(2), record64k());
        // Guarded pointers let the test see when the widgets are really destroyed, not merely
        // dropped from the model's maps.
        const QPointer<CKvlComPlot> stats = f.model->wavStatsPlots().value(dev(1));
        const QPointer<KvlTimeScaleWidget> statsAxis = f.model->plotTimeScales().value(stats.data());
        // Two devices with a PkRMS chart and a spectrogram each, every one of them with its own
        // axis.
        QCOMPARE(f.model->plotTimeScales().size(), 4);
        f.model->removeUpperPlots();
        QCOMPARE(f.filledMaps(), QStringLiteral("spectrum"));
        QCOMPARE(f.model->plots().size(), 2);
        QCOMPARE(f.model->plotTimeScales().size(), 2);
        // Deferred deletions wait for an event loop, which does not run inside a test slot.
        // Without this flush the guarded pointers would still be set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!stats);
        QVERIFY(!statsAxis);

        QPointer<CKvlComPlot> spectrogram = f.model->spectrumPlots().value(dev(1));
        f.model->removePlot(dev(1), spectrogram);
        QCOMPARE(f.model->plots().size(), 1);
        // The plot was never registered with the model and device 3 has no charts. The model is
        // its parent and would delete it in the end anyway, so the guard is checked while the
        // model is still alive, to show that removePlot did it.
        auto *stray = new KvlWavePlot(32000, 1, f.model.get());
        QPointer<CKvlComPlot> strayGuard(stray);
        f.model->removePlot(dev(3), stray);
        QCOMPARE(f.model->plots().size(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!spectrogram);
        QVERIFY(!strayGuard);
        // Of the four axes, two went with the upper charts and one with the spectrogram of device
        // 1, which leaves that of device 2.
        QCOMPARE(f.model->plotTimeScales().size(), 1);
    }

    // The level axes of all plots start at one common left margin, and the time axis starts there too.
    void alignPlotAxes()
    {
        Fixture f;
        f.setModes(2, 0);
        f.buildCharts(dev(1), record64k());
        f.model->alignPlotAxes();
        int left = -1;
        for (const QPointer<CKvlComPlot> &plot : f.model->plots()) {
            QCPAxisRect *rect = plot->canvas()->axisRect();
            // QCustomPlot works out automatic margins while laying out a replot, so margins read
            // before it could be out of date.
            rect->parentPlot()->replot();
            if (left < 0)
                left = rect->margins().left();
            QCOMPARE(rect->margins().left(), left);
        }
        // Also fails when the loop met no plot at all, since left would still be -1.
        QVERIFY(left > 0);
        int start = 0, end = 0;
        // Both distances are returned through the arguments; only the start has to match the
        // plots' margin.
        f.model->timeScaleWidget()->getMinBorderDist(start, end);
        QCOMPARE(start, left);
    }

    // The timing record.
    void streamParams_data()
    {
        QTest::addColumn<double>("accums");
        QTest::addColumn<double>("fftRate");
        QTest::addColumn<double>("wavRate");
        QTest::addColumn<int>("regStream");
        QTest::addColumn<int>("streamRgm");
        QTest::addColumn<double>("period");
        QTest::addColumn<double>("bandwidth");
        QTest::addColumn<uint>("count");
        // 512 points per spectrum. The program's own spectra of a waveform (1024 points) each average
        // round(rate / 2048 / 2) frames: of a live stream half-overlapping, 512 samples apart (16 frames at
        // 64 kS/s: 0.128 s, the 7.8 spectra a second the stream brings); of a replayed file one after the
        // other, 1024 apart (8 frames at 32 kS/s: 0.256 s).
        QTest::newRow("device spectra") << 4.0 << 64000.0 << 64000.0 << 0 << 1 << 0.032 << 25600.0 << 4u;
        QTest::newRow("waveform streaming") << 4.0 << 64000.0 << 64000.0 << 1 << 2 << 0.128 << 25600.0 << 4u;
        // 48000 / 2048 / 2 is 11.72, which rounds to 12 frames: 12 * 512 / 48000 = 0.128 s. The
        // bandwidth follows the waveform rate, 48000 * 0.4 = 19200, although the FFT rate is
        // 64000.
        QTest::newRow("waveform streaming, 48 kS/s")
            << 4.0 << 64000.0 << 48000.0 << 1 << 2 << 12 * 512 / 48000.0 << 19200.0 << 4u;
        QTest::newRow("WAV replay") << 4.0 << 64000.0 << 32000.0 << 0 << 4 << 0.256 << 12800.0 << 4u;
        QTest::newRow("WAV replay, 48 kS/s")
            << 4.0 << 64000.0 << 48000.0 << 0 << 4 << 12 * 1024 / 48000.0 << 19200.0 << 4u;
        // Substituting 32000 avoids a division by zero: the period is 512 * 4 / 32000 = 0.064 s
        // and the bandwidth 12800.
        QTest::newRow("rate 0 counts as 32000") << 4.0 << 0.0 << 64000.0 << 0 << 1 << 0.064 << 12800.0 << 4u;
        // This row and the next enclose the rounding limit of the whole count: 4.99 becomes 5, but
        // 4.98 falls to 4. The period uses the unrounded value, 512 * 4.99 / 64000 = 0.03992.
        QTest::newRow("4.99 accumulations")
            << 4.99 << 64000.0 << 64000.0 << 0 << 1 << 0.03992 << 25600.0 << 5u;
        QTest::newRow("4.98 accumulations")
            << 4.98 << 64000.0 << 64000.0 << 0 << 1 << 0.03984 << 25600.0 << 4u;
    }
    void streamParams()
    {
        QFETCH(double, accums);
        QFETCH(double, fftRate);
        QFETCH(double, wavRate);
        QFETCH(int, regStream);
        QFETCH(int, streamRgm);
        QFETCH(double, period);
        QFETCH(double, bandwidth);
        QFETCH(uint, count);
        SChartStreamParams p;
        // Set beforehand to show that calculate leaves the logging flag alone; it is compared
        // again at the end.
        p.wavLogging = 1.0;
        p.calculate(accums, fftRate, wavRate, regStream, streamRgm);
        QVERIFY(qFuzzyCompare(p.period, period));
        QCOMPARE(p.bandwidth, bandwidth);
        // The bandwidth is divided into 410 steps, about 62.4 Hz each at 25600 Hz.
        QCOMPARE(p.freqStep, bandwidth / 410);
        QCOMPARE(p.accums, count);
        QCOMPARE(p.wavLogging, 1.0);
    }

    void streamParamsFromJob()
    {
        JobFixture jobs;
        auto job = jobs.makeJob({dev(1)});
        SChartStreamParams p;
        // A null job or device must leave the record as constructed, with a period of 0, and must
        // not crash.
        p.setFromJob(nullptr, 1);
        p.setFromDevice(nullptr, job, 1);
        QCOMPARE(p.period, 0.0);

        auto device = HylDevice::createDevice(HYL_DEV_HYDREL_HF);
        device->setSerial(1);
        device->setJobSettings(settings(64000, 32000, 0, 1, 1));
        job->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(1));
        p.setFromDevice(device, job, 2);
        // No accumulation count: the count for the waveform rate, 31.
        QCOMPARE(p.accums, 31u);
        // The count is derived from the waveform rate, 64000 / 2048 = 31.25, cut to 31, but the
        // FFT period divides by the FFT rate: 512 * 31 / 32000 = 0.496 s.
        QVERIFY(qFuzzyCompare(p.fftPeriod, 512.0 * 31 / 32000));
        // With job stream kind 1 and regime 2 the spectra are computed from the waveform, so the
        // effective period is the waveform one.
        QCOMPARE(p.period, p.wavPeriod);
        QCOMPARE(p.wavLogging, 1.0);
        QCOMPARE(p.fftLogging, 1.0);

        // The same record is filled again, this time from the settings stored in the job, so the
        // earlier count of 31 and the 32000 S/s bandwidth must both be overwritten.
        static_cast<HylJobSettings &>(job->jobSettings()[dev(1)]) = settings(32000, 64000, 2);
        p.setFromJob(job, 1);
        QCOMPARE(p.accums, 2u);
        QCOMPARE(p.fftBandwidth, 25600.0);
        // A rate of 0 counts as 32000 here too, and the factor 0.5 stands for half-overlapping
        // frames: 0.064 s.
        QCOMPARE(SChartStreamParams::calcWavPeriod(4, 0), 1024.0 * 4 / 32000 * 0.5);
    }
};

// Supplies main() with the application object that the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestChartBuild)
#include "tst_chartbuild.moc"
