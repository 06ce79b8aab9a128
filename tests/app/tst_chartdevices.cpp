// kvl-test: netns
#include <QtTest>

#include <QApplication>
#include <QGraphicsColorizeEffect>
#include <QLabel>
#include <QLocale>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>

#include <qcustomplot.h>

#include <climits>
#include <limits>
#include <memory>

#include "app/chart/CAnimButton.h"
#include "app/chart/CDevControlsWidget.h"
#include "app/chart/CDevValuesWidget.h"
#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/common/ColorScheme.h"
#include "app/common/GuiFunctions.h"
#include "app/shell/TarnResources.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylJobSettingsTag.h"
#include "qtgui/job/TarnJob.h"
#include "support/ChartPageFixture.h"
#include "support/FtpPortListener.h"
#include "support/GuiRender.h"
#include "support/JobFixture.h"
#include "support/ModalDriver.h"
#include "support/SimDevice.h"
#include "support/TimeZoneScope.h"
#include "ui_cformchart.h"

using GuiRender::Theme;

namespace {

// 2041-01-01 00:00:00 UTC: past the last second a signed 32-bit count holds.
constexpr uint32_t kAfter2038 = 2240611200u;

HylDeviceId dev(int serial)
{
    return JobFixture::deviceId(serial);
}

// An array device with members of the given serials.
HylDeviceId arrayDev(int serial, const QList<int> &members)
{
    HylDeviceId id(HYL_DEV_QVR, uint16_t(serial));
    for (int m : members) {
        HylDeviceId member(HYL_DEV_PELLOW, uint16_t(m));
        member.setHostDevNo(uint16_t(serial));
        id.devIdList().push_back(member);
    }
    return id;
}

// The Charts page with its noise-filter controls offered, as a page with a job of devices has them.
struct Page : ChartPageFixture
{
    Page()
    {
        ui->btnAmbFilterCalc->setEnabled(true);
        ui->chbAmbNoiseFilter->setEnabled(true);
    }
    std::shared_ptr<TarnJob> job(const QList<HylDeviceId> &channels, int streamSetting = 0)
    {
        std::shared_ptr<TarnJob> j = jobs.makeCurrentJob(channels);
        j->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(streamSetting));
        return j;
    }
};

// Restores the waveform FFT length a test changed.
struct WavFftLength
{
    const uint32_t saved = FFT_Params_WAV.snapshot().ptsPerFft;
    explicit WavFftLength(uint32_t points) { FFT_Params_WAV.setPtsPerFft(points); }
    ~WavFftLength() { FFT_Params_WAV.setPtsPerFft(saved); }
};

// Tick labels of the page's colour bar.
QStringList colourBarLabels(CModelChart *model)
{
    QCustomPlot *host = model->colorScaleWidget();
    auto *bar = qobject_cast<QCPColorScale *>(host->plotLayout()->element(0, 0));
    auto ticker = bar ? bar->axis()->ticker().dynamicCast<QCPAxisTickerText>() : nullptr;
    QStringList labels;
    if (ticker) {
        for (const QString &text : ticker->ticks())
            labels << text;
    }
    return labels;
}

} // namespace

class TestChartDevices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerStreamMetaTypes();
        initTarnResources();
        GuiRender::pinStyleAndFont();
        ColorScheme::setOverride(false);
    }
    void cleanup()
    {
        ColorScheme::setOverride(false);
        GuiRender::clearProgramSheet();
        QLocale::setDefault(QLocale::c());
    }

    // Level range and unit per reference type; type 0 reaches −50 dB only while the noise filter is on.
    void refTypeRange_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("filterOn");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::newRow("0") << 0 << false << QStringLiteral("dB re 1 µPa") << 20 << 180;
        QTest::newRow("0 filtered") << 0 << true << QStringLiteral("dB re 1 µPa") << -50 << 180;
        QTest::newRow("1 filtered") << 1 << true << QStringLiteral("dB re 1 µPa") << 20 << 180;
        QTest::newRow("2") << 2 << false << QStringLiteral("dB re µPa^2/Hz") << 0 << 180;
        QTest::newRow("3") << 3 << false << QStringLiteral("dBV") << -180 << 0;
        QTest::newRow("4") << 4 << true << QStringLiteral("dBV^2/Hz") << -180 << 0;
        QTest::newRow("unknown") << 7 << false << QStringLiteral("dB re 1 µPa") << 20 << 180;
    }
    void refTypeRange()
    {
        QFETCH(int, type);
        QFETCH(bool, filterOn);
        QFETCH(QString, unit);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        Page p;
        p.ui->chbAmbNoiseFilter->setChecked(filterOn);
        p.form->setRefType(type);
        QCOMPARE(p.ui->lblRefType->text(), unit);
        QCOMPARE(p.ui->sbRefDb->minimum(), minimum);
        QCOMPARE(p.ui->sbRefDb->maximum(), maximum);
        QCOMPARE(p.ui->sliRefDb->minimum(), minimum);
        QCOMPARE(p.ui->sliRefDb->maximum(), maximum);
    }

    // Switching the filter off raises type 0's floor again: the level clamps and the model follows.
    void filterOffClampsLevel()
    {
        Page p;
        p.form->show();
        QTest::mouseClick(p.ui->chbAmbNoiseFilter, Qt::LeftButton);
        QVERIFY(p.ui->chbAmbNoiseFilter->isChecked());
        QCOMPARE(p.jobs.controller->noiseFiltrMode(), NoiseFilterSubtract);
        QCOMPARE(p.ui->sbRefDb->minimum(), -50);
        p.ui->sbRefDb->setValue(-30);
        QCOMPARE(p.ui->sliRefDb->value(), -30);
        QCOMPARE(p.model().colorMin(), -30.0);
        QTest::mouseClick(p.ui->chbAmbNoiseFilter, Qt::LeftButton);
        QCOMPARE(p.jobs.controller->noiseFiltrMode(), NoiseFilterOff);
        QCOMPARE(p.ui->sbRefDb->value(), 20);
        QCOMPARE(p.ui->sliRefDb->value(), 20);
        QCOMPARE(p.model().colorMin(), 20.0);
    }

    // The level controls take a reported reference (truncated) and the nearest offered step not below.
    void uiReference_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("expectedLevel");
        QTest::addColumn<int>("expectedStep");
        QTest::newRow("11 -> 12") << 60.0 << 11.0 << 60 << 12;
        QTest::newRow("0 -> 1") << 60.0 << 0.0 << 60 << 1;
        QTest::newRow("50 -> 40") << 60.0 << 50.0 << 60 << 40;
        QTest::newRow("40 -> 40") << 60.0 << 40.0 << 60 << 40;
        QTest::newRow("spectrogram range") << 37.9 << 5.99 << 37 << 6;
    }
    void uiReference()
    {
        QFETCH(double, level);
        QFETCH(double, step);
        QFETCH(int, expectedLevel);
        QFETCH(int, expectedStep);
        Page p;
        std::shared_ptr<TarnJob> job = p.job({dev(1)});
        emit p.model().signalSpectrMinMaxChng(level, step);
        QCOMPARE(p.ui->sbRefDb->value(), expectedLevel);
        QCOMPARE(p.ui->sliRefDb->value(), expectedLevel);
        QCOMPARE(p.ui->cmbRefStep->currentData().toInt(), expectedStep);
        // The colour bar and the job follow the controls.
        QCOMPARE(p.model().colorMin(), double(expectedLevel));
        QCOMPARE(p.model().colorStep(), double(expectedStep));
        QCOMPARE(job->refSettings().dBReference(), expectedLevel);
        if (expectedStep != 12) // the step the controls started with is no change
            QCOMPARE(job->refSettings().referenceStep(), expectedStep);
    }

    // Levels that are no number (a spectrum of zeros) leave the controls as they are.
    void uiReferenceNotFinite()
    {
        Page p;
        p.ui->sbRefDb->setValue(60);
        const double inf = std::numeric_limits<double>::infinity();
        emit p.model().signalSpectrMinMaxChng(-inf, 6.0);
        emit p.model().signalSpectrMinMaxChng(40.0, std::numeric_limits<double>::quiet_NaN());
        emit p.model().signalSpectrMinMaxChng(std::numeric_limits<double>::quiet_NaN(), 1e300);
        QCOMPARE(p.ui->sbRefDb->value(), 60);
        QCOMPARE(p.ui->cmbRefStep->currentData().toInt(), 40);
    }

    // A holder of the model that outlives the page deletes it, not the page's children.
    void modelOutlivesPage()
    {
        std::shared_ptr<CModelChart> kept;
        {
            Page p;
            kept = p.form->modelChart();
        }
        QVERIFY(kept && !kept->parent());
        QCOMPARE(kept.use_count(), 1);
        kept.reset(); // deleted once, by its last holder
    }

    // The power band joins the title with United States thousands separators, whatever the locale was.
    void signalPowerTitle_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("streamSetting");
        QTest::addColumn<int>("refType");
        QTest::addColumn<QString>("title");
        QTest::newRow("wave band") << true << 1 << 0
                                   << QStringLiteral("Signal Power (dB re 1 µPa) (10 - 24,000 (Hz))");
        QTest::newRow("spectrum band")
            << true << 0 << 3 << QStringLiteral("Signal Power (dBV) (5 - 12,500 (Hz))");
        QTest::newRow("off") << false << 1 << 0 << QStringLiteral("Signal Power (dB re 1 µPa)");
    }
    void signalPowerTitle()
    {
        QFETCH(bool, enabled);
        QFETCH(int, streamSetting);
        QFETCH(int, refType);
        QFETCH(QString, title);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Page p;
        std::shared_ptr<TarnJob> job = p.job({dev(1)}, streamSetting);
        CSignalPowerSettings power;
        power.setEnabled(enabled);
        power.setMinFreqWave(10);
        power.setMaxFreqWave(24000);
        power.setMinFreqFFT(5);
        power.setMaxFreqFFT(12500);
        job->setSignalPowerSet(power);
        p.model().setRefType(eReferenceType(refType));
        emit p.jobs.controller->signalSgnlPowerSet(power);
        QCOMPARE(p.ui->lblSignalPowerTitle->text(), title);
    }

    // FFT length label: the job's stream kind, else the regime; replay regimes on the model's report.
    void fftLengthLabel()
    {
        WavFftLength wav(2048);
        Page p;
        p.form->updateFFTLengthLabel();
        QCOMPARE(p.ui->lblFftLength->text(), QStringLiteral("FFT Length (WAV): 2048"));
        p.model().setStreamRgm(1);
        p.form->updateFFTLengthLabel();
        QCOMPARE(p.ui->lblFftLength->text(), QStringLiteral("FFT Length: 1024"));
        std::shared_ptr<TarnJob> job = p.job({dev(1)}, 1);
        emit p.jobs.controller->signalFFTLenChanged();
        QCOMPARE(p.ui->lblFftLength->text(), QStringLiteral("FFT Length (WAV): 2048"));
        job->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(0));
        emit p.jobs.controller->signalFFTLenChanged();
        QCOMPARE(p.ui->lblFftLength->text(), QStringLiteral("FFT Length: 1024"));

        p.model().setStreamRgm(4);
        emit p.model().signalFWFFTLenChanged();
        QCOMPARE(p.ui->lblFftLength->text(), QStringLiteral("FFT Length (WAV): 2048"));
        p.model().setStreamRgm(3);
        emit p.model().signalFWFFTLenChanged();
        QCOMPARE(p.ui->lblFftLength->text(), QStringLiteral("FFT Length: 1024"));
        p.model().setStreamRgm(2);
        emit p.model().signalFWFFTLenChanged();
        QCOMPARE(p.ui->lblFftLength->text(), QStringLiteral("FFT Length: 1024"));
        // With equal lengths a replay leaves the label alone.
        FFT_Params_WAV.setPtsPerFft(1024);
        p.ui->lblFftLength->setText(QStringLiteral("kept"));
        p.model().setStreamRgm(4);
        p.form->refreshFFTLabelIfDiffer();
        QCOMPARE(p.ui->lblFftLength->text(), QStringLiteral("kept"));
    }

    // The filter label shows only for a waveform stream, a level display mode and a named filter.
    void filterLabel_data()
    {
        QTest::addColumn<int>("streamSetting");
        QTest::addColumn<int>("regime");
        QTest::addColumn<int>("displayMode");
        QTest::addColumn<int>("irType");
        QTest::addColumn<QString>("text"); // empty: hidden
        QTest::newRow("wave job PkRMS")
            << 1 << 0 << 2 << 1 << QStringLiteral("Filter: IIRButterWorth, cutoff fr. (Hz): 20");
        QTest::newRow("WAV replay Impulses µPa")
            << 0 << 4 << 5 << 2 << QStringLiteral("Filter: FIRWindow, cutoff fr. (Hz): 20");
        QTest::newRow("live waves Impulses dB")
            << 0 << 2 << 4 << 3 << QStringLiteral("Filter: Resampl, cutoff fr. (Hz): 20");
        QTest::newRow("spectrum stream") << 0 << 1 << 2 << 1 << QString();
        QTest::newRow("spectrum display") << 1 << 2 << 0 << 1 << QString();
        QTest::newRow("no filter") << 1 << 2 << 2 << 0 << QString();
    }
    void filterLabel()
    {
        QFETCH(int, streamSetting);
        QFETCH(int, regime);
        QFETCH(int, displayMode);
        QFETCH(int, irType);
        QFETCH(QString, text);
        Page p;
        std::shared_ptr<TarnJob> job = p.job({dev(1)}, streamSetting);
        CSELSettings sel = job->SELSettings();
        sel.IRFilterPar().irType = irType;
        job->setSELSettings(sel);
        p.model().setStreamRgm(unsigned(regime));
        p.ui->cmbDisplayFFT->setCurrentIndex(p.ui->cmbDisplayFFT->findData(displayMode));
        p.form->updateFilterLabel();
        QCOMPARE(!p.ui->lblFilterInfo->isHidden(), !text.isEmpty());
        if (!text.isEmpty())
            QCOMPARE(p.ui->lblFilterInfo->text(), text);
        p.jobs.clearCurrentJob();
        p.form->updateFilterLabel();
        QVERIFY(p.ui->lblFilterInfo->isHidden());
    }

    // An array device gives one switch and one value label per member; the panel grows 58 px a device.
    void devicePanels_data()
    {
        QTest::addColumn<QList<HylDeviceId>>("channels");
        QTest::addColumn<QList<int>>("serials");
        QTest::newRow("array of three")
            << QList<HylDeviceId>{arrayDev(900, {1234, 1235, 1236})} << QList<int>{1234, 1235, 1236};
        QTest::newRow("one device") << QList<HylDeviceId>{dev(1234)} << QList<int>{1234};
    }
    void devicePanels()
    {
        QFETCH(QList<HylDeviceId>, channels);
        QFETCH(QList<int>, serials);
        Page p;
        p.form->show();
        p.job(channels);
        emit p.model().signalChartsBuilt();
        CDevControlsWidget *switches = p.form->devControls();
        CDevValuesWidget *values = p.form->devValues();
        QCOMPARE(switches->buttons().size(), serials.size());
        QCOMPARE(values->labels().size(), serials.size());
        QCOMPARE(switches->height(), 58 * int(serials.size()));
        QCOMPARE(p.ui->btnExpandControls->isHidden(), serials.size() < 2);
        for (int i = 0; i < serials.size(); ++i) {
            QPushButton *b = switches->buttons().at(i);
            QVERIFY(b->isCheckable() && b->isFlat() && !b->isChecked());
            QCOMPARE(b->accessibleName(), QStringLiteral("contrDevices"));
            QCOMPARE(b->property("DevId").value<HylDeviceId>().serialNo(), uint16_t(serials[i]));
            QLabel *l = values->labels().at(i);
            QCOMPARE(l->text(), QStringLiteral("#%1:\n").arg(serials[i]));
            QCOMPARE(l->accessibleName(), QStringLiteral("valuesDevices"));
        }
        const HylDeviceId first = switches->buttons().first()->property("DevId").value<HylDeviceId>();
        QCOMPARE(switches->buttons().first()->text(), QString::fromStdString(first.friendly2Name()));
        emit p.model().signalTotalPower(first, 12.34);
        QCOMPARE(values->labels().first()->text(), QStringLiteral("#%1:\n12.3").arg(serials[0]));
        values->resetValues();
        QCOMPARE(values->labels().first()->text(), QStringLiteral("%1:\n").arg(serials[0]));

        // Emptied when the job's devices change; the expand control shows the panel or folds it away.
        p.ui->btnExpandControls->show();
        QTest::mouseClick(p.ui->btnExpandControls, Qt::LeftButton);
        QCOMPARE(p.ui->saContrDev->isVisible(), p.ui->btnExpandControls->isChecked());
        p.form->fillDevicePanels();
        QVERIFY(switches->buttons().isEmpty() && values->labels().isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(switches->findChildren<QPushButton *>().isEmpty());
        QVERIFY(values->findChildren<QLabel *>().isEmpty());
    }

    // A replay shows the file's devices, which carry the file's device type: the values are theirs. The live
    // device's last signal power must not stand beside the replayed charts, nor the replay's after it.
    void replayShowsItsOwnValues()
    {
        Page p;
        p.form->show();
        p.job({dev(2345)});
        p.model().setStreamRgm(ChartRegimeLiveWav);
        emit p.model().signalChartsBuilt();
        CDevValuesWidget *values = p.form->devValues();
        emit p.model().signalTotalPower(dev(2345), 166.2);
        QCOMPARE(values->labels().size(), 1);
        QCOMPARE(values->labels().first()->text(), QStringLiteral("#2345:\n166.2"));

        const HylDeviceId file(HYL_DEV_WAV_BIN_FILE, 2345);
        p.model().setStreamRgm(ChartRegimeReplayWav);
        const QList<HylDeviceId> files{file};
        p.model().setFileJobDevices(&files);
        emit p.model().signalChartsBuilt();
        QCOMPARE(values->labels().size(), 1);
        QCOMPARE(values->labels().first()->text(), QStringLiteral("#2345:\n"));
        emit p.model().signalTotalPower(file, 119.5);
        QCOMPARE(values->labels().first()->text(), QStringLiteral("#2345:\n119.5"));

        p.model().setStreamRgm(ChartRegimeLiveWav);
        emit p.model().signalChartsBuilt();
        QCOMPARE(values->labels().size(), 1);
        QCOMPARE(values->labels().first()->text(), QStringLiteral("#2345:\n"));
        emit p.model().signalTotalPower(dev(2345), 166.3);
        QCOMPARE(values->labels().first()->text(), QStringLiteral("#2345:\n166.3"));
    }

    // Checking a switch hides that device's charts; the last shown device cannot be hidden.
    // A new value in a label that keeps its lines and fits them takes the label's place: the column is not
    // laid out again. One wider than the column lays it out.
    void valueKeepsLayout()
    {
        Page p;
        p.job({dev(1234), dev(1235)});
        p.form->resize(1309, 624);
        p.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.form.get()));
        emit p.model().signalChartsBuilt();
        CDevValuesWidget *values = p.form->devValues();
        QCOMPARE(values->labels().size(), 2);
        QLabel *label = values->labels().first();
        emit p.model().signalTotalPower(dev(1234), 97.26);
        QTRY_VERIFY(label->isVisible() && label->width() > 0);

        struct LayoutRequests : QObject
        {
            int count = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                count += event->type() == QEvent::LayoutRequest;
                return false;
            }
        } requests;
        values->installEventFilter(&requests);
        // What the first value and the page's showing left to lay out.
        QCoreApplication::sendPostedEvents();
        requests.count = 0;
        const QRect placed = label->geometry();
        for (double value : {97.26, 112.81, -3.4, 0.0, 128.2}) {
            emit p.model().signalTotalPower(dev(1234), value);
            QCOMPARE(label->text(), QStringLiteral("#1234:\n") + QString::number(value, 'f', 1));
        }
        QCoreApplication::sendPostedEvents();
        QCOMPARE(requests.count, 0);
        QCOMPARE(label->geometry(), placed);

        // Wider than the column: laid out again, the text whole.
        emit p.model().signalTotalPower(dev(1234), 1.5e15);
        QCOMPARE(label->text(), QStringLiteral("#1234:\n1500000000000000.0"));
        QCoreApplication::sendPostedEvents();
        QVERIFY(requests.count >= 1);
        // Back from wider than the column (the text it leaves measured when it came): laid out again.
        requests.count = 0;
        emit p.model().signalTotalPower(dev(1234), 128.2);
        QCOMPARE(label->text(), QStringLiteral("#1234:\n128.2"));
        QCoreApplication::sendPostedEvents();
        QVERIFY(requests.count >= 1);
        values->removeEventFilter(&requests);
    }
    void deviceSwitches()
    {
        Page p;
        p.form->show();
        std::shared_ptr<TarnJob> job = p.job({dev(1), dev(2)});
        emit p.model().signalChartsBuilt();
        CDevControlsWidget *switches = p.form->devControls();
        QSignalSpy spy(switches, &CDevControlsWidget::signalContrDevBtn);
        QTest::mouseClick(switches->buttons().at(0), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<HylDeviceId>(), dev(1));
        QCOMPARE(spy.at(0).at(1).toBool(), false);
        QVERIFY(!job->chartDisp(dev(1)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // A rebuild may have made new buttons: dev 1's is checked, dev 2's is the last one shown.
        QCOMPARE(switches->buttons().size(), 2);
        QVERIFY(switches->buttons().at(0)->isChecked());
        spy.clear();
        QTest::mouseClick(switches->buttons().at(1), Qt::LeftButton);
        QVERIFY(!switches->buttons().at(1)->isChecked());
        QCOMPARE(spy.count(), 0);
        QVERIFY(job->chartDisp(dev(2)));

        QTest::mouseClick(switches->buttons().at(0), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(1).toBool(), true);
        QVERIFY(job->chartDisp(dev(1)));
    }

    // A calibration while streaming: the pause is released and locked, the button counts the seconds in
    // fading colours, and the timer of the job's noise-filter time ends it.
    void calibration_data()
    {
        QTest::addColumn<int>("filterTime"); // 0: no job
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("loops");
        QTest::newRow("no job") << 0 << 20000 << 20;
        QTest::newRow("job") << 30 << 30000 << 30;
        // The longest a timer and an animation of one-second loops can run.
        QTest::newRow("capped") << 3000000 << INT_MAX << INT_MAX / 1000;
    }
    void calibration()
    {
        QFETCH(int, filterTime);
        QFETCH(int, intervalMs);
        QFETCH(int, loops);
        Page p;
        if (filterTime)
            p.job({dev(1)})->setNoiseFiltTime(filterTime);
        p.form->show();
        // Streaming, paused, with the noise filter on.
        p.ui->btnStartJob->setEnabled(true);
        p.ui->btnStartJob->setChecked(true);
        p.ui->btnPauseStream->setEnabled(true);
        p.ui->btnPauseStream->setChecked(true);
        p.ui->chbAmbNoiseFilter->setChecked(true);
        CAnimButton *cal = p.ui->btnAmbFilterCalc;
        cal->setEnabled(true);
        QTest::mouseClick(cal, Qt::LeftButton);
        QVERIFY(cal->isChecked());
        QCOMPARE(cal->text(), QStringLiteral("Stop Cal"));
        QVERIFY(!p.ui->chbAmbNoiseFilter->isChecked());
        QVERIFY(!p.ui->btnPauseStream->isChecked());
        QVERIFY(!p.ui->btnPauseStream->isEnabled());
        QVERIFY(p.ui->btnStartJob->isChecked());
        QVERIFY(p.form->calibTimer().isActive());
        QCOMPARE(p.form->calibTimer().interval(), intervalMs);
        QVERIFY(cal->animation());
        QCOMPARE(cal->animation()->loopCount(), loops);
        QCOMPARE(cal->animation()->duration(), 1000);
        QCOMPARE(cal->animation()->startValue().value<QColor>(), QColor(161, 65, 0));
        QCOMPARE(cal->animation()->endValue().value<QColor>(), QColor(0, 0, 128));
        QCOMPARE(cal->minimumWidth(), 100);
        // The filter cannot be switched on while calibrating.
        QTest::mouseClick(p.ui->chbAmbNoiseFilter, Qt::LeftButton);
        QVERIFY(!p.ui->chbAmbNoiseFilter->isChecked());

        if (filterTime == 30) {
            QTRY_COMPARE_WITH_TIMEOUT(cal->text(), QStringLiteral("Stop Cal: 1 sec"), 3000);
            QTRY_COMPARE_WITH_TIMEOUT(cal->text(), QStringLiteral("Stop Cal: 2 sec"), 3000);
            // Between orange-brown and dark blue, wherever in its second the fade is.
            const QColor c = cal->effect()->color();
            QVERIFY2(c.red() <= 161 && c.green() <= 65 && c.blue() <= 128, qPrintable(c.name()));
        }
        // The calibration time runs out.
        p.form->calibTimer().start(10);
        QTRY_VERIFY(!cal->isChecked());
        QCOMPARE(cal->text(), QStringLiteral("Start Cal"));
        QVERIFY(!cal->animation() && !cal->effect());
        QCOMPARE(cal->minimumWidth(), 85);
        QVERIFY(!p.form->calibTimer().isActive());
        QVERIFY(p.ui->btnPauseStream->isEnabled());
        QVERIFY(p.ui->btnStartJob->isChecked());
    }

    // The controller's end of the noise log and a device without a filter both end what runs.
    void calibrationEndsAndNoFilter()
    {
        Page p;
        p.job({dev(1)});
        p.form->show();
        p.ui->btnStartJob->setChecked(true);
        QTest::mouseClick(p.ui->btnAmbFilterCalc, Qt::LeftButton);
        QVERIFY(p.ui->btnAmbFilterCalc->isChecked());
        emit p.jobs.controller->signalNoiselogSopped(dev(1));
        QVERIFY(!p.ui->btnAmbFilterCalc->isChecked());
        QCOMPARE(p.ui->btnAmbFilterCalc->text(), QStringLiteral("Start Cal"));
        QVERIFY(!p.form->calibTimer().isActive());

        p.ui->chbAmbNoiseFilter->setChecked(true);
        emit p.jobs.controller->signalNoNoiseFltr("No ambient noise filter found.", dev(1));
        QCOMPARE(p.bar.currentMessage(), QString::fromStdString(dev(1).friendlyName())
                                             + QStringLiteral(": No ambient noise filter found."));
        QCOMPARE(p.bar.styleSheet(), statusStyleSheet(3, colorTheme));
        QVERIFY(!p.ui->chbAmbNoiseFilter->isChecked());
        QCOMPARE(p.jobs.controller->noiseFiltrMode(), NoiseFilterOff);
    }

    // On the replay page a calibration resumes a paused replay and locks its pause; ending it stops the
    // replay. A replay that cannot start ends the calibration at once.
    void replayCalibration()
    {
        Page p;
        p.form->show();
        p.model().loadPlayFiles({QStringLiteral("/nonexistent/x.wav")}, true);
        QCOMPARE(p.form->currentTab(), int(CFormChart::ReplayFiles));
        CAnimButton *cal = p.ui->btnAmbFilterCalc;
        cal->setEnabled(true);
        p.ui->chbAmbNoiseFilter->setEnabled(true);
        p.ui->btnPlay->setChecked(true);
        p.ui->btnPauseStream->setEnabled(true);
        p.ui->btnPauseStream->setChecked(true);
        QTest::mouseClick(cal, Qt::LeftButton);
        QVERIFY(cal->isChecked());
        QVERIFY(!p.ui->btnPauseStream->isChecked() && !p.ui->btnPauseStream->isEnabled());
        QCOMPARE(p.form->calibTimer().interval(), 20000);
        QTest::mouseClick(cal, Qt::LeftButton);
        QVERIFY(!p.ui->btnPlay->isChecked());
        QCOMPARE(p.ui->btnPlay->text(), QStringLiteral("Play"));
        QVERIFY(!p.ui->btnPauseStream->isEnabled());
        QVERIFY(!p.form->calibTimer().isActive());

        QTest::mouseClick(cal, Qt::LeftButton);
        QVERIFY(!cal->isChecked());
        QCOMPARE(cal->text(), QStringLiteral("Start Cal"));
        QVERIFY(!p.ui->btnPlay->isChecked());
        QVERIFY(!p.form->calibTimer().isActive() && !cal->animation());

        // Without replayed files the filter switch sets the mode the next replay takes (a click on its
        // indicator: the box is wider than what it draws here).
        QTest::mouseClick(p.ui->chbAmbNoiseFilter, Qt::LeftButton, {},
                          QPoint(8, p.ui->chbAmbNoiseFilter->height() / 2));
        QCOMPARE(p.jobs.controller->noiseFiltrMode(), NoiseFilterSubtract);
    }

    // A calibration that would start streaming for a job that cannot stream is refused with the one
    // warning and leaves nothing running.
    void calibrationWithoutStreamableJob()
    {
        Page p;
        p.form->show();
        p.ui->btnAmbFilterCalc->setEnabled(true);
        ModalDriver modals;
        QTest::mouseClick(p.ui->btnAmbFilterCalc, Qt::LeftButton);
        QTRY_COMPARE(modals.seen().size(), 1);
        QCOMPARE(modals.seen().at(0).text,
                 QStringLiteral(
                     "Please, setup new job. Current job is unavailable or you haven't added any devices."));
        QVERIFY(!p.ui->btnAmbFilterCalc->isChecked());
        QCOMPARE(p.ui->btnAmbFilterCalc->text(), QStringLiteral("Start Cal"));
        QVERIFY(!p.ui->btnStartJob->isChecked());
        QVERIFY(!p.form->calibTimer().isActive() && !p.ui->btnAmbFilterCalc->animation());
    }

    // The first job device's clock, in the job's zone; past 2038 too; only from a reachable, connected
    // device of the same name.
    void deviceTime_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<bool>("utc");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("UTC job") << QByteArray("America/Panama") << true
                                 << QStringLiteral(":  2041-01-01 00:00:00 (UTC)  ");
        QTest::newRow("one hour east")
            << QByteArray("Africa/Lagos") << false << QStringLiteral(":  2041-01-01 01:00:00 (UTC1)  ");
        QTest::newRow("five hours west")
            << QByteArray("EST5") << false << QStringLiteral(":  2040-12-31 19:00:00 (UTC-5)  ");
    }
    void deviceTime()
    {
        QFETCH(QByteArray, tz);
        QFETCH(bool, utc);
        QFETCH(QString, suffix);
        TimeZoneScope zone(tz.constData());
        Page p;
        std::shared_ptr<TarnJob> job = p.job({dev(5), dev(6)});
        job->setTimeUTC(utc);
        std::shared_ptr<HylDevice> device = p.jobs.addKnownDevice(5, 0);
        device->setNetStat(HYL_NET_REACHABLE);
        device->setCncPortStatus(HYL_CONN_CONNECTED);
        device->setTimeUtc(static_cast<int32_t>(kAfter2038));
        QVERIFY(p.ui->lblDeviceTime->text().isEmpty());
        p.ui->lblDeviceTime->setText(QStringLiteral("before"));

        // Another device's report, an unreachable or unconnected first device: the label stays.
        std::shared_ptr<HylDevice> other = p.jobs.addKnownDevice(6, 0);
        emit p.jobs.controller->devTimeUpdated(*other);
        QCOMPARE(p.ui->lblDeviceTime->text(), QStringLiteral("before"));
        device->setCncPortStatus(HYL_CONN_AVAILABLE);
        emit p.jobs.controller->devTimeUpdated(*device);
        QCOMPARE(p.ui->lblDeviceTime->text(), QStringLiteral("before"));
        device->setCncPortStatus(HYL_CONN_CONNECTED);
        device->setNetStat(HYL_NET_UNREACHABLE);
        emit p.jobs.controller->devTimeUpdated(*device);
        QCOMPARE(p.ui->lblDeviceTime->text(), QStringLiteral("before"));

        device->setNetStat(HYL_NET_REACHABLE);
        emit p.jobs.controller->devTimeUpdated(*device);
        QCOMPARE(p.ui->lblDeviceTime->text(),
                 QStringLiteral("  ") + QString::fromStdString(dev(5).friendlyName()) + suffix);
    }

    // A simulated hydrophone's clock reaches the label once its job is connected.
    void deviceTimeFromSimulator()
    {
        const QHostAddress address(QStringLiteral("127.0.62.3"));
        const HylDeviceId id(HYL_DEV_HYDREL_HF, 623, KvlNetHostInfo(address.toIPv4Address()));
        SimDevice sim{[&] {
            SimDeviceConfig cfg;
            cfg.address = address;
            cfg.identity.serial = 623;
            return cfg;
        }()};
        FtpPortListener ftp{address};
        QVERIFY2(sim.isReady() && ftp.isListening(), qPrintable(sim.errorString()));
        sim.control()->setJobTags({ControlEncoder::scalarTag(WAVE_SAMPLE_RATE, 64000),
                                   ControlEncoder::scalarTag(FFT_SAMPLE_RATE, 64000)});
        Page p;
        std::shared_ptr<TarnJob> job = jobWith({id});
        job->setTimeUTC(true);
        p.jobs.controller->setJob(job);
        p.jobs.controller->connectJob(0);
        const QRegularExpression pattern(
            QStringLiteral("^  ") + QRegularExpression::escape(QString::fromStdString(id.friendlyName()))
            + QStringLiteral(":  \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\(UTC\\)  $"));
        QTRY_VERIFY_WITH_TIMEOUT(pattern.match(p.ui->lblDeviceTime->text()).hasMatch(), 20000);
        const QDateTime shown
            = QDateTime::fromString(p.ui->lblDeviceTime->text().section(QStringLiteral(":  "), 1).left(19),
                                    QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        QVERIFY(shown.isValid());
        p.jobs.controller->disconnectJob();
    }

    // The page in both themes: its labels' backgrounds, the colour bar's labels, a calibration's count.
    void screens_data() { GuiRender::addThemeRows(); }
    void screens()
    {
        QFETCH(int, theme);
        const Theme t = Theme(theme);
        const bool dark = t == Theme::Dark;
        ColorScheme::setOverride(dark);
        Page p;
        p.job({dev(1), dev(2)});
        QVERIFY(GuiRender::applyProgramTheme(p.form.get(), t));
        p.form->updateFFTLengthLabel();
        p.form->updateFilterLabel();
        p.ui->lblDeviceTime->setText(CFormChart::deviceTimeText(dev(1).friendlyName(), kAfter2038, true, 0));
        p.form->resize(1309, 624);
        p.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.form.get()));
        QCOMPARE(colorTheme, dark ? 2 : 1);
        QCOMPARE(p.ui->lblFftLength->text(), QStringLiteral("FFT Length: 1024"));
        QVERIFY(p.ui->lblFilterInfo->isHidden());
        QCOMPARE(colourBarLabels(&p.model()), (QStringList{"48", "60", "72", "84", "96", "108"}));
        // Two devices: their value labels, and the switch column unfolded by its expand button.
        emit p.model().signalChartsBuilt();
        emit p.model().signalTotalPower(dev(2), 97.26);
        QVERIFY(p.ui->btnExpandControls->isVisible());
        QTest::mouseClick(p.ui->btnExpandControls, Qt::LeftButton);
        QVERIFY(p.ui->saContrDev->isVisible());
        QCOMPARE(p.form->devControls()->buttons().size(), 2);
        QLabel *value = p.form->devValues()->labels().at(1);
        QCOMPARE(value->text(), QStringLiteral("#2:\n97.3"));

        p.ui->btnStartJob->setChecked(true);
        QTest::mouseClick(p.ui->btnAmbFilterCalc, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(p.ui->btnAmbFilterCalc->text(), QStringLiteral("Stop Cal: 1 sec"), 3000);
        const QString name = QStringLiteral("CFormChart-devices-") + GuiRender::themeName(t);
        const QImage image = GuiRender::render(p.form.get(), name);
        QVERIFY(!GuiRender::isBlank(image));
        const QPoint inside(3, 3);
        QCOMPARE(GuiRender::colourAt(image, p.form.get(), p.ui->lblFftLength, inside),
                 QColor(dark ? "#363636" : "#f7f7f7"));
        QCOMPARE(GuiRender::colourAt(image, p.form.get(), p.ui->lblDeviceTime, inside),
                 QColor(dark ? "#454545" : "#e7e7e7"));
        QCOMPARE(GuiRender::colourAt(image, p.form.get(), value, inside),
                 QColor(dark ? "#1c1c1c" : "#ffffff"));
        QPushButton *shown = p.form->devControls()->buttons().at(0);
        QVERIFY(shown->isVisible() && !shown->isChecked());
        // The counting button is tinted by the fading colour, between orange-brown and dark blue.
        const QColor c = p.ui->btnAmbFilterCalc->effect()->color();
        QVERIFY2(c.red() <= 161 && c.green() <= 65 && c.blue() <= 128, qPrintable(c.name()));
        QTest::mouseClick(p.ui->btnAmbFilterCalc, Qt::LeftButton);
        QCOMPARE(p.ui->btnAmbFilterCalc->text(), QStringLiteral("Start Cal"));
    }
};

QTEST_MAIN(TestChartDevices)
#include "tst_chartdevices.moc"
