// kvl-test: netns
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QStatusBar>

#include <memory>
#include <optional>

#include <qcustomplot.h>

#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/common/ColorScheme.h"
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

    // The plot area follows the look, a dark one forced on a light desktop as a dark desktop's: its
    // ground, seen until the plots are built, reads text of the look's colour, and each plot's axis
    // labels read on the plot's ground (WCAG's 4.5:1 for text).
    void plotsReadInEachLook_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<bool>("forced");
        QTest::newRow("light") << int(GuiRender::Theme::Light) << false;
        QTest::newRow("dark desktop") << int(GuiRender::Theme::Dark) << false;
        QTest::newRow("dark forced") << int(GuiRender::Theme::Dark) << true;
    }
    void plotsReadInEachLook()
    {
        QFETCH(int, theme);
        QFETCH(bool, forced);
        const auto look = GuiRender::Theme(theme);
        const bool dark = look == GuiRender::Theme::Dark;
        // The program's start: the desktop's palette, the look decided, its palette and style sheet.
        QApplication::setPalette(GuiRender::palette(forced ? GuiRender::Theme::Light : look));
        ColorScheme::setOverride(forced ? std::optional<bool>(true) : std::nullopt);
        ColorScheme::applyPalette();
        setColorThemeFromPlatform();
        QCOMPARE(colorTheme, dark ? 2 : 1);
        qApp->setStyleSheet(GuiRender::programStyleSheet(look));
        const auto restore = qScopeGuard([] {
            ColorScheme::setOverride(std::nullopt);
            qApp->setStyleSheet(QString());
            QApplication::setPalette(GuiRender::palette(GuiRender::Theme::Light));
            colorTheme = 1;
        });
        const QString name
            = QStringLiteral("CFormChart-look-")
              + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QColor text = QApplication::palette().color(QPalette::WindowText);

        SimPage p;
        QVERIFY2(p.ready(), qPrintable(p.sim.errorString()));
        p.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.form.get()));
        QImage image = GuiRender::render(p.form.get(), name + QStringLiteral("-empty"));
        QWidget *area = p.ui->saPlotWidgetArea->viewport();
        const GuiRender::Ink ground
            = GuiRender::inkIn(image, QRect(area->mapTo(p.form.get(), QPoint(0, 0)), area->size()));
        QVERIFY2(GuiRender::contrastRatio(ground.ground, text) >= 4.5,
                 qPrintable(ground.ground.name() + QStringLiteral(" under ") + text.name()));
        QCOMPARE(GuiRender::luminance(ground.ground) < 0.2, dark);

        p.ui->chbStreamType->setChecked(false);
        QVERIFY(p.connectAndBuild());
        QApplication::processEvents();
        image = GuiRender::render(p.form.get(), name);
        CModelChart &model = *p.form->modelChart();
        const QList<CKvlComPlot *> plots{model.spectrumPlots().value(p.id), model.fftPlots().value(p.id)};
        for (CKvlComPlot *plot : plots) {
            QVERIFY(plot);
            QCustomPlot *canvas = plot->canvas();
            const QRect data = canvas->axisRect()->rect();
            // The left axis's tick labels, beside the data area.
            const QRect labels(canvas->mapTo(p.form.get(), QPoint(0, data.top())),
                               QSize(data.left(), data.height()));
            const GuiRender::Ink ink = GuiRender::inkIn(image, labels);
            QVERIFY2(ink.ratio >= 4.5, qPrintable(QStringLiteral("%1: %2 on %3, %4")
                                                      .arg(QLatin1String(plot->metaObject()->className()),
                                                           ink.ink.name(), ink.ground.name())
                                                      .arg(ink.ratio)));
            QCOMPARE(GuiRender::luminance(ink.ground) < 0.2, true);
        }
    }
};

QTEST_MAIN(TestChartPageSim)
#include "tst_chartpagesim.moc"
