#include <QtTest>

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

#include "app/chart/CAnimButton.h"
#include "app/chart/CChartSplitter.h"
#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/common/GuiFunctions.h"
#include "app/shell/TarnResources.h"
#include "qtgui/job/TarnJob.h"
#include "support/ChartPageFixture.h"
#include "support/GuiRender.h"
#include "support/JobFixture.h"
#include "support/ModalDriver.h"
#include "support/SpecLogFixture.h"
#include "ui_cformchart.h"

using GuiRender::Theme;

namespace {

const QString kNoJob
    = QStringLiteral("Please, setup new job. Current job is unavailable or you haven't added any devices.");
const QString kNoDevices
    = QStringLiteral("Please, add devices to current job. Current job doesn't have any connected devices.");

// The Charts page over a controller without connections, with the main window's status bar.
struct Page : ChartPageFixture
{
    std::shared_ptr<TarnJob> job(int serials = 1, HylDeviceType type = HYL_DEV_HYDREL_HF)
    {
        QList<int> list;
        for (int i = 0; i < serials; ++i)
            list.append(1001 + i);
        return jobs.makeCurrentJob(JobFixture::deviceIds(list, type));
    }
    void setState(TarnJobCtrlState state) { TarnJobControllerTestAccess::setState(*jobs.controller, state); }
    bool atLevel(unsigned level) const { return bar.styleSheet() == statusStyleSheet(level, colorTheme); }
    void show()
    {
        form->resize(1309, 900);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
};

} // namespace

class TestChartPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTarnResources();
        registerStreamMetaTypes();
        // The signal-power title sets the program's default locale: number texts read here are en-US.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void init() { colorTheme = 1; }
    void cleanup()
    {
        GuiRender::clearProgramSheet();
        QWidget platform;
        GuiRender::applyTheme(&platform, Theme::Light);
    }

    // The page as it is built: the splitter's three parts, the Real Time page fixed at 67 px, the
    // streaming buttons' look, the replay page's named layouts and the collapsed settings.
    void construction()
    {
        Page p;
        Ui_CFormChart &ui = *p.ui;
        CChartSplitter *splitter = p.form->splitter();
        QCOMPARE(splitter->count(), 3);
        QCOMPARE(splitter->orientation(), Qt::Vertical);
        QCOMPARE(splitter->widget(1), ui.tabMainCharts);
        QCOMPARE(splitter->widget(2), ui.wdgChartsSettings);
        QVERIFY(!splitter->childrenCollapsible());
        QCOMPARE(splitter->handleWidth(), 3);
        QVERIFY(splitter->widget(0)->isAncestorOf(ui.saPlotWidgetArea));
        QVERIFY(splitter->widget(0)->isAncestorOf(ui.saContrDev));
        QCOMPARE(p.form->currentTab(), int(CFormChart::RealTime));
        QCOMPARE(ui.tabMainCharts->minimumHeight(), 67);
        QCOMPARE(ui.tabMainCharts->maximumHeight(), 67);
        QCOMPARE(ui.btnStartJob->text(), QStringLiteral("Start Streams"));
        QVERIFY(!ui.btnStartJob->isEnabled());
        QCOMPARE(ui.btnPauseStream->text(), QStringLiteral("Pause Streams"));
        QVERIFY(!ui.btnPauseStream->isEnabled());
        QVERIFY(!ui.btnPlay->isEnabled() && !ui.btnPlay->isChecked());
        QVERIFY(ui.btnExpandSets->isHidden());
        QCOMPARE(ui.btnExpandSets_2->text(), QStringLiteral("  Collapse"));
        QCOMPARE(ui.sbRefDb->value(), 48);
        QCOMPARE(ui.cmbRefStep->currentData().toInt(), 12);
        QCOMPARE(ui.spbTimeScale->minimum(), 1);
        QCOMPARE(ui.spbTimeScale->maximum(), 120);
        QCOMPARE(ui.dsbAudioGain->minimum(), -20.0);
        QCOMPARE(ui.dsbAudioGain->maximum(), 120.0);
        QVERIFY(!ui.sliAudioGain->isEnabled() && !ui.dsbAudioGain->isEnabled());
        QCOMPARE(p.form->recBlinkTimer().interval(), 500);
        QVERIFY(!p.form->recBlinkTimer().isActive());
        QCOMPARE(ui.btnScreenshot->autoRepeatDelay(), 300);
        QVERIFY(ui.wdgRecIndication->isHidden());
        QVERIFY(ui.lblFilterInfo->isHidden());
        QCOMPARE(ui.btnAmbFilterCalc->text(), QStringLiteral("Start Cal"));
        QVERIFY(!ui.btnAmbFilterCalc->isEnabled() && !ui.chbAmbNoiseFilter->isEnabled()); // no job
        QCOMPARE(ui.lblFftLength->styleSheet(), QStringLiteral("background-color: #f7f7f7;"));
        QCOMPARE(ui.lblDeviceTime->styleSheet(), QStringLiteral("background-color: #e7e7e7;"));
        QCOMPARE(colorTheme, 1);
        for (const char *name :
             {"playBtnHLayout", "playBtnVLayout", "loadFilesBtnVLayout", "loadExpandBtnVLayout"})
            QVERIFY2(ui.wdgReplayFiles->findChild<QBoxLayout *>(QString::fromLatin1(name)), name);
        QCOMPARE(ui.wdgReplayFiles->layout()->objectName(), QStringLiteral("playHLayout"));
        QCOMPARE(ui.frmEmbientPlay->layout()->objectName(), QStringLiteral("playFNLayout"));
        auto *row = ui.wdgReplayFiles->findChild<QBoxLayout *>(QStringLiteral("playBtnHLayout"));
        QCOMPARE(row->itemAt(0)->widget(), ui.btnPlay);
        QCOMPARE(row->itemAt(2)->widget(), ui.cmbFileVelocity);
    }

    // A holder of the model (the main window keeps one for its connections) may keep it past the page:
    // the page's children do not take it with them.
    void modelOutlivesPage()
    {
        JobFixture jobs;
        auto form = std::make_unique<CFormChart>(nullptr, jobs.controller, SProgramSettings());
        std::shared_ptr<CModelChart> model = form->modelChart();
        QPointer<CModelChart> guard(model.get());
        form.reset();
        QVERIFY(guard);
        QVERIFY(!model->parent());
        model.reset();
        QVERIFY(!guard);
    }

    // Refusals keep their boxes and texts and leave the start button unchecked.
    void startRefusals()
    {
        Page p;
        ModalDriver modals;
        QVERIFY(!p.form->jobStartStop(true));
        QTRY_COMPARE(modals.seen().size(), 1);
        QCOMPARE(modals.seen().at(0).title, QStringLiteral("Warning"));
        QCOMPARE(modals.seen().at(0).text, kNoJob);
        QVERIFY(!p.ui->btnStartJob->isChecked());

        p.jobs.makeCurrentJob();
        p.setState(TarnJobStateReady);
        p.form->updateStreamButtons(true);
        QTest::mouseClick(p.ui->btnStartJob, Qt::LeftButton);
        QTRY_COMPARE(modals.seen().size(), 2);
        QCOMPARE(modals.seen().at(1).title, QStringLiteral("Warning"));
        QCOMPARE(modals.seen().at(1).text, kNoDevices);
        QVERIFY(!p.ui->btnStartJob->isChecked());
        QCOMPARE(p.ui->btnStartJob->text(), QStringLiteral("Start Streams"));

        // The model cannot start a job whose controller has not connected it: both buttons go off.
        std::shared_ptr<TarnJob> job = p.job();
        p.setState(TarnJobStateError);
        p.form->updateStreamButtons(true);
        QVERIFY(p.ui->btnStartJob->isEnabled());
        QTest::mouseClick(p.ui->btnStartJob, Qt::LeftButton);
        QTRY_COMPARE(modals.seen().size(), 3);
        QCOMPARE(modals.seen().at(2).text, kNoJob);
        for (QPushButton *b : {p.ui->btnStartJob, p.ui->btnPauseStream})
            QVERIFY(!b->isEnabled() && !b->isChecked());

        // No device shown in the charts: streaming is stopped and the button ends unchecked.
        job->setChartDisp(false, job->channelDevices().at(0));
        QCOMPARE(job->numDevSetsToWork(), 0u);
        QSignalSpy startStop(p.form.get(), &CFormChart::signalJobStartStopChanged);
        QVERIFY(p.form->jobStartStop(true));
        QVERIFY(!p.ui->btnStartJob->isChecked());
        QCOMPARE(startStop.count(), 1);
        QCOMPARE(startStop.at(0).at(0).toBool(), false);
        QCOMPARE(modals.seen().size(), 3);
    }

    // Pausing reports through the status bar; a failed pause disables the pause button.
    void pauseAndResume()
    {
        Page p;
        p.ui->btnPauseStream->setEnabled(true);
        QVERIFY(p.form->jobPause(true));
        QCOMPARE(p.bar.currentMessage(), QStringLiteral("Streaming process failed!"));
        QVERIFY(p.atLevel(4));
        QVERIFY(!p.ui->btnPauseStream->isEnabled());

        p.job();
        QVERIFY(p.form->jobPause(true));
        QCOMPARE(p.bar.currentMessage(), QStringLiteral("Streaming is paused."));
        QVERIFY(p.atLevel(0));
        QVERIFY(p.form->jobPause(false));
        QCOMPARE(p.bar.currentMessage(), QStringLiteral("Streaming resumed."));
        QVERIFY(p.atLevel(1));
    }

    // The streaming buttons by controller state, stream regime and the checked start and play buttons,
    // after the buttons were brought up to date.
    void streamingControls_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("regime");
        QTest::addColumn<bool>("start");
        QTest::addColumn<bool>("play");
        QTest::addColumn<bool>("startEnabled");
        QTest::addColumn<bool>("pauseEnabled");
        QTest::addColumn<bool>("pauseChecked");
        for (int regime : {0, 1, 2}) {
            for (bool start : {false, true}) {
                QTest::addRow("no job, regime %d, start %d", regime, start)
                    << 0 << regime << start << false << false << false << start;
            }
        }
        for (int regime : {3, 4}) {
            QTest::addRow("replay %d, playing", regime)
                << 4 << regime << false << true << false << true << true;
            QTest::addRow("replay %d, stopped", regime)
                << 4 << regime << false << false << false << false << false;
            QTest::addRow("replay %d, streaming", regime)
                << 5 << regime << true << false << false << true << true;
        }
        for (int state = 1; state <= 7; ++state) {
            for (int regime : {0, 1, 2}) {
                QTest::addRow("state %d, regime %d, idle", state, regime)
                    << state << regime << false << false << true << false << false;
                QTest::addRow("state %d, regime %d, streaming", state, regime)
                    << state << regime << true << false << true << true << true;
                QTest::addRow("state %d, regime %d, playing", state, regime)
                    << state << regime << false << true << true << true << true;
            }
        }
    }
    void streamingControls()
    {
        QFETCH(int, state);
        QFETCH(int, regime);
        QFETCH(bool, start);
        QFETCH(bool, play);
        QFETCH(bool, startEnabled);
        QFETCH(bool, pauseEnabled);
        QFETCH(bool, pauseChecked);
        Page p;
        if (state != 0)
            p.job();
        p.setState(TarnJobCtrlState(state));
        p.model().setStreamRgm(unsigned(regime));
        p.ui->btnStartJob->setChecked(start);
        p.ui->btnPlay->setChecked(play);
        p.ui->btnPauseStream->setChecked(true);
        p.form->updateStreamButtons(true);
        QCOMPARE(p.ui->btnStartJob->isEnabled(), startEnabled);
        QCOMPARE(p.ui->btnPauseStream->isEnabled(), pauseEnabled);
        QCOMPARE(p.ui->btnPauseStream->isChecked(), pauseChecked);
        QCOMPARE(p.ui->btnStartJob->text(),
                 start ? QStringLiteral("Stop Streams") : QStringLiteral("Start Streams"));
        QCOMPARE(p.ui->btnPauseStream->text(),
                 pauseChecked ? QStringLiteral("Resume Streams") : QStringLiteral("Pause Streams"));
    }

    // A regime change with a current job without channel devices turns the streaming controls off.
    void regimeChangeWithoutDevices()
    {
        Page p;
        p.jobs.makeCurrentJob();
        p.setState(TarnJobStateReady);
        p.ui->btnStartJob->setEnabled(true);
        p.ui->btnStartJob->setChecked(true);
        p.ui->btnPauseStream->setChecked(true);
        p.model().setStreamRgm(0);
        for (QPushButton *b : {p.ui->btnStartJob, p.ui->btnPauseStream})
            QVERIFY(!b->isEnabled() && !b->isChecked());
        QVERIFY(!p.ui->chbStreamType->isEnabled());
        QVERIFY(!p.ui->chbAmbNoiseFilter->isEnabled());
    }

    // The WAVE/FFT switch: refused for a job with an array device, and while stopped it leaves the
    // streaming buttons unchecked.
    void streamSwitch()
    {
        Page p;
        p.job(1, HYL_DEV_QVR);
        p.ui->chbStreamType->setChecked(false);
        QSignalSpy kind(p.form.get(), &CFormChart::signalStreamRegWAVFFT);
        p.ui->chbStreamType->setEnabled(true);
        QTest::mouseClick(p.ui->chbStreamType, Qt::LeftButton);
        QVERIFY(!p.ui->chbStreamType->isChecked());
        QCOMPARE(p.bar.currentMessage(), QStringLiteral("QVR devices have only FFT Streaming!"));
        QVERIFY(p.atLevel(3));
        QCOMPARE(kind.count(), 0);

        std::shared_ptr<TarnJob> job = p.job();
        QSignalSpy audioEnabled(p.form.get(), &CFormChart::signalAudioEnabled);
        QTest::mouseClick(p.ui->chbStreamType, Qt::LeftButton);
        QVERIFY(p.ui->chbStreamType->isChecked());
        // Live audio needs waveforms: the switch offers it with WAV streaming on the Real Time page.
        QVERIFY(p.ui->chbAudioEnabled->isEnabled());
        QCOMPARE(audioEnabled.last().at(0).toBool(), true);
        QCOMPARE(p.ui->chbStreamType->text(), QStringLiteral("Wave Streaming"));
        QCOMPARE(p.bar.currentMessage(), QStringLiteral("Wave Streaming"));
        QCOMPARE(int(job->regComStream()), 1);
        QCOMPARE(kind.count(), 1);
        QCOMPARE(kind.at(0).at(0).toBool(), true);
        QVERIFY(!p.ui->btnStartJob->isChecked() && !p.ui->btnPauseStream->isChecked());
        QVERIFY(p.ui->lblFftLength->text().startsWith(QStringLiteral("FFT Length: ")));

        // Back to FFT: the waveform displays leave the combos, which offer them no more.
        p.form->setDisplayFFT(3);
        p.form->setDisplayWAV(1);
        QTest::mouseClick(p.ui->chbStreamType, Qt::LeftButton);
        QCOMPARE(p.ui->chbStreamType->text(), QStringLiteral("FFT Streaming"));
        QCOMPARE(int(job->regComStream()), 0);
        QCOMPARE(p.ui->cmbDisplayFFT->currentData().toInt(), 0);
        QCOMPARE(p.ui->cmbDisplayWAV->currentData().toInt(), 0);
        QCOMPARE(kind.last().at(0).toBool(), false);
        QVERIFY(!p.ui->chbAudioEnabled->isEnabled());
        QCOMPARE(audioEnabled.last().at(0).toBool(), false);
    }

    // The epoch button asks the model for the epoch-message monitor.
    void epochButton()
    {
        Page p;
        QSignalSpy epoch(&p.model(), &CModelChart::signalCreateEpochMesDlg);
        QTest::mouseClick(p.ui->btnEpoch, Qt::LeftButton);
        QCOMPARE(epoch.count(), 1);
    }

    // The stream kind between the page and the job: taken from the job, written back to it, and FFT for
    // a job with an array device.
    void streamKindAndJob()
    {
        Page p;
        std::shared_ptr<TarnJob> job = p.job();
        p.ui->chbStreamType->setChecked(false); // the job streams spectra
        QCOMPARE(int(job->regComStream()), 0);
        job->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(1));
        QSignalSpy kind(p.form.get(), &CFormChart::signalStreamRegWAVFFT);
        p.form->setJobInits();
        QVERIFY(p.ui->chbStreamType->isChecked());
        QCOMPARE(kind.last().at(0).toBool(), true);

        p.form->setJobStreamReg();
        QCOMPARE(int(job->regComStream()), 1);
        QCOMPARE(p.model().streamRegime(), 2u);
        p.jobs.makeCurrentJob();
        p.form->setJobStreamReg();
        QCOMPARE(p.model().streamRegime(), 0u);

        std::shared_ptr<TarnJob> array = p.job(1, HYL_DEV_QVR);
        array->setStreamReg(TarnDeviceSettings::JobDevStreamRegime(1));
        p.form->setJobInits();
        QVERIFY(!p.ui->chbStreamType->isChecked());
        QCOMPARE(kind.last().at(0).toBool(), false);
        {
            const QSignalBlocker block(p.ui->chbStreamType);
            p.ui->chbStreamType->setChecked(true);
        }
        p.form->jobLoaded();
        QVERIFY(!p.ui->chbStreamType->isChecked());
    }

    // Which display items need a waveform stream, and which controls the chosen displays use.
    void displayModes()
    {
        Page p;
        auto enabledItems = [](QComboBox *combo) {
            QList<int> values;
            auto *model = qobject_cast<QStandardItemModel *>(combo->model());
            for (int i = 0; i < combo->count(); ++i) {
                if (model->item(i)->isEnabled())
                    values.append(combo->itemData(i).toInt());
            }
            return values;
        };
        p.form->setDisplayItemsForStream(false);
        QCOMPARE(enabledItems(p.ui->cmbDisplayFFT), (QList<int>{0, 1, 11}));
        QCOMPARE(enabledItems(p.ui->cmbDisplayWAV), (QList<int>{0, 2}));
        p.form->setDisplayItemsForStream(true);
        QCOMPARE(enabledItems(p.ui->cmbDisplayFFT), (QList<int>{0, 1, 2, 3, 4, 5, 9, 11}));

        p.ui->chbStreamType->setEnabled(true);
        p.form->setDisplayFFT(11);
        p.form->setDisplayWAV(2);
        QVERIFY(!p.ui->chbStreamType->isEnabled());
        QVERIFY(!p.ui->sbRefDb->isEnabled() && !p.ui->cmbRefStep->isEnabled());
        QVERIFY(!p.ui->spbTimeScale->isEnabled());
        QVERIFY(p.ui->wdgColorScaleV->isHidden());
        p.form->setDisplayWAV(0);
        QVERIFY(p.ui->chbStreamType->isEnabled());
        QVERIFY(p.ui->sbRefDb->isEnabled() && p.ui->cmbRefStep->isEnabled()
                && p.ui->spbTimeScale->isEnabled());
        QVERIFY(!p.ui->wdgColorScaleV->isHidden());

        // A job stored with both displays off shows "Multiple FFT" and "FFT Spectrogram".
        std::shared_ptr<TarnJob> job = p.job();
        job->setRegFFTMode(FFTMode(11));
        job->setRegWAVEMode(WAVEMode(2));
        p.form->checkDisplayMode();
        QCOMPARE(p.ui->cmbDisplayFFT->currentText(), QStringLiteral("Multiple FFT"));
        QCOMPARE(p.ui->cmbDisplayWAV->currentText(), QStringLiteral("FFT Spectrogram"));
        QCOMPARE(int(job->regComFFTMode()), 1);
        QCOMPARE(int(job->regComWAVEMode()), 0);
    }

    // In FFT streaming while running, a display that needs waveforms puts the combo back to its first item.
    void waveformDisplayRefusedInFFTStreaming_data()
    {
        QTest::addColumn<bool>("upper");
        QTest::addColumn<int>("value");
        for (int value : {2, 3, 4, 5, 9})
            QTest::addRow("spectrum %d", value) << true << value;
        QTest::addRow("1/3 Octave") << false << 1;
    }
    void waveformDisplayRefusedInFFTStreaming()
    {
        QFETCH(bool, upper);
        QFETCH(int, value);
        Page p;
        p.job();
        p.form->setDisplayFFT(1);
        p.setState(TarnJobStateRunning);
        p.model().setStreamRgm(1);
        QComboBox *combo = upper ? p.ui->cmbDisplayFFT : p.ui->cmbDisplayWAV;
        combo->setCurrentIndex(combo->findData(value));
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(upper ? int(p.model().regFFTMode()) : int(p.model().regWAVEMode()), 0);
        // Not running, the same choice is taken.
        p.setState(TarnJobStateReady);
        combo->setCurrentIndex(combo->findData(value));
        QCOMPARE(combo->currentData().toInt(), value);
        QCOMPARE(upper ? int(p.model().regFFTMode()) : int(p.model().regWAVEMode()), value);
    }

    // On the Replay Files page a new display stops the replay: the upper one in WAV replay, the lower one
    // at replay speed "MAX".
    void displayChangeStopsReplay()
    {
        Page p;
        p.ui->tabMainCharts->setCurrentWidget(p.ui->tabReplayFiles);
        p.ui->cmbFileVelocity->setCurrentIndex(p.ui->cmbFileVelocity->findData(3));
        p.ui->btnPlay->setChecked(true);
        p.ui->btnPauseStream->setEnabled(true);
        p.form->setDisplayWAV(1);
        QVERIFY(!p.ui->btnPlay->isChecked());
        QCOMPARE(p.ui->btnPlay->text(), QStringLiteral("Play"));
        QVERIFY(!p.ui->btnPauseStream->isEnabled());
        QCOMPARE(int(p.model().regWAVEMode()), 1);

        p.ui->cmbFileVelocity->setCurrentIndex(0);
        p.ui->btnPlay->setChecked(true);
        p.form->setDisplayWAV(0);
        QVERIFY(p.ui->btnPlay->isChecked()); // "Real Time" replays on
        TarnJobControllerTestAccess::setJob(*p.jobs.controller, nullptr);
        p.model().setStreamRgm(4);
        p.ui->btnPlay->setChecked(true);
        p.form->setDisplayFFT(2);
        QVERIFY(!p.ui->btnPlay->isChecked());
        QCOMPARE(int(p.model().regFFTMode()), 2);
    }

    // The time scale's unit changes keep a sensible length, and its own range changes do not re-enter it.
    void timeScale_data()
    {
        QTest::addColumn<int>("fromUnit");
        QTest::addColumn<int>("fromValue");
        QTest::addColumn<int>("toUnit");
        QTest::addColumn<int>("spinValue");
        QTest::addColumn<unsigned>("seconds");
        QTest::newRow("seconds 30 to minutes") << 0 << 30 << 1 << 1 << 60u;
        QTest::newRow("minutes 5 to hours") << 1 << 5 << 2 << 2 << 7200u;
        QTest::newRow("minutes 1 to hours") << 1 << 1 << 2 << 1 << 3600u;
        QTest::newRow("minutes 5 to seconds") << 1 << 5 << 0 << 10 << 10u;
        QTest::newRow("hours 2 to minutes") << 2 << 2 << 1 << 2 << 120u;
        QTest::newRow("seconds 7200 to hours") << 0 << 7200 << 2 << 1 << 3600u;
    }
    void timeScale()
    {
        QFETCH(int, fromUnit);
        QFETCH(int, fromValue);
        QFETCH(int, toUnit);
        QFETCH(int, spinValue);
        QFETCH(unsigned, seconds);
        Page p;
        p.ui->cmbTimeScale->setCurrentIndex(fromUnit);
        p.ui->spbTimeScale->setValue(fromValue);
        QCOMPARE(p.ui->spbTimeScale->value(), fromValue);
        p.ui->cmbTimeScale->setCurrentIndex(toUnit);
        QCOMPARE(p.ui->spbTimeScale->value(), spinValue);
        QCOMPARE(p.model().timeScaleSec(), seconds);
    }
    void timeScaleSecondsRange()
    {
        Page p;
        p.ui->cmbTimeScale->setCurrentIndex(0);
        QCOMPARE(p.ui->spbTimeScale->minimum(), 10);
        QCOMPARE(p.ui->spbTimeScale->maximum(), 7200);
        QCOMPARE(p.model().timeScaleSec(), 10u); // the spin box's 1 minute became 10 s
        p.ui->spbTimeScale->setValue(5);
        QCOMPARE(p.ui->spbTimeScale->value(), 10);
        p.ui->spbTimeScale->setValue(9000);
        QCOMPARE(p.model().timeScaleSec(), 7200u);
        p.ui->spbTimeScale->setValue(45);
        QCOMPARE(p.model().timeScaleSec(), 45u);
    }

    // The page tabs: the pause button and the ambient-filter controls move to the page that becomes
    // current, whose texts and height they take.
    void pageTabs()
    {
        Page p;
        p.show();
        QSignalSpy tabs(p.form.get(), &CFormChart::signalChartTabChanged);
        p.ui->tabMainCharts->setCurrentWidget(p.ui->tabReplayFiles);
        QCOMPARE(tabs.count(), 1);
        QCOMPARE(tabs.at(0).at(0).value<CFormChart::SplitterName>(), CFormChart::ReplayFiles);
        QCOMPARE(p.ui->tabMainCharts->maximumHeight(), 250);
        QVERIFY(p.ui->wdgReplayFiles->isAncestorOf(p.ui->btnPauseStream));
        auto *row = p.ui->wdgReplayFiles->findChild<QBoxLayout *>(QStringLiteral("playBtnHLayout"));
        QCOMPARE(row->indexOf(p.ui->btnPauseStream), 1);
        QCOMPARE(p.ui->btnPauseStream->text(), QStringLiteral("Pause"));
        QCOMPARE(p.ui->btnAmbFilterCalc->parentWidget(), p.ui->frmEmbientPlay);
        QCOMPARE(p.ui->frmEmbientPlay->layout()->indexOf(p.ui->chbAmbNoiseFilter), 0);
        QCOMPARE(p.ui->frmEmbientPlay->layout()->indexOf(p.ui->btnAmbFilterCalc), 1);
        QVERIFY(p.ui->btnPauseStream->isVisible() && p.ui->btnAmbFilterCalc->isVisible());
        QVERIFY(!p.ui->btnAmbFilterCalc->isEnabled()); // no files loaded

        p.ui->tabMainCharts->setCurrentWidget(p.ui->tabSpectrumSetting);
        QCOMPARE(tabs.last().at(0).value<CFormChart::SplitterName>(), CFormChart::RealTime);
        QCOMPARE(p.ui->tabMainCharts->maximumHeight(), 67);
        QTRY_COMPARE(p.ui->tabMainCharts->height(), 67);
        QCOMPARE(p.ui->btnPauseStream->parentWidget(), p.ui->wdgStreamingSets);
        QCOMPARE(p.ui->wdgStreamingSets->layout()->indexOf(p.ui->btnPauseStream), 1);
        QCOMPARE(p.ui->btnPauseStream->text(), QStringLiteral("Pause Streams"));
        QCOMPARE(p.ui->btnAmbFilterCalc->parentWidget(), p.ui->frmAmbientStream);
    }

    // On the Replay Files page the expand buttons follow the tab area: checked above 78 px, or above the
    // least height that shows the page whole when that is more.
    void replaySplitter()
    {
        Page p;
        p.show();
        p.ui->tabMainCharts->setCurrentWidget(p.ui->tabReplayFiles);
        p.form->expandCollapse(true);
        QTRY_COMPARE(p.ui->tabMainCharts->height(), 250);
        QCOMPARE(p.ui->btnExpandSets_2->text(), QStringLiteral("  Collapse"));
        QVERIFY(p.ui->btnExpandSets_2->isChecked() && p.ui->btnExpandSets->isChecked());
        const int least = p.ui->tabMainCharts->minimumHeight();
        QCOMPARE(least, std::max(67, p.ui->tabMainCharts->minimumSizeHint().height()));
        const int collapsed = std::max(78, least);
        CChartSplitter *splitter = p.form->splitter();
        for (int height : {collapsed, collapsed + 1, collapsed}) {
            QList<int> sizes = splitter->sizes();
            sizes[0] += sizes[1] - height;
            sizes[1] = height;
            splitter->setSizes(sizes);
            QTRY_COMPARE(p.ui->tabMainCharts->height(), height);
            emit splitter->splitterMoved(sizes[0], 1);
            QCOMPARE(p.ui->btnExpandSets_2->isChecked(), height > collapsed);
            QCOMPARE(p.ui->btnExpandSets->isChecked(), height > collapsed);
            QCOMPARE(p.ui->btnExpandSets_2->text(),
                     height > collapsed ? QStringLiteral("  Collapse") : QStringLiteral("  Expand"));
        }
        // The expand button collapses the tab area.
        p.ui->btnExpandSets_2->setChecked(true);
        QTest::mouseClick(p.ui->btnExpandSets_2, Qt::LeftButton);
        QVERIFY(!p.ui->btnExpandSets_2->isChecked());
        QCOMPARE(p.ui->btnExpandSets_2->text(), QStringLiteral("  Expand"));
        QTRY_COMPARE(splitter->sizes().at(1), least); // 52 px asked, held at the page's minimum
        // ... where the page's rows are whole.
        const QStringList cut = GuiRender::cutTexts(p.ui->tabMainCharts);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }

    // Grouping and size go to the plot grid, the job and the main window.
    void groupingAndSize()
    {
        Page p;
        std::shared_ptr<TarnJob> job = p.job();
        QSignalSpy group(p.form.get(), &CFormChart::signalPlotGroupChanged);
        QSignalSpy size(p.form.get(), &CFormChart::signalPlotSizeChanged);
        p.ui->cmbPlotGrouping->setCurrentIndex(1);
        p.ui->cmbPlotSizeMode->setCurrentIndex(2);
        QCOMPARE(group.count(), 1);
        QCOMPARE(int(group.at(0).at(0).value<CReferencesSettings::PlotGrouping>()), 1);
        QCOMPARE(int(size.at(0).at(0).value<CReferencesSettings::PlotSizeMode>()), 2);
        QCOMPARE(int(job->refSettings().plotGroupMode()), 1);
        QCOMPARE(int(job->refSettings().plotSizeMode()), 2);
        p.form->setPlotGrouping(7); // no such item: nothing changes
        QCOMPARE(group.count(), 1);
    }

    // ---- replay page, recording row, capture button and audio ----

    // Loaded files fill the list, each checked on the theme's blue; a click takes a file out of the replay.
    void replayList_data() { GuiRender::addThemeRows(); }
    void replayList()
    {
        QFETCH(int, theme);
        QWidget platform;
        GuiRender::applyTheme(&platform, Theme(theme));
        Page p;
        QCOMPARE(colorTheme, Theme(theme) == Theme::Dark ? 2 : 1);
        const QColor selected = colorTheme == 2 ? QColor(29, 29, 56) : QColor(100, 100, 150);
        p.show();
        const QStringList files{QStringLiteral("/data/b.wav"), QStringLiteral("/data/a.txt")};
        p.model().loadPlayFiles(files, true);
        QCOMPARE(p.form->currentTab(), int(CFormChart::ReplayFiles));
        QListWidget *list = p.ui->lstReplayFiles;
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text(), QStringLiteral("/data/a.txt"));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(list->item(i)->checkState(), Qt::Checked);
            QCOMPARE(list->item(i)->background().color(), selected);
        }
        QVERIFY(p.ui->btnPlay->isEnabled());

        QListWidgetItem *item = list->item(1);
        const QRect box = list->visualItemRect(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(box.left() + 10, box.center().y()));
        QCOMPARE(item->checkState(), Qt::Unchecked);
        QCOMPARE(p.model().playFiles().value(QStringLiteral("/data/b.wav")), 0);
        QCOMPARE(item->background().color().alpha(), 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(box.left() + 10, box.center().y()));
        QCOMPARE(p.model().playFiles().value(QStringLiteral("/data/b.wav")), 1);
        QCOMPARE(item->background().color(), selected);

        // While a live stream runs the files load but cannot be played.
        p.model().setStreamRgm(1);
        p.model().loadPlayFiles(files, false);
        QVERIFY(!p.ui->btnPlay->isEnabled());
    }

    // A replay that cannot start leaves the play button idle, the stream switch on and pause off.
    void replayThatCannotStart()
    {
        Page p;
        p.model().loadPlayFiles({QStringLiteral("/nonexistent/x.wav")}, true);
        p.ui->chbStreamType->setEnabled(false);
        QVERIFY(p.ui->btnPlay->isEnabled());
        QTest::mouseClick(p.ui->btnPlay, Qt::LeftButton);
        QVERIFY(!p.ui->btnPlay->isChecked());
        QCOMPARE(p.ui->btnPlay->text(), QStringLiteral("Play"));
        QVERIFY(p.ui->chbStreamType->isEnabled());
        QVERIFY(!p.ui->btnPauseStream->isEnabled());

        // The model's started and stopped signals set the button.
        emit p.model().signalFileForPlayStarted();
        QVERIFY(p.ui->btnPlay->isChecked());
        QCOMPARE(p.ui->btnPlay->text(), QStringLiteral("Stop"));
        emit p.model().signalFileForPlayStopped();
        QVERIFY(!p.ui->btnPlay->isChecked());
        QCOMPARE(p.ui->btnPlay->text(), QStringLiteral("Play"));
    }

    // A spectrum log as a crash leaves it, without its last line end: played at "MAX", it ends after its
    // spectra, and the button goes back to "Play".
    void replayOfACutLogEnds()
    {
        Page p;
        QTemporaryDir dir;
        const KvlSpectrumFileHeader header
            = SpecLogFixture::header(HylDeviceId(HylDeviceType(5), 1234), 1024, 64000, 4);
        const QString path = SpecLogFixture::writeLog(
            dir.path(), L"cut", header, std::vector<std::vector<uint8_t>>(20, std::vector<uint8_t>(410, 50)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() - 1)); // its last "\n"
        file.close();
        p.show();
        p.model().loadPlayFiles({path}, true);
        p.ui->cmbFileVelocity->setCurrentIndex(p.ui->cmbFileVelocity->findData(int(ReplayMax)));
        QTest::mouseClick(p.ui->btnPlay, Qt::LeftButton);
        QVERIFY(p.ui->btnPlay->isChecked());
        QCOMPARE(p.ui->btnPlay->text(), QStringLiteral("Stop"));
        QTRY_VERIFY_WITH_TIMEOUT(!p.ui->btnPlay->isChecked(), 20000);
        QCOMPARE(p.ui->btnPlay->text(), QStringLiteral("Play"));
        QCOMPARE(p.model().streamRegime(), 0u);
        GuiRender::render(p.form.get(), QStringLiteral("CFormChart-cut-log-ended"));
    }

    // Audio plays replays at "Real Time" only; no audio device is needed for any of this.
    void replaySpeedAndAudio()
    {
        Page p;
        p.ui->tabMainCharts->setCurrentWidget(p.ui->tabReplayFiles);
        QSignalSpy audio(p.form.get(), &CFormChart::signalAudioOnOff);
        p.ui->chbAudioEnabled->setChecked(true);
        QCOMPARE(audio.count(), 1);
        QVERIFY(p.ui->sliAudioGain->isEnabled() && p.ui->dsbAudioGain->isEnabled());
        p.ui->cmbFileVelocity->setCurrentIndex(1); // x2
        QCOMPARE(int(p.model().replayVel()), 1);
        QVERIFY(!p.ui->chbAudioEnabled->isChecked());
        QCOMPARE(audio.last().at(0).toBool(), false);
        QVERIFY(!p.ui->sliAudioGain->isEnabled());
        p.ui->cmbFileVelocity->setCurrentIndex(0);
        QVERIFY(!p.ui->chbAudioEnabled->isChecked());

        // At any speed but "Real Time" the audio switch does not stay on.
        for (int speed : {1, 2, 3}) {
            p.ui->cmbFileVelocity->setCurrentIndex(speed);
            p.ui->chbAudioEnabled->setChecked(true);
            QVERIFY2(!p.ui->chbAudioEnabled->isChecked(), qPrintable(p.ui->cmbFileVelocity->currentText()));
        }
        // The main window's audio action sets the switch.
        p.ui->cmbFileVelocity->setCurrentIndex(0);
        p.form->setAudioChecked(true);
        QVERIFY(p.ui->chbAudioEnabled->isChecked());
        QCOMPARE(audio.last().at(0).toBool(), true);
    }

    // The gain slider counts tenths of a dB; each control follows the other.
    void gain_data()
    {
        QTest::addColumn<bool>("slider");
        QTest::addColumn<double>("input");
        QTest::addColumn<int>("sliderValue");
        QTest::addColumn<double>("spinValue");
        QTest::newRow("slider 57") << true << 57.0 << 57 << 5.7;
        QTest::newRow("slider 1") << true << 1.0 << 1 << 0.1;
        QTest::newRow("slider -200") << true << -200.0 << -200 << -20.0;
        QTest::newRow("spin 12.3") << false << 12.3 << 123 << 12.3;
        QTest::newRow("spin -0.5") << false << -0.5 << -5 << -0.5;
        QTest::newRow("spin 120") << false << 120.0 << 1200 << 120.0;
    }
    void gain()
    {
        QFETCH(bool, slider);
        QFETCH(double, input);
        QFETCH(int, sliderValue);
        QFETCH(double, spinValue);
        Page p;
        std::shared_ptr<TarnJob> job = p.job();
        if (slider)
            p.ui->sliAudioGain->setValue(int(input));
        else
            p.ui->dsbAudioGain->setValue(input);
        QCOMPARE(p.ui->sliAudioGain->value(), sliderValue);
        QCOMPARE(p.ui->dsbAudioGain->value(), spinValue);
        QVERIFY2(qAbs(job->gain() - spinValue) < 0.001, qPrintable(QString::number(job->gain())));
        QCOMPARE(p.ui->dsbAudioGain->text(), QString::number(spinValue, 'f', 1));
    }

    // The audio device list of an initialising job: "All" first for an array of several devices.
    void audioDevices()
    {
        Page p;
        auto items = [&p]() {
            QList<int> values;
            for (int i = 0; i < p.ui->cmdDevAudio->count(); ++i)
                values.append(p.ui->cmdDevAudio->itemData(i).toInt());
            return values;
        };
        std::shared_ptr<TarnJob> job = JobFixture::makeJob(JobFixture::deviceIds({11, 12, 13}), true);
        job->setGain(4.5);
        TarnJobControllerTestAccess::setJob(*p.jobs.controller, job);
        p.form->handleJobStateChange(TarnJobStateInitializing);
        QCOMPARE(items(), (QList<int>{-11, 11, 12, 13}));
        QCOMPARE(p.ui->cmdDevAudio->itemText(0), QStringLiteral("All"));
        QCOMPARE(p.ui->dsbAudioGain->value(), 4.5);
        p.job(1);
        p.form->handleJobStateChange(TarnJobStateInitializing);
        QCOMPARE(items(), (QList<int>{1001}));
        // The device list shows on the Real Time page while audio is on.
        p.show();
        QVERIFY(!p.ui->cmdDevAudio->isVisible());
        p.ui->chbAudioEnabled->setEnabled(true);
        p.ui->chbAudioEnabled->setChecked(true);
        QVERIFY(p.ui->cmdDevAudio->isVisible());
    }

    // The recording row follows the job's logging; without logging nothing blinks while streaming.
    void recordingIndicators()
    {
        Page p;
        std::shared_ptr<TarnJob> job = p.job();
        p.setState(TarnJobStateRunning);
        p.model().setStreamRgm(1);
        p.ui->btnStartJob->setChecked(true);
        p.form->updateStreamButtons(true);
        QVERIFY(!p.form->recBlinkTimer().isActive());
        QCOMPARE(p.ui->btnRecWAVBlink->isEnabled(), p.ui->chbWAVRecEnabled->isEnabled());
        QCOMPARE(p.ui->btnRecFFTBlink->isEnabled(), p.ui->chbFFTRecEnabled->isEnabled());
        p.form->logPrmsEdited();
        QVERIFY(p.ui->wdgRecIndication->isHidden());

        CLogSettings log = job->logSettings();
        log.setLogWAVEMode(HylLogMode(1));
        job->setLogSettings(log);
        p.show();
        p.form->logPrmsEdited();
        QVERIFY(p.ui->wdgRecIndication->isVisible());
        QVERIFY(p.ui->chbWAVRecEnabled->isVisible() && !p.ui->chbFFTRecEnabled->isVisible());
        QCOMPARE(p.ui->lblLocRecTitle->text(), QStringLiteral(" Local Recording:"));
        p.model().setStreamRgm(1); // the row is enabled by the live controls of a logging job
        QVERIFY(p.ui->wdgRecIndication->isEnabled());
        p.form->updateStreamButtons(true);
        QVERIFY(p.form->recBlinkTimer().isActive());
        QVERIFY(p.ui->chbWAVRecEnabled->isChecked());
        // Each tick turns the WAV indicator over.
        const bool before = p.ui->btnRecWAVBlink->isEnabled();
        p.form->blinkRecIndicators();
        QCOMPARE(p.ui->btnRecWAVBlink->isEnabled(), !before);
        // Idle regime: the timer stops itself.
        p.model().setStreamRgm(0);
        p.form->blinkRecIndicators();
        QVERIFY(!p.form->recBlinkTimer().isActive());
    }

    // The capture button: automatic screenshots blink it while the job runs. Its blink phase (kept in
    // its auto-repeat delay) names the image it shows: 302 after "/capture_2.png" while running or
    // "/capture_1.png" while not, 300 after "/capture_1.png" while running or "/capture.png" without the
    // automatic mode (the bundle's three capture images are alike, so the phase is what tells them apart).
    void captureButton()
    {
        Page p;
        std::shared_ptr<TarnJob> job = p.job();
        QPushButton *capture = p.ui->btnScreenshot;
        p.form->updateStreamButtons(true);
        QCOMPARE(capture->autoRepeatDelay(), 300);
        QCOMPARE(capture->toolTip(), QStringLiteral("Take screenshot (works in manual mode)"));
        QVERIFY(!capture->icon().isNull());

        CLogSettings log = job->logSettings();
        log.setScreenshotMode(HylLogMode(1));
        job->setLogSettings(log);
        p.form->updateStreamButtons(true);
        QCOMPARE(capture->toolTip(), QStringLiteral("Take screenshot (works in automatic mode)"));
        QCOMPARE(capture->autoRepeatDelay(), 302);

        p.setState(TarnJobStateRunning);
        p.model().setStreamRgm(1);
        p.ui->btnStartJob->setChecked(true);
        p.form->updateStreamButtons(true);
        QVERIFY(p.form->recBlinkTimer().isActive());
        QList<int> phases;
        for (int tick = 0; tick < 4; ++tick) {
            p.form->blinkRecIndicators();
            phases << capture->autoRepeatDelay();
        }
        QVERIFY2(phases == QList<int>({300, 302, 300, 302}) || phases == QList<int>({302, 300, 302, 300}),
                 qPrintable(QString::number(phases.at(0))));

        // Stopped, it rests on the first image; without the automatic mode on the plain one.
        p.setState(TarnJobStateReady);
        p.ui->btnStartJob->setChecked(false);
        p.form->updateStreamButtons(true);
        QCOMPARE(capture->autoRepeatDelay(), 302);
        log.setScreenshotMode(HylLogMode(0));
        job->setLogSettings(log);
        p.form->updateStreamButtons(true);
        QCOMPARE(capture->autoRepeatDelay(), 300);
        QCOMPARE(capture->toolTip(), QStringLiteral("Take screenshot (works in manual mode)"));
    }

    // The calibration button's animation and its seconds.
    void animButton()
    {
        Page p;
        auto *button = qobject_cast<CAnimButton *>(p.ui->btnAmbFilterCalc);
        QVERIFY(button);
        button->setLoopCount(3);
        button->setChecked(true);
        button->startAnimation();
        QVERIFY(button->effect() && button->animation());
        QCOMPARE(button->animation()->loopCount(), 3);
        QCOMPARE(button->animation()->duration(), 1000);
        QCOMPARE(button->minimumWidth(), 100);
        button->currentLoopChanged(2);
        QCOMPARE(button->text(), QStringLiteral("Stop Cal: 2 sec"));
        button->setChecked(false);
        button->currentLoopChanged(3);
        QCOMPARE(button->text(), QStringLiteral("Start Cal"));
        button->stopAnimation();
        QVERIFY(!button->effect() && !button->animation());
        QCOMPARE(button->minimumWidth(), 85);
    }

    // Both pages as a user sees them, in both themes.
    void screens_data() { GuiRender::addThemeRows(); }
    void screens()
    {
        QFETCH(int, theme);
        const Theme t = Theme(theme);
        JobFixture jobs;
        // The page takes its theme from the platform's colours when it is made.
        QWidget platform;
        QVERIFY(GuiRender::applyProgramTheme(&platform, t));
        auto form = std::make_unique<CFormChart>(nullptr, jobs.controller, SProgramSettings());
        GuiRender::applyTheme(form.get(), t);
        Ui_CFormChart &ui = *form->form();
        const bool dark = t == Theme::Dark;
        QCOMPARE(colorTheme, dark ? 2 : 1);
        QCOMPARE(ui.lblFftLength->styleSheet(), dark ? QStringLiteral("background-color: #363636;")
                                                     : QStringLiteral("background-color: #f7f7f7;"));
        form->resize(1309, 900);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTRY_COMPARE(ui.tabMainCharts->height(), 67);
        const QString theme_ = QLatin1String(GuiRender::themeName(t));
        QImage image = GuiRender::render(form.get(), QStringLiteral("CFormChart-realtime-") + theme_);
        QVERIFY(!GuiRender::isBlank(image));
        QCOMPARE(ui.btnStartJob->text(), QStringLiteral("Start Streams"));
        QVERIFY(ui.btnPauseStream->isVisible() && !ui.btnPauseStream->isEnabled());
        QCOMPARE(GuiRender::colourAt(image, form.get(), ui.lblFftLength, QPoint(2, 2)),
                 dark ? QColor(0x36, 0x36, 0x36) : QColor(0xf7, 0xf7, 0xf7));

        form->modelChart()->loadPlayFiles(
            {QStringLiteral("/data/2025/a.wav"), QStringLiteral("/data/2025/b.txt")}, true);
        QListWidgetItem *skipped = ui.lstReplayFiles->item(1);
        skipped->setCheckState(Qt::Unchecked);
        emit ui.lstReplayFiles->itemClicked(skipped);
        form->expandCollapse(true);
        QTRY_COMPARE(ui.tabMainCharts->height(), 250);
        image = GuiRender::render(form.get(), QStringLiteral("CFormChart-replay-") + theme_);
        const QRect row = ui.lstReplayFiles->visualItemRect(ui.lstReplayFiles->item(0));
        const QRect inForm(ui.lstReplayFiles->viewport()->mapTo(form.get(), row.topLeft()), row.size());
        const QColor blue = dark ? QColor(29, 29, 56) : QColor(100, 100, 150);
        QVERIFY(GuiRender::holdsColour(image, inForm, blue));
        const QRect second = ui.lstReplayFiles->visualItemRect(skipped);
        QVERIFY(!GuiRender::holdsColour(
            image, QRect(ui.lstReplayFiles->viewport()->mapTo(form.get(), second.topLeft()), second.size()),
            blue));
        QCOMPARE(ui.btnPlay->text(), QStringLiteral("Play"));
        QVERIFY(ui.btnPlay->isEnabled());
        QCOMPARE(ui.btnPauseStream->text(), QStringLiteral("Pause"));
        QCOMPARE(ui.btnExpandSets_2->text(), QStringLiteral("  Collapse"));
        form.reset();
        colorTheme = 1;
    }
};

QTEST_MAIN(TestChartPage)
#include "tst_chartpage.moc"
