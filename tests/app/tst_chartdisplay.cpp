#include <QtTest>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

#include "app/chart/CModelChart.h"
#include "app/chart/CSpectrScrollBar.h"
#include "app/common/GuiFunctions.h"
#include "hyiface/device/FftParams.h"
#include "plots/KvlSpectrumPlot.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtgui/job/TarnJob.h"
#include "support/ChartModelFixture.h"
#include "support/WavLogFixture.h"

namespace {

// The Charts page's model with the colour scale the page gives it (12 dB up in steps of 48 dB).
struct Fixture : ChartModelFixture
{
    QWidget colourBar{&page};

    Fixture() { model->createColorScale(&colourBar, 12, 48); }
};

// Replays a WAV log long enough to still play while the test changes the display.
void startReplay(Fixture &f, const QString &dir)
{
    WavLogFixture::Spec spec;
    spec.frames = 30 * spec.sampleRate;
    f.model->setReplayVel(ReplayRealTime);
    f.model->loadPlayFiles({WavLogFixture::write(dir, "long", spec)}, false);
    QVERIFY(f.model->replayFiles());
    QCOMPARE(f.model->streamRegime(), 4u);
}

} // namespace

class TestChartDisplay : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { registerStreamMetaTypes(); }

    // A reference type change keeps the lowest shown level physically the same: from the offset of the old
    // type to that of the new one, by the first job device the controller knows (or a device without a
    // sensitivity at 32000 S/s), in whole decibels.
    void referenceType_data()
    {
        QTest::addColumn<int>("sensitivity"); // 0: no job device known
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("lowest");
        const double binWidth = 10.0 * std::log10(32000.0 / FFT_Params_WAV.snapshot().ptsPerFft);
        QTest::newRow("dBV, no device") << 0 << 3 << -158;
        QTest::newRow("dBV, -160 dB device") << -160 << 3 << -148;
        QTest::newRow("dB re uPa^2/Hz, no device") << 0 << 2 << int(std::trunc(12.0 - binWidth));
        QTest::newRow("dBV^2/Hz, no device") << 0 << 4 << int(std::trunc(-158.0 - binWidth));
        QTest::newRow("type 1 as type 0") << 0 << 1 << 12;
    }
    void referenceType()
    {
        QFETCH(int, sensitivity);
        QFETCH(int, type);
        QFETCH(int, lowest);
        Fixture f;
        if (sensitivity) {
            const std::shared_ptr<TarnJob> job = f.jobs.makeCurrentJob({JobFixture::deviceId(1001)});
            f.jobs.addKnownDevice(1001, 64000)->setSensitivity(float(sensitivity));
        }
        QSignalSpy ui(f.model.get(), &CModelChart::signalSetUIRef);
        f.model->changeRefType(eReferenceType(type));
        QCOMPARE(f.model->refType(), eReferenceType(type));
        QCOMPARE(f.model->colorMin(), double(lowest));
        QCOMPARE(ui.count(), 1);
        QCOMPARE(ui.at(0).at(0).toFloat(), float(lowest));
        QCOMPARE(ui.at(0).at(1).toInt(), 48);
        if (sensitivity) {
            QCOMPARE(f.jobs.controller->currentJob()->regComRefType(), eReferenceType(type));
            QCOMPARE(f.jobs.controller->currentJob()->refSettings().dBReference(), lowest);
        }

        // The type in force again: nothing changes, nothing is told.
        f.model->changeRefType(eReferenceType(type));
        QCOMPARE(ui.count(), 1);
        QCOMPARE(f.model->colorMin(), double(lowest));
        // And back: the lowest level returns.
        f.model->changeRefType(eReferenceType(0));
        QCOMPARE(f.model->colorMin(), 12.0);
    }

    // Display modes already in force change nothing and tell nothing; without any job a rebuild says so.
    void unchangedAndNoJob()
    {
        Fixture f;
        QSignalSpy upper(f.model.get(), &CModelChart::signalRegFFTChng);
        QSignalSpy lower(f.model.get(), &CModelChart::signalRegWAVEChng);
        f.model->changeRegFFTMode(FFTMode(0));
        f.model->changeRegWAVEMode(WAVEMode(0));
        QCOMPARE(upper.count() + lower.count(), 0);

        f.model->refreshPlots();
        QCOMPARE(
            f.bar->currentMessage(),
            QStringLiteral("You don't have any job for work. If you will replay files, program will build "
                           "appropriate chart. To work with devices, select them, please, in the Device "
                           "Setup  / Device Link form."));
        QCOMPARE(f.bar->styleSheet(), statusStyleSheet(3, colorTheme));
    }

    // During a replay every rebuild is the replayed file's: the upper mode, the lower mode and a reference
    // change with spectrum plots shown rebuild its plots; with an upper mode above "Multiple FFT" a
    // reference change rebuilds nothing.
    void changesDuringReplay()
    {
        Fixture f;
        startReplay(f, m_dir.path());
        const HylDeviceId device = f.jobs.controller->fileJob()->channelDevices().first();
        QSignalSpy built(f.model.get(), &CModelChart::signalChartsBuilt);

        f.model->changeRefType(eReferenceType(3));
        QCOMPARE(built.count(), 1);
        QVERIFY(f.model->fftPlots().contains(device));

        f.model->changeRegFFTMode(FFTMode(2));
        QCOMPARE(built.count(), 2);
        QVERIFY(f.model->fftPlots().isEmpty());
        QVERIFY(f.model->wavStatsPlots().contains(device));
        QCOMPARE(f.jobs.controller->fileJob()->regComFFTMode(), FFTMode(2));

        const QList<QPointer<CKvlComPlot>> before = f.model->plots();
        f.model->changeRefType(eReferenceType(0));
        QCOMPARE(built.count(), 2);
        QCOMPARE(f.model->plots(), before);
        QCOMPARE(f.model->colorMin(), 12.0);

        // Spectrograms give way to third octaves, with their time axes and the scroll range.
        QVERIFY(f.model->spectrumPlots().contains(device));
        f.model->spectrScrollBar()->setRangeMaximum(20, true);
        f.model->changeRegWAVEMode(WAVEMode(1));
        QCOMPARE(built.count(), 3);
        QVERIFY(f.model->spectrumPlots().isEmpty());
        QVERIFY(f.model->octavePlots().contains(device));
        QCOMPARE(f.model->spectrScrollBar()->maximum(), 0);
        for (CKvlComPlot *plot : f.model->plotTimeScales().keys())
            QVERIFY(!qobject_cast<KvlSpectrumPlot *>(plot));

        // No lower display: nothing in the lower area.
        f.model->changeRegWAVEMode(WAVEMode(2));
        QVERIFY(f.model->octavePlots().isEmpty());
        QVERIFY(f.model->spectrumPlots().isEmpty());
        QCOMPARE(f.model->streamRegime(), 4u);
        f.model->stopFileReplay();
    }
};

QTEST_MAIN(TestChartDisplay)
#include "tst_chartdisplay.moc"
