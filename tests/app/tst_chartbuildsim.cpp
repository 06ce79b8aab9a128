// kvl-test: netns
#include <QtTest>

#include <QApplication>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <memory>

#include "app/chart/CModelChart.h"
#include "app/chart/CModelChartPlotGridWidget.h"
#include "app/common/GuiFunctions.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/device/HylJobSettingsTag.h"
#include "plots/KvlFFTPlot.h"
#include "plots/KvlFrameClock.h"
#include "plots/KvlSpectrumPlot.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/widgets/CJobTableModel.h"
#include "support/FtpPortListener.h"
#include "support/GuiRender.h"
#include "support/LoggerPayloads.h"
#include "support/SimChartJob.h"
#include "support/TarnJobControllerTestAccess.h"

namespace {

const QHostAddress kAddress(QStringLiteral("127.0.61.2"));
constexpr int kSerial = 611;

HylDeviceId simId()
{
    return HylDeviceId(HYL_DEV_HYDREL_HF, uint16_t(kSerial), KvlNetHostInfo(kAddress.toIPv4Address()));
}

// A simulated hydrophone streaming spectra at 64 kS/s, reached by a job of the real controller, and the
// Charts page's model over that controller with its plot grid laid out in a page as the form does.
struct SimChart : SimChartJob
{
    QWidget page;
    std::shared_ptr<CModelChart> model;

    SimChart()
        : SimChartJob(kAddress, kSerial)
    {
        model = std::make_shared<CModelChart>(&page, ctrl, true);
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(model->plotGridWidget());
        layout->addWidget(model->timeScaleWidget());
        model->hide();
        page.resize(1200, 900);
    }
    ~SimChart() { model.reset(); }
    // Connects the job; the plots are built once the device's settings are known.
    bool connectAndBuild(QSignalSpy &built)
    {
        return connectReady() && QTest::qWaitFor([&built] { return built.count() >= 1; }, 10000);
    }
};

} // namespace

class TestChartBuildSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerStreamMetaTypes();
        GuiRender::pinStyleAndFont();
    }

    // A job on a simulated device: the charts appear once it is ready with its settings, spectra stream
    // into them, and the page shows them in both themes.
    void buildsAndShowsStreamedSpectra_data() { GuiRender::addThemeRows(); }
    void buildsAndShowsStreamedSpectra()
    {
        QFETCH(int, theme);
        const auto t = GuiRender::Theme(theme);
        colorTheme = t == GuiRender::Theme::Dark ? 2 : 1;
        SimChart f;
        QVERIFY2(f.ready(), qPrintable(f.sim.errorString()));
        GuiRender::applyTheme(&f.page, t);
        f.page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.page));
        QSignalSpy built(f.model.get(), &CModelChart::signalChartsBuilt);
        QVERIFY(f.connectAndBuild(built));
        QCOMPARE(f.model->spectrumPlots().keys(), (QList<HylDeviceId>{simId()}));
        QCOMPARE(f.model->fftPlots().keys(), (QList<HylDeviceId>{simId()}));
        const SChartStreamParams p = f.model->devPlotParams().value(simId());
        QCOMPARE(p.fftBandwidth, 25600.0);
        QCOMPARE(p.period, 512.0 * 4 / 64000);

        QVERIFY(f.model->startStreaming());
        QCOMPARE(f.model->streamRegime(), 1u);
        auto *spectrogram = qobject_cast<KvlSpectrumPlot *>(f.model->spectrumPlots().value(simId()).data());
        QVERIFY(spectrogram);
        // 40 s of the device's spectra, 31 a second, as its stream handler gets them: a slope with a tone.
        const int32_t t0 = 1760000000;
        for (int s = 0; s < 40; ++s) {
            for (int r = 0; r < 31; ++r) {
                const uint64_t seq = uint64_t(s) * 31 + uint64_t(r);
                std::vector<uint8_t> bins(410);
                for (size_t b = 0; b < bins.size(); ++b)
                    bins[b] = uint8_t(100 - b / 8 + (b > 60 && b < 66 ? 40 : 0) + (b * 7 + seq * 3) % 9);
                f.model->handleStreamEventHdr(LoggerPayloads::fftHeader(t0 + s, seq, kSerial), simId());
                f.model->handleStreamData(
                    LoggerPayloads::spectrumPayload(t0 + s, seq, uint32_t(seq * 2048), bins), simId());
            }
        }
        QVERIFY(spectrogram->numRecs() >= 40 * 31);
        // The plots draw what came, as at the next tick of their clock.
        KvlFrameClock::instance()->tick();
        QApplication::processEvents();

        const QImage image = GuiRender::render(&f.page, QStringLiteral("CModelChart-built-")
                                                            + QLatin1String(GuiRender::themeName(t)));
        QVERIFY(!GuiRender::isBlank(image));
        // The spectrogram shows coloured records in its black data area.
        QCPAxisRect *area = spectrogram->canvas()->axisRect();
        const QRect rect(spectrogram->canvas()->mapTo(&f.page, area->topLeft()), area->size());
        bool coloured = false;
        for (int y = rect.top(); y <= rect.bottom() && !coloured; y += 2) {
            for (int x = rect.left(); x <= rect.right() && !coloured; x += 2) {
                const QColor c = image.pixelColor(x, y);
                coloured = c.red() + c.green() + c.blue() > 60;
            }
        }
        QVERIFY(coloured);
        // The plots sit in the grid's containers, the same in both themes; the time axis follows the theme.
        CKvlComPlot *fft = f.model->fftPlots().value(simId());
        QCOMPARE(GuiRender::colourAt(image, &f.page, fft->canvas(), QPoint(2, 2)), QColor(55, 55, 77));
        const int captionLightness
            = GuiRender::colourAt(image, &f.page, f.model->timeScaleWidget(), QPoint(2, 2)).lightness();
        QVERIFY2(t == GuiRender::Theme::Light ? captionLightness > 160 : captionLightness < 100,
                 qPrintable(QString::number(captionLightness)));
        colorTheme = 1;
    }

    // A settings report with other rates while the settings are ready reconnects the job instead of
    // building charts for rates the streams do not have yet.
    void changedRatesReconnect()
    {
        SimChart f;
        QVERIFY2(f.ready(), qPrintable(f.sim.errorString()));
        QSignalSpy built(f.model.get(), &CModelChart::signalChartsBuilt);
        QVERIFY(f.connectAndBuild(built));

        QSignalSpy started(f.ctrl.get(), &TarnJobController::jobStartedConnection);
        HylJobSettings other = f.device()->jobSettings();
        other.setWavRate(SampRate(128000));
        other.setFftRate(SampRate(128000));
        f.device()->setJobSettings(other);
        f.model->checkBuildChartPlots(true);
        QVERIFY(f.model->devPlotParams().isEmpty());
        QVERIFY(f.ctrl->jobState() != TarnJobStateReady);
        QCOMPARE(built.count(), 1);
        // The job is connected again at once, so that its streams restart with the reported rates.
        QCOMPARE(started.count(), 1);
        QCOMPARE(f.ctrl->jobState(), TarnJobStateInitializing);
    }
};

QTEST_MAIN(TestChartBuildSim)
#include "tst_chartbuildsim.moc"
