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
#include "app/shell/GuiFunctions.h"
#include "app/shell/TarnResources.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylJobSettingsTag.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/widgets/CJobTableModel.h"
#include "support/FtpPortListener.h"
#include "support/GuiRender.h"
#include "support/SimDevice.h"
#include "support/TarnJobControllerTestAccess.h"
#include "ui_cformchart.h"

namespace {

const QHostAddress kAddress(QStringLiteral("127.0.62.2"));
constexpr int kSerial = 621;

HylDeviceId simId()
{
    return HylDeviceId(HYL_DEV_HYDREL_HF, uint16_t(kSerial), KvlNetHostInfo(kAddress.toIPv4Address()));
}

// The Charts page over the real controller with a job of one simulated hydrophone streaming spectra.
struct SimPage
{
    SimDevice sim{[] {
        SimDeviceConfig cfg;
        cfg.address = kAddress;
        cfg.identity.serial = uint16_t(kSerial);
        cfg.wavRate = 64000;
        cfg.fftRate = 64000;
        return cfg;
    }()};
    FtpPortListener ftp{kAddress};
    std::shared_ptr<TarnJobController> ctrl = std::make_shared<TarnJobController>();
    CJobTableModel table;
    QStatusBar bar;
    std::unique_ptr<CFormChart> form;
    Ui_CFormChart *ui = nullptr;
    std::shared_ptr<TarnJob> job;

    SimPage()
    {
        sim.control()->setJobTags({ControlEncoder::scalarTag(WAVE_SAMPLE_RATE, 64000),
                                   ControlEncoder::scalarTag(FFT_SAMPLE_RATE, 64000),
                                   ControlEncoder::scalarTag(FFT_ACCUM, 4)});
        ctrl->setStatusModel(&table);
        job = jobWith({simId()});
        job->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(0));
        ctrl->setJob(job);
        form = std::make_unique<CFormChart>(nullptr, ctrl, SProgramSettings());
        form->setStatusBar(&bar);
        ui = form->form();
        form->resize(1309, 900);
    }
    ~SimPage()
    {
        form.reset();
        ctrl->disconnectJob();
        TarnJobControllerTestAccess::setJob(*ctrl, nullptr);
    }
    bool ready() const { return sim.isReady() && ftp.isListening(); }
    std::shared_ptr<HylDevice> device() const { return ctrl->devByDevID(simId()); }
    bool connectAndBuild()
    {
        QSignalSpy built(form->modelChart().get(), &CModelChart::signalChartsBuilt);
        ctrl->connectJob(0);
        if (!QTest::qWaitFor([this] { return ctrl->jobState() == TarnJobStateReady; }, 20000))
            return false;
        if (!QTest::qWaitFor([this] { return device() && device()->jobSettings().realWavRate() != 0; },
                             10000))
            return false;
        ctrl->checkDevSettings();
        return QTest::qWaitFor([&built] { return built.count() >= 1; }, 10000);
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
        p.ui->chbStreamType->setChecked(false); // FFT streaming, as the job is set up
        p.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.form.get()));
        QVERIFY(p.connectAndBuild());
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
};

QTEST_MAIN(TestChartPageSim)
#include "tst_chartpagesim.moc"
