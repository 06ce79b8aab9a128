/*
 * Checks that scale settings made on the chart model reach the plots, the time axes and the job,
 * and that numbers derived from log headers come out right. A model test makes a Fixture with an
 * upper and a lower display mode, lets build() create the charts of device 1, changes settings on
 * the model and reads them back through the plot maps. The job and the controller are shared with
 * the model, so the order of setting up the job, building and clearing the job decides what a
 * setting can reach. The ReplayHeaderNumbers functions are called directly, without a fixture. A
 * slot ending in _data fills the table for the slot of the same name, which then runs once per
 * row.
 */
#include <QtTest>

#include <QApplication>
#include <QPushButton>
#include <QStandardItemModel>

#include <memory>

#include "app/chart/CModelChart.h"
#include "app/chart/CModelChartPlotGridWidget.h"
#include "app/chart/ReplayHeaderNumbers.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylDevice.h"
#include "plots/KvlClickPlot.h"
#include "plots/KvlFFTPlot.h"
#include "plots/KvlSpectrumPlot.h"
#include "plots/KvlTimeScaleWidget.h"
#include "plots/KvlWavStatsPlot.h"
#include "plots/KvlWavePlot.h"
#include "qtgui/job/TarnJob.h"
#include "support/JobFixture.h"

namespace {

HylDeviceId dev(int serial)
{
    return JobFixture::deviceId(serial);
}

SChartStreamParams record64k()
{
    SChartStreamParams p;
    p.calculate(4, 64000, 64000, 0, 1);
    return p;
}

// The model over a controller without connections, with the charts of one device in the modes given.
struct Fixture
{
    JobFixture jobs;
    QWidget page;
    std::shared_ptr<CModelChart> model;

    explicit Fixture(int upper = 0, int lower = 0)
    {
        model = std::make_shared<CModelChart>(&page, jobs.controller, false);
        // The modes are in place before a test can call build(), so the charts are created for the
        // modes given to the constructor.
        model->setRegFFTMode(FFTMode(upper));
        model->setRegWAVEMode(WAVEMode(lower));
    }
    ~Fixture()
    {
        // The model is released before the job is cleared. Left to the member destructors, it
        // would go only after this body and would still be there when its job is taken away.
        model.reset();
        jobs.clearCurrentJob();
    }
    // All three create calls are made whatever the modes are. What came of them is seen only in
    // the plot maps, so a test must pick modes that give the plot it needs or register one itself.
    void build(int serial = 1)
    {
        model->createSpectrumPlot(dev(serial), record64k());
        model->createOctavePlot(dev(serial), record64k());
        model->createFFTModePlot(dev(serial), record64k());
    }
    template<class Plot>
    Plot *plot(CModelChart::PlotMap &map, int serial = 1)
    {
        // A device that is not in the map and a plot of another class both end as null here. Most
        // tests use the result without a check, so a wrong mode shows up as a crash, not as a
        // failed comparison.
        return qobject_cast<Plot *>(map.value(dev(serial)).data());
    }
};

} // namespace

class TestChartScales : public QObject
{
    Q_OBJECT

private slots:
    // The reference keeps its fraction on the plots, the step does not; the job holds whole numbers.
    void referenceAndStep()
    {
        Fixture f(2, 0);
        f.build();
        // Registered by hand under the same device, so that a spectrogram and an FFT plot are both
        // there to take the two values.
        f.model->registerPlot(f.model->fftPlots(), dev(1), new KvlFFTPlot(25600, 62.5, 410, f.model.get()));
        auto job = f.jobs.makeCurrentJob({dev(1)});
        f.model->setDBReference(7.9f);
        f.model->setReferenceStep(7.9f);
        QCOMPARE(f.plot<KvlSpectrumPlot>(f.model->spectrumPlots())->levelStep_dB(), 7.0);
        // The expected value is the float widened to double. A plain 7.9 would not match, because
        // 7.9f differs from it by more than the tolerance QCOMPARE has for doubles.
        QCOMPARE(f.plot<KvlFFTPlot>(f.model->fftPlots())->levelRef_dB(), double(7.9f));
        QCOMPARE(f.plot<KvlFFTPlot>(f.model->fftPlots())->levelStep_dB(), 7.0);
        // 7.9 is cut to 7 for the job; rounding would give 8.
        QCOMPARE(job->dBReference(), 7);
        QCOMPARE(job->referenceStep(), 7);

        job->refSettings().setDBReference(30);
        job->refSettings().setReferenceStep(10);
        // The other direction: values written to the job's settings are carried to the plots by
        // this call.
        f.model->applyJobReferences();
        QCOMPARE(f.plot<KvlFFTPlot>(f.model->fftPlots())->levelRef_dB(), 30.0);
        QCOMPARE(f.plot<KvlSpectrumPlot>(f.model->spectrumPlots())->levelStep_dB(), 10.0);

        // Without any job only the plots change.
        f.jobs.clearCurrentJob();
        f.model->setDBReference(-3.5f);
        QCOMPARE(f.plot<KvlFFTPlot>(f.model->fftPlots())->levelRef_dB(), -3.5);
        // The job still has the 30 written above, so -3.5 went to the plots and not to a job the
        // controller no longer holds.
        QCOMPARE(job->dBReference(), 30);
    }

    // Automatic scaling only where spectra are shown; a refused button is unchecked.
    void autoScale_data()
    {
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("lower");
        QTest::addColumn<bool>("accepted");
        // The two modes count together: upper mode 2 is refused with lower mode 1 but accepted
        // with lower mode 0, and upper modes 0 and 1 are accepted although their lower mode is not
        // 0.
        QTest::newRow("PkRMS, 1/3 Octave") << 2 << 1 << false;
        QTest::newRow("PkRMS, spectrogram") << 2 << 0 << true;
        QTest::newRow("FFT, none") << 0 << 2 << true;
        QTest::newRow("Multiple FFT, 1/3 Octave") << 1 << 1 << true;
        QTest::newRow("Wave, none") << 3 << 2 << false;
    }
    void autoScale()
    {
        QFETCH(int, upper);
        QFETCH(int, lower);
        QFETCH(bool, accepted);
        Fixture f(upper, lower);
        f.build();
        QPushButton button;
        button.setCheckable(true);
        // The button's state is the request. It starts checked so that a refusal has something to
        // undo and an acceptance leaves it as it is.
        button.setChecked(true);
        f.model->setAutoScale(&button);
        QCOMPARE(f.model->autoScale(), accepted);
        QCOMPARE(button.isChecked(), accepted);
        // Not every row has an FFT plot, so this check is made only where the cast finds one.
        if (auto *fft = f.plot<KvlFFTPlot>(f.model->fftPlots()))
            QCOMPARE(fft->isAutoScaleV(), accepted);
        // The overload without a button must switch scaling off in every row, also where it was
        // refused before.
        f.model->setAutoScale(false);
        QVERIFY(!f.model->autoScale());
    }

    void logScales()
    {
        Fixture f(0, 0);
        f.build();
        QPushButton button;
        button.setCheckable(true);
        button.setChecked(true);
        f.model->setLogScaleFFT(&button);
        QVERIFY(f.plot<KvlFFTPlot>(f.model->fftPlots())->isLogScaleH());
        f.model->setLogScaleWAV(&button);
        QVERIFY(f.model->logScaleWAV());
        // The state is read at the time of the call, so the same button, now unchecked, takes the
        // logarithmic axis away again.
        button.setChecked(false);
        f.model->setLogScaleFFT(&button);
        QVERIFY(!f.plot<KvlFFTPlot>(f.model->fftPlots())->isLogScaleH());
    }

    // In "Click" mode the waveform time length reaches the click plots, not the waveform plots.
    void waveTimeLength()
    {
        Fixture f(9, 2);
        auto job = f.jobs.makeCurrentJob({dev(1)});
        f.build();
        // This plot starts with a length of 1 and belongs to device 2, so it shows whether a
        // setting meant for the click plots has leaked into the waveform plots.
        auto *wave = new KvlWavePlot(64000, 1, f.model.get());
        f.model->registerPlot(f.model->wavePlots(), dev(2), wave);
        f.model->setWaveTimeLength(5);
        QCOMPARE(job->refSettings().waveTimeLength(), 5);
        QCOMPARE(f.plot<KvlClickPlot>(f.model->clickPlots())->timeLength(), 5);
        QCOMPARE(wave->timeLength(), 1);
        // Only the mode changes and both plots stay registered, so the same two plots show the
        // route turning round: 7 reaches the waveform plot while the click plot keeps 5.
        f.model->setRegFFTMode(FFTMode(3));
        f.model->setWaveTimeLength(7);
        QCOMPARE(wave->timeLength(), 7);
        QCOMPARE(f.plot<KvlClickPlot>(f.model->clickPlots())->timeLength(), 5);
    }

    // The time span reaches every time axis and the time plots; in the horizontal grid the common axis
    // stays hidden and the plots' own axes take their data areas' widths.
    void timeAxes()
    {
        Fixture f(2, 0);
        f.build();
        f.page.resize(1000, 600);
        f.model->plotGridWidget()->resize(1000, 600);
        f.page.show();
        // The axis lengths below depend on the final canvas widths, so the page is shown, the
        // plots are laid out and the pending events are run before anything is measured.
        f.model->relayoutPlots();
        QApplication::processEvents();
        f.model->setTimeScaleSec(120, true);
        QCOMPARE(f.model->timeScaleWidget()->maxSeconds(), 120);
        auto *spectrogram = f.plot<KvlSpectrumPlot>(f.model->spectrumPlots());
        QCOMPARE(spectrogram->timeSpan(), 120.0);
        QCOMPARE(spectrogram->canvas()->xAxis->range().upper, 120.0);
        QVERIFY(!f.model->timeScaleWidget()->isVisibleTo(f.model.get()));
        // The count is checked first, since the loop over an empty map would pass without testing
        // anything.
        QCOMPARE(f.model->plotTimeScales().size(), 2);
        // The key is the plot and the value is that plot's own axis. The axis is shorter than the
        // canvas by its deltX().
        for (auto it = f.model->plotTimeScales().cbegin(); it != f.model->plotTimeScales().cend(); ++it) {
            QCOMPARE(it.value()->maxSeconds(), 120);
            QCOMPARE(it.value()->timeScaleLength(), it.key()->canvasWidth() - it.value()->deltX());
        }
    }

    // A job device table change: live, the device's scale reaches its plots; during WAV replay nothing.
    void jobTableChange()
    {
        Fixture f(9, 2);
        f.jobs.makeCurrentJob({dev(1)})->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(0));
        f.build();
        QStandardItemModel table(1, 1);
        f.model->setJobTableModel(&table);
        HylDevice device(1, HYL_DEV_HYDREL_HF, KvlNetHostInfo(), {});
        HylJobSettings s;
        s.setFftRate(SampRate(64000));
        device.setJobSettings(s);
        auto *click = f.plot<KvlClickPlot>(f.model->clickPlots());
        const KvlDataScale before = click->deviceScale();
        f.model->setStreamRgm(4);
        // Setting the item makes the table emit dataChanged by itself. In regime 4, the WAV
        // replay, the model must leave the plot's scale alone.
        table.setData(table.index(0, 0), QVariant::fromValue(device), Qt::UserRole + 1);
        QCOMPARE(click->deviceScale(), before);
        f.model->setStreamRgm(1);
        // The stored device has not changed, only the regime, so the signal is emitted by hand to
        // make the model look at the row again.
        emit table.dataChanged(table.index(0, 0), table.index(0, 0)); // the same device, now live
        QCOMPARE(click->deviceScale(), device.getDataScale(eReferenceType(0), 64000, true));
        // Shows that the device's scale differs from the first one; if they were equal, the check
        // during replay would prove nothing.
        QVERIFY(click->deviceScale() != before);
    }

    // Without a replayed spectrum log the reference falls back to the colour scale's.
    void autoReferenceWithoutFile()
    {
        Fixture f(0, 0);
        f.build();
        QSignalSpy ui(f.model.get(), &CModelChart::signalSetUIRef);
        // False means that no reference was found in a file. The plots change all the same, but
        // signalSetUIRef is not sent.
        QVERIFY(!f.model->autoReferenceFromFFTFile());
        QCOMPARE(f.plot<KvlFFTPlot>(f.model->fftPlots())->levelRef_dB(), f.model->colorMin());
        QCOMPARE(f.plot<KvlFFTPlot>(f.model->fftPlots())->levelStep_dB(), f.model->colorStep());
        QCOMPARE(ui.count(), 0);
    }

    // ---- the numbers taken from log headers ----

    void fftLengthLimit_data()
    {
        QTest::addColumn<uint>("length");
        QTest::addColumn<uint>("rate");
        QTest::addColumn<uint>("limited");
        // The limits seen here are powers of two close to the rate, 8192 for 8000 and 1024 for
        // 1000, and a length already within the limit is kept. The u suffix is needed because
        // QTest wants a value of exactly the column's type.
        QTest::newRow("8000 S/s, 16384") << 16384u << 8000u << 8192u;
        QTest::newRow("1000 S/s, 4096") << 4096u << 1000u << 1024u;
        QTest::newRow("32000 S/s, 4096") << 4096u << 32000u << 4096u;
        QTest::newRow("no rate: unchanged") << 4096u << 0u << 4096u;
        QTest::newRow("5 S/s: not below 16") << 1024u << 5u << 16u;
    }
    void fftLengthLimit()
    {
        QFETCH(uint, length);
        QFETCH(uint, rate);
        QFETCH(uint, limited);
        QCOMPARE(ReplayHeaderNumbers::limitedFftLength(length, rate), limited);
    }

    void timeSteps()
    {
        using namespace ReplayHeaderNumbers;
        // Half of 1024 points is an advance of 512, and four advances at 64000 take 4 * 512 /
        // 64000 = 0.032.
        QCOMPARE(spectrumLogTimeStep(64000, 50, 4, 1024), 0.032);
        // With 0 as the second argument the advance comes from the current FFT settings, so the
        // expected value reads the same snapshot. In the next check a rate of 0 counts as 32000.
        QCOMPARE(spectrumLogTimeStep(64000, 0, 4, 1024), 4.0 * FFT_Params_FFT.snapshot().ptsBtwFft / 64000);
        QCOMPARE(spectrumLogTimeStep(0, 50, 4, 1024), 4.0 * 512 / 32000);
        // A replayed file's spectra average round(rate / 2048 / 2) whole frames of 1024 samples.
        QCOMPARE(wavLogTimeStep(64000), 16.0 * 1024 / 64000);
        // Rate 0 again counts as 32000: 32000 / 4096 = 7.8125 rounds to 8 frames. At 64000 it is
        // 15.625, rounded to 16, so both steps come to 0.256.
        QCOMPARE(wavLogTimeStep(0), 8.0 * 1024 / 32000);
        QCOMPARE(wavCorrectionRate(128000, 16), 8000.0);
        QCOMPARE(wavCorrectionRate(128000, 0), 0.0);
        // A correction rate of 0, as wavCorrectionRate() returns for a zero divisor, leaves the
        // bin width term at 0 and keeps the base scale. With 8000 the term equals the one a
        // default device computes.
        const KvlDataScale none = fileDataScale(2.0f, -170.0f, -180.0f, 0.0, eReferenceType(2));
        QCOMPARE(none.binWidthDb, 0.0f);
        QCOMPARE(none.baseScale, 2.0f);
        const KvlDataScale some = fileDataScale(2.0f, -170.0f, -180.0f, 8000.0, eReferenceType(2));
        QCOMPARE(some.binWidthDb, KvlDevice().getDataScale(eReferenceType(2), 8000.0, false).binWidthDb);
    }

    void autoReference_data()
    {
        QTest::addColumn<QByteArray>("bins");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<float>("reference");
        QTest::addColumn<double>("step");
        // 99 bins of 50 summed over 100: mean 49.5, half -0.25; the step 0 is raised to 3.
        QTest::newRow("flat 50") << QByteArray(100, char(50)) << 100 << true << 50.0f - 0.25f << 3.0;
        // In both valid rows the reference is the minimum plus half the way to the mean: 50 +
        // (49.5 - 50) / 2 = 49.75 and 20 + (69.3 - 20) / 2 = 44.65.
        QByteArray ramp;
        for (int i = 0; i < 100; ++i)
            ramp.append(char(20 + i));
        // min 20, max 119, sum 21 .. 119 = 6930, mean 69.3, half 24.65, step 99 / 5.
        QTest::newRow("ramp") << ramp << 100 << true << 20.0f + 24.65f << 19.8;
        QTest::newRow("no bins") << QByteArray() << 0 << false << 0.0f << 0.0;
        // Four bins are present here, so it is the count alone that makes the result invalid.
        QTest::newRow("negative count") << QByteArray(4, char(50)) << -3 << false << 0.0f << 0.0;
    }
    void autoReference()
    {
        QFETCH(QByteArray, bins);
        QFETCH(int, count);
        QFETCH(bool, valid);
        QFETCH(float, reference);
        QFETCH(double, step);
        const auto found = ReplayHeaderNumbers::autoReference(
            reinterpret_cast<const uint8_t *>(bins.constData()), count, 0.0f);
        QCOMPARE(found.valid, valid);
        // The zeros in the invalid rows are not expected results; reference and step have no
        // meaning unless valid is set.
        if (!valid)
            return;
        QVERIFY(qFuzzyCompare(found.reference, reference));
        QVERIFY(qFuzzyCompare(found.step, step));
    }
};

QTEST_MAIN(TestChartScales)
#include "tst_chartscales.moc"
