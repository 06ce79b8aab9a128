// kvl-test: netns
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QStatusBar>

#include <memory>

#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/common/GuiFunctions.h"
#include "app/shell/TarnResources.h"
#include "plots/CKvlComPlot.h"
#include "plots/KvlTimeScaleWidget.h"
#include "qtgui/job/TarnJob.h"
#include "support/GuiRender.h"
#include "support/SimChartJob.h"
#include "ui_cformchart.h"

namespace {

// The Charts page over the real controller with a job of one simulated hydrophone streaming spectra.
struct SimPage : SimChartJob
{
    QStatusBar bar;
    std::unique_ptr<CFormChart> form;
    Ui_CFormChart *ui = nullptr;

    SimPage()
        : SimChartJob(QHostAddress(QStringLiteral("127.0.62.2")), 621)
    {
        form = std::make_unique<CFormChart>(nullptr, ctrl, SProgramSettings());
        form->setStatusBar(&bar);
        ui = form->form();
        form->resize(1309, 900);
    }
    ~SimPage() { form.reset(); }
    bool connectAndBuild()
    {
        QSignalSpy built(form->modelChart().get(), &CModelChart::signalChartsBuilt);
        return connectReady() && QTest::qWaitFor([&built] { return built.count() >= 1; }, 10000);
    }
    // The page shown with FFT streaming, as the job is set up, connected and its plots built.
    bool showConnected()
    {
        ui->chbStreamType->setChecked(false);
        form->show();
        return QTest::qWaitForWindowExposed(form.get()) && connectAndBuild();
    }
};

} // namespace

class TestChartPageSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTarnResources();
        registerStreamMetaTypes();
        GuiRender::pinStyleAndFont();
    }

    // Start, pause, resume and stop of a job on a simulated device through the page's buttons; while
    // spectra stream, the displays that need waveforms fall back to the first item.
    void streamingThroughTheButtons()
    {
        SimPage p;
        QVERIFY2(p.ready(), qPrintable(p.sim.errorString()));
        QVERIFY(p.showConnected());
        QTRY_VERIFY(p.ui->btnStartJob->isEnabled());
        QVERIFY(!p.ui->btnPauseStream->isEnabled());

        QSignalSpy startStop(p.form.get(), &CFormChart::signalJobStartStopChanged);
        QTest::mouseClick(p.ui->btnStartJob, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(p.ctrl->jobState(), TarnJobStateRunning, 10000);
        QCOMPARE(p.form->modelChart()->streamRegime(), 1u);
        QVERIFY(p.ui->btnStartJob->isChecked());
        QCOMPARE(p.ui->btnStartJob->text(), QStringLiteral("Stop Streams"));
        QVERIFY(p.ui->btnPauseStream->isEnabled());
        QVERIFY(!p.ui->btnPlay->isEnabled());
        QVERIFY(startStop.count() >= 1);
        QCOMPARE(startStop.last().at(0).toBool(), true);

        for (int value : {2, 3, 4, 5, 9}) {
            p.ui->cmbDisplayFFT->setCurrentIndex(p.ui->cmbDisplayFFT->findData(value));
            QCOMPARE(p.ui->cmbDisplayFFT->currentText(), QStringLiteral("FFT"));
        }
        p.ui->cmbDisplayWAV->setCurrentIndex(p.ui->cmbDisplayWAV->findData(1));
        QCOMPARE(p.ui->cmbDisplayWAV->currentText(), QStringLiteral("FFT Spectrogram"));
        QCOMPARE(int(p.form->modelChart()->regFFTMode()), 0);

        QTest::mouseClick(p.ui->btnPauseStream, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(p.ctrl->jobState(), TarnJobStatePaused, 10000);
        QCOMPARE(p.bar.currentMessage(), QStringLiteral("Streaming is paused."));
        QVERIFY(p.ui->btnPauseStream->isChecked());
        QTest::mouseClick(p.ui->btnPauseStream, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(p.ctrl->jobState(), TarnJobStateRunning, 10000);
        QCOMPARE(p.bar.currentMessage(), QStringLiteral("Streaming resumed."));

        const QImage image = GuiRender::render(p.form.get(), QStringLiteral("CFormChart-streaming"));
        QVERIFY(!GuiRender::isBlank(image));

        QTest::mouseClick(p.ui->btnStartJob, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(p.ctrl->jobState() != TarnJobStateRunning, 10000);
        QCOMPARE(p.form->modelChart()->streamRegime(), 0u);
        QVERIFY(!p.ui->btnStartJob->isChecked());
        QCOMPARE(p.ui->btnStartJob->text(), QStringLiteral("Start Streams"));
        QVERIFY(!p.ui->btnPauseStream->isEnabled() && !p.ui->btnPauseStream->isChecked());
        QCOMPARE(startStop.last().at(0).toBool(), false);
    }

    // Switching the stream kind while streaming reconnects the job: the closed report of the connection the
    // switch let go is not the job stopping, so streaming goes on in the new kind.
    void streamKindSwitchedWhileStreaming()
    {
        SimPage p;
        QVERIFY2(p.ready(), qPrintable(p.sim.errorString()));
        QVERIFY(p.showConnected());
        QTRY_VERIFY(p.ui->btnStartJob->isEnabled());
        QTest::mouseClick(p.ui->btnStartJob, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(p.ctrl->jobState(), TarnJobStateRunning, 10000);

        // The new connection's command channel opens behind the old one's closed report: once the job
        // streams again, that report has been heard.
        p.ui->chbStreamType->click(); // to WAVE
        QCOMPARE(p.form->modelChart()->streamRegime(), 2u);
        QTRY_COMPARE_WITH_TIMEOUT(p.ctrl->jobState(), TarnJobStateRunning, 10000);
        QCOMPARE(p.form->modelChart()->streamRegime(), 2u);
        QVERIFY(p.ui->btnStartJob->isChecked());
        QVERIFY(p.ui->btnPauseStream->isEnabled());

        p.ui->chbStreamType->click(); // back to FFT
        QCOMPARE(p.form->modelChart()->streamRegime(), 1u);
        QTRY_COMPARE_WITH_TIMEOUT(p.ctrl->jobState(), TarnJobStateRunning, 10000);
        QCOMPARE(p.form->modelChart()->streamRegime(), 1u);
        QVERIFY(p.ui->btnStartJob->isChecked());
    }

    // The common time axis under the plots is as long as the laid-out plots' data area, not the width a
    // plot had before the page laid it out.
    void commonTimeAxisFollowsThePlots_data() { GuiRender::addThemeRows(); }
    void commonTimeAxisFollowsThePlots()
    {
        QFETCH(int, theme);
        QWidget platform;
        GuiRender::applyTheme(&platform, GuiRender::Theme(theme));
        SimPage p;
        QVERIFY2(p.ready(), qPrintable(p.sim.errorString()));
        QVERIFY(p.showConnected());
        CModelChart &model = *p.form->modelChart();
        QVERIFY(!model.spectrumPlots().isEmpty());
        const CKvlComPlot *last = model.spectrumPlots().last();
        KvlTimeScaleWidget *axis = model.timeScaleWidget();
        QTRY_VERIFY(axis->isVisible());
        QTRY_COMPARE(axis->timeScaleLength(), last->canvasWidth());
        QVERIFY(last->canvasWidth() > last->width() / 2);
        const QImage image
            = GuiRender::render(p.form.get(), QStringLiteral("CFormChart-plots-")
                                                  + GuiRender::themeName(GuiRender::Theme(theme)));
        QVERIFY(!GuiRender::isBlank(image));

        p.form->resize(1000, 800);
        QTRY_COMPARE(axis->timeScaleLength(), last->canvasWidth());
        QVERIFY(last->canvasWidth() > last->width() / 2);
    }
};

QTEST_MAIN(TestChartPageSim)
#include "tst_chartpagesim.moc"
