// The Charts page's streaming controls, the WAVE/FFT switch, the page tabs, the splitter and the display,
// grouping, size and time-scale combos.

#include <QListWidget>
#include <QMessageBox>
#include <QStatusBar>

#include "app/chart/CChartSplitter.h"
#include "app/chart/CDevControlsWidget.h"
#include "app/chart/CDevValuesWidget.h"
#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/chart/CModelChartPlotGridWidget.h"
#include "app/common/GuiFunctions.h"
#include "hyiface/device/FftParams.h"
#include "qtgui/job/TarnJob.h"
#include "ui_cformchart.h"

namespace {

// Carries the chart page's clicks, controller state changes and regime changes to m_modelChart,
// then brings buttons, combos and labels back in line with the result. The checked states of
// btnStartJob and btnPlay record which stream is meant to run; updateStreamButtons derives the
// pause button and captions from them, and live and replay lock each other out. Display, grouping
// and size choices flow from combo to model, while checkDisplayMode runs the other way and loads
// the job's stored values into the combos. Many setters raise further signals, so the order of
// steps and the signal blockers matter.
const QString kImgDir = QStringLiteral(":/res/KvlQtCommon/img");
const QString kPlayIcon = kImgDir + QStringLiteral("/media_icons/play-filled-50.png");
const QString kStopIcon = kImgDir + QStringLiteral("/media_icons/stop-filled-50.png");
const QString kPauseIcon = kImgDir + QStringLiteral("/media_icons/pause-filled-50.png");

// A null job counts as having no QVR channel. setJobInits uses the result to keep the switch on
// FFT whatever stream kind the job has stored.
bool hasQvrChannel(const std::shared_ptr<TarnJob> &job)
{
    if (!job)
        return false;
    for (const HylDeviceId &id : job->channelDevices()) {
        if (id.devType() == HYL_DEV_QVR)
            return true;
    }
    return false;
}

} // namespace

// ---- start, stop and pause ----

bool CFormChart::jobStartStop(bool bStart)
{
    const std::shared_ptr<TarnJob> job = currentJob();
    // A stop needs only a job, but a start also needs at least one channel device. Stopping a job
    // without devices therefore passes this check and still reaches stopStreaming.
    if (!job || (bStart && job->channelDevices().isEmpty())) {
        // A refused start leaves the button as it was before the click.
        if (ui->btnStartJob->isChecked() && bStart) {
            ui->btnStartJob->setChecked(false);
            // With false only the looks and the pause button are refreshed;
            // signalJobStartStopChanged is not emitted, because nothing started or stopped.
            updateStreamButtons(false);
        }
        if (!job) {
            warnNoJob();
        } else {
            QMessageBox::warning(this, tr("Warning"),
                                 tr("Please, add devices to current job. Current job doesn't have any "
                                    "connected devices."),
                                 QMessageBox::Ok);
        }
        return false;
    }

    // Callers such as jobLoaded and handleStreamRegWAVFFT come here without a click, so the button
    // is first set to the requested state. With 0 device sets and bStart true, this step is
    // skipped, the else branch stops streaming, the button is released further down and the result
    // is still true.
    const unsigned devSets = job->numDevSetsToWork();
    if (ui->btnStartJob->isChecked() != bStart && devSets > 0)
        ui->btnStartJob->setChecked(bStart);
    if (ui->btnStartJob->isChecked() && devSets >= 1) {
        if (!startJob())
            return false;
    } else {
        m_modelChart->stopStreaming();
    }
    if (devSets == 0)
        ui->btnStartJob->setChecked(false);
    updateStreamButtons(true);

    // This has to follow updateStreamButtons(true), which enables the pause button whenever the
    // start button is checked; the calibration case below would otherwise be undone.
    if (!ui->btnStartJob->isChecked()) {
        endCalibration();
    } else {
        // A running live stream excludes file replay, so the play button is released and locked.
        ui->btnPlay->setEnabled(false);
        ui->btnPlay->setChecked(false);
        ui->chbStreamType->setEnabled(true);
        if (calibrating()) {
            ui->btnPauseStream->setEnabled(false);
            ui->btnPauseStream->setChecked(false);
        }
    }
    return true;
}

// Asks the model to start. On refusal both buttons end up released and disabled, and jobStartStop
// returns false at once, without refreshing the other controls.
bool CFormChart::startJob()
{
    if (m_modelChart->startStreaming())
        return true;
    for (QPushButton *button : {ui->btnStartJob, ui->btnPauseStream}) {
        button->setEnabled(false);
        button->setChecked(false);
    }
    warnNoJob();
    return false;
}

// The result is true even if the model refuses. A refusal shows only in the status text and in the
// disabled pause button, so callers cannot detect it from the return value.
bool CFormChart::jobPause(bool bPause)
{
    if (m_modelChart->pauseStreaming(bPause)) {
        if (bPause)
            status(tr("Streaming is paused."), 0);
        else
            status(tr("Streaming resumed."), 1);
    } else {
        ui->btnPauseStream->setEnabled(false);
        status(tr("Streaming process failed!"), 4);
    }
    return true;
}

// Rebuilds captions, icons and the pause button from the checked states alone. Pass true to also
// recompute whether start is enabled and to emit signalJobStartStopChanged; pass false when the
// caller has already set the start button itself.
void CFormChart::updateStreamButtons(bool update)
{
    const bool started = ui->btnStartJob->isChecked();
    setCheckedButtonLook(ui->btnStartJob, started, m_strStopStreams, kStopIcon, m_strStartStreams, kPlayIcon);
    // Live streaming and replay share one pause button, so either of them enables it. With neither
    // active it is also released, so no pause is carried into the next start.
    const bool active = started || ui->btnPlay->isChecked();
    ui->btnPauseStream->setEnabled(active);
    if (!active)
        ui->btnPauseStream->setChecked(false);
    const bool replayPage = currentTab() == ReplayFiles;
    setCheckedButtonLook(ui->btnPauseStream, ui->btnPauseStream->isChecked(),
                         replayPage ? m_strResume : m_strResumeStreams, kPlayIcon,
                         replayPage ? m_strPause : m_strPauseStreams, kPauseIcon);
    if (update) {
        const unsigned r = regime();
        const bool replaying = isChartReplay(r);
        // During replay the start button is locked but pause keeps the state set above, since it
        // then serves the replay. Without a job and without a replay both are disabled.
        const bool enable = ctrlState() != TarnJobStateNoJob && !replaying;
        ui->btnStartJob->setEnabled(enable);
        if (!enable && !replaying)
            ui->btnPauseStream->setEnabled(false);
        emit signalJobStartStopChanged(ui->btnStartJob->isChecked());
    }
    updateCaptureButton();
}

// ---- controller state and stream regime ----

void CFormChart::handleJobStateChange(TarnJobCtrlState newState)
{
    // The ready, running and paused states return early and do not reread the job's display
    // settings. Other states do reread them, and only the initializing state goes on to fill the
    // page and the gain.
    updateStreamButtons(true);
    if (newState == TarnJobStateReady || newState == TarnJobStateRunning || newState == TarnJobStatePaused) {
        // A job file opened for replay disables the live page and sets the display menus to its own stream
        // kind; the connected job may keep the plots it had (nothing is built again, so no "charts built"
        // comes), and its page and menus must follow its own stream again all the same.
        const std::shared_ptr<TarnJob> job = currentJob();
        if (job && !job->channelDevices().isEmpty() && m_modelChart->plotCount() > 0
            && !ui->tabSpectrumSetting->isEnabled()) {
            ui->tabSpectrumSetting->setEnabled(true);
            emit signalStreamRegWAVFFT(ui->chbStreamType->isChecked());
        }
        return;
    }
    checkDisplayMode();
    if (newState != TarnJobStateInitializing)
        return;
    const std::shared_ptr<TarnJob> job = currentJob();
    if (!job)
        return;
    if (!job->channelDevices().isEmpty())
        fillFromInitializingJob(job);
    ui->dsbAudioGain->setValue(job->gain());
}

void CFormChart::handleRgmChanged(int sRegime)
{
    // The live and replay cases mirror each other, each locking the other side's buttons. Idle
    // refreshes both sides, and an unknown value changes nothing.
    switch (sRegime) {
    case ChartRegimeLiveFft:
    case ChartRegimeLiveWav:
        updateLiveControls(unsigned(sRegime));
        // The live regime can be set before streaming begins, as setJobStreamReg does for a job
        // with devices. Play is therefore locked only once the start button is checked.
        if (ui->btnStartJob->isChecked()) {
            ui->btnPlay->setEnabled(false);
            ui->btnPlay->setChecked(false);
            ui->chbStreamType->setEnabled(true);
        }
        updateFFTLengthLabel();
        break;
    case ChartRegimeReplayFft:
    case ChartRegimeReplayWav:
        if (ui->btnPlay->isChecked()) {
            for (QPushButton *button : {ui->btnStartJob, ui->btnPauseStream}) {
                button->setEnabled(false);
                button->setChecked(false);
            }
            // The stream kind cannot be switched while a file is playing.
            ui->chbStreamType->setEnabled(false);
        }
        updateReplayControls(unsigned(sRegime));
        refreshRecIndication();
        refreshFFTLabelIfDiffer();
        break;
    case ChartRegimeIdle:
        updateLiveControls(ChartRegimeIdle);
        updateReplayControls(ChartRegimeIdle);
        updateFFTLengthLabel();
        break;
    default:
        break;
    }
}

void CFormChart::updateLiveControls(unsigned regime)
{
    const std::shared_ptr<TarnJob> job = currentJob();
    const std::shared_ptr<TarnJob> file = fileJob();
    // Only a job that exists but has no channel devices takes this branch. A null job goes to the
    // else branch, where the controls depend on the controller state and the plot count.
    if (job && job->channelDevices().isEmpty()) {
        for (QPushButton *button : {ui->btnStartJob, ui->btnPauseStream}) {
            button->setEnabled(false);
            button->setChecked(false);
        }
        ui->chbStreamType->setEnabled(false);
        ui->btnAmbFilterCalc->setEnabled(false);
        ui->chbAmbNoiseFilter->setEnabled(false);
        // The live page keeps the recording indicator in place but greyed out, while on another
        // page it is shown only if an opened file job has logging.
        if (currentTab() == RealTime)
            ui->wdgRecIndication->setEnabled(false);
        else
            ui->wdgRecIndication->setVisible(file && file->hasAnyLogging(false));
    } else {
        // Live controls need both a job in the controller and at least one built plot.
        const bool enable = ctrlState() != TarnJobStateNoJob && m_modelChart->plotCount() > 0;
        ui->btnStartJob->setEnabled(enable);
        ui->chbStreamType->setEnabled(enable);
        ui->btnAmbFilterCalc->setEnabled(enable);
        ui->chbAmbNoiseFilter->setEnabled(enable);
        if (!enable && ui->btnPauseStream->isEnabled())
            ui->btnPauseStream->setEnabled(false);
        // The connected job decides the indicator when there is one; the file job is asked only in
        // its absence.
        const bool logging = job ? job->hasAnyLogging(true) : (file && file->hasAnyLogging(false));
        ui->wdgRecIndication->setVisible(logging);
        ui->wdgRecIndication->setEnabled(logging);
    }
    // In the idle regime a checked start button survives only if the job has channel devices and
    // its stream kind is spectra or waves. Otherwise it is released here, before the captions are
    // rebuilt below.
    if (regime == ChartRegimeIdle && ui->btnStartJob->isChecked()) {
        if (!job
            || (job->regComStream() != TarnDeviceSettings::StreamSpectra
                && job->regComStream() != TarnDeviceSettings::StreamWaves)
            || job->channelDevices().isEmpty())
            ui->btnStartJob->setChecked(false);
    }
    // False keeps the enabled state of the start button chosen above; true would compute it again
    // without regard to the plot count.
    updateStreamButtons(false);
}

// ---- the WAVE/FFT switch ----

void CFormChart::setJobInits()
{
    const std::shared_ptr<TarnJob> job = shownJob();
    if (!job)
        return;
    setUIRef(float(job->refSettings().dBReference()), job->refSettings().referenceStep());
    // Wave is chosen only if the job asks for it and has no QVR channel. Because setChecked raises
    // toggled only on a real change, the display items and the signal are handled explicitly
    // afterwards.
    ui->chbStreamType->setChecked(!hasQvrChannel(job)
                                  && job->regComStream() == TarnDeviceSettings::StreamWaves);
    setDisplayItemsForStream(ui->chbStreamType->isChecked());
    emit signalStreamRegWAVFFT(ui->chbStreamType->isChecked());
}

void CFormChart::setJobStreamReg()
{
    // A job without channel devices still takes the chosen stream kind but stays idle. Only a job
    // with devices enters a live regime.
    const std::shared_ptr<TarnJob> job = currentJob();
    const bool wav = ui->chbStreamType->isChecked();
    if (!job) {
        m_modelChart->setStreamRgm(ChartRegimeIdle);
    } else if (job->channelDevices().isEmpty()) {
        m_modelChart->setJobStreamRegime(wav);
        m_modelChart->setStreamRgm(ChartRegimeIdle);
    } else {
        m_modelChart->setJobStreamRegime(wav);
        m_modelChart->setStreamRgm(wav ? ChartRegimeLiveWav : ChartRegimeLiveFft);
    }
    setDisplayItemsForStream(wav);
}

void CFormChart::handleStreamRegWAVFFT(bool isWAV)
{
    endCalibration();
    // Read before the model changes the stream, which may alter the buttons. A paused stream
    // counts as not running: it is not restarted, and both buttons are released at the end.
    const bool wasRunning = ui->btnStartJob->isChecked() && !ui->btnPauseStream->isChecked();
    if (isWAV && m_modelChart->hasQvrDevice()) {
        // Signals are blocked so that putting the switch back to FFT does not count as another
        // switch change. The model has not been touched at this point.
        const QSignalBlocker block(ui->chbStreamType);
        ui->chbStreamType->setChecked(false);
        status(tr("QVR devices have only FFT Streaming!"), 3);
        return;
    }
    if (isWAV) {
        m_modelChart->changeStreamRegWAVFFT(TarnDeviceSettings::StreamWaves);
        ui->chbStreamType->setText(tr("Wave Streaming"));
        ui->lblFftLength->setText(tr("FFT Length: ") + QString::number(FFT_Params_WAV.snapshot().ptsPerFft));
        status(tr("Wave Streaming"), 1);
    } else {
        m_modelChart->changeStreamRegWAVFFT(TarnDeviceSettings::StreamSpectra);
        ui->chbStreamType->setText(tr("FFT Streaming"));
        ui->lblFftLength->setText(tr("FFT Length: ") + QString::number(FFT_Params_FFT.snapshot().ptsPerFft));
        status(tr("FFT Streaming"), 1);
        // An FFT stream carries no waveforms, so displays that need them fall back to the first
        // combo entry.
        resetDisplayFFTForFFTStream();
        resetDisplayWAVForFFTStream();
    }
    // On the replay page the audio controls stay enabled whatever the switch says; on the other
    // pages they follow the wave setting.
    setAudioControlsEnabled(currentTab() == ReplayFiles ? true : isWAV);
    updateAudioDeviceCombo();
    setDisplayItemsForStream(isWAV);
    emit signalStreamRegWAVFFT(ui->chbStreamType->isChecked());
    if (wasRunning) {
        jobStartStop(true);
    } else {
        ui->btnStartJob->setChecked(false);
        ui->btnPauseStream->setChecked(false);
    }
    if (m_modelChart->logScaleWAV())
        m_modelChart->applyLogScaleWAV();
    setRefType(int(m_modelChart->refType()));
}

void CFormChart::handleUTCTimeRegime(bool isUTC)
{
    m_modelChart->setTimeUTC(isUTC);
}

void CFormChart::jobLoaded()
{
    if (const std::shared_ptr<TarnJob> job = currentJob()) {
        // Streaming is stopped before the stream kind is corrected for QVR devices and before the
        // plots are checked, so neither change meets a running stream started from here.
        jobStartStop(false);
        if (m_modelChart->hasQvrDevice() && ui->chbStreamType->isChecked())
            ui->chbStreamType->setChecked(false);
        m_modelChart->checkBuildChartPlots(false);
    }
    checkDisplayMode();
    setRefType(int(m_modelChart->refType()));
}

void CFormChart::epochMessages()
{
    emit m_modelChart->signalCreateEpochMesDlg();
}

// ---- page tabs ----

void CFormChart::handleTabChanged()
{
    // The expand button is hidden first and may be shown again at the end. A connected job with
    // two or more device sets thus gets it even while a file job is open.
    const std::shared_ptr<TarnJob> job = currentJob();
    if ((job && job->numDevSetsToWork() < 2) || fileJob())
        ui->btnExpandControls->hide();
    const unsigned r = regime();
    const int page = currentTab();
    if (page == ReplayFiles) {
        ui->tabMainCharts->setMaximumHeight(kReplayTabMaxHeight);
        if (ui->btnExpandControls->isChecked())
            ui->btnExpandControls->setChecked(false);
        setCheckedButtonLook(ui->btnPauseStream, ui->btnPauseStream->isChecked(), m_strResume, kPlayIcon,
                             m_strPause, kPauseIcon);
        // Pause follows play here: it may be enabled only if play is both enabled and checked.
        // When the two enabled states already agree, nothing is changed.
        if (r == ChartRegimeIdle)
            ui->btnPauseStream->setEnabled(false);
        else if (ui->btnPauseStream->isEnabled() != ui->btnPlay->isEnabled())
            ui->btnPauseStream->setEnabled(ui->btnPlay->isEnabled() && ui->btnPlay->isChecked());
        // The replay page offers the waveform displays regardless of the live switch.
        setDisplayItemsForStream(true);
        moveSharedControls(ui->wdgReplayFiles);
        logPrmsEdited();
        updateCalibrationControls();
        // The page's rows (the play buttons over the ambient filter, the list, the load button) stay
        // whole, collapsed too: the tab widget keeps at least the height they need.
        ui->tabMainCharts->setMinimumHeight(
            std::max(kRealTimeTabHeight, ui->tabMainCharts->minimumSizeHint().height()));
    } else if (page == RealTime) {
        // Equal minimum and maximum fix the height of the live page, undoing the larger range set
        // for replay.
        ui->tabMainCharts->setMinimumHeight(kRealTimeTabHeight);
        ui->tabMainCharts->setMaximumHeight(kRealTimeTabHeight);
        ui->cmdDevAudio->setVisible(ui->chbAudioEnabled->isChecked());
        setCheckedButtonLook(ui->btnPauseStream, ui->btnPauseStream->isChecked(), m_strResumeStreams,
                             kPlayIcon, m_strPauseStreams, kPauseIcon);
        updateAudioDeviceCombo();
        // The same rule as on the replay page, with the start button in the role of play.
        if (r == ChartRegimeIdle)
            ui->btnPauseStream->setEnabled(false);
        else if (ui->btnPauseStream->isEnabled() != ui->btnStartJob->isEnabled())
            ui->btnPauseStream->setEnabled(ui->btnStartJob->isEnabled() && ui->btnStartJob->isChecked());
        setDisplayItemsForStream(ui->chbStreamType->isChecked());
        if (!ui->chbStreamType->isChecked()) {
            resetDisplayFFTForFFTStream();
            resetDisplayWAVForFFTStream();
        }
        logPrmsEdited();
        moveSharedControls(ui->wdgStreamingSets);
        updateCalibrationControls();
    }
    if (job && job->numDevSetsToWork() >= 2)
        ui->btnExpandControls->show();
    emit signalChartTabChanged(SplitterName(page));
}

// The pause button and the ambient filter controls exist once and are moved to whichever page is
// open. The isAncestorOf checks make a repeated call for the same page do nothing.
void CFormChart::moveSharedControls(QWidget *target)
{
    QWidget *source = target == ui->wdgReplayFiles ? ui->wdgStreamingSets : ui->wdgReplayFiles;
    if (source == target)
        return;
    if (source->isAncestorOf(ui->btnPauseStream)) {
        // The row is looked up by name, with the page's own layout as fallback. Renaming the
        // layout in the form would silently change where the button lands.
        auto *row = target->findChild<QBoxLayout *>(QStringLiteral("playBtnHLayout"));
        if (!row)
            row = qobject_cast<QBoxLayout *>(target->layout());
        ui->btnPauseStream->setParent(target);
        if (row)
            row->insertWidget(1, ui->btnPauseStream);
        // QWidget::setParent hides the widget, so it has to be shown again after the move. The
        // same holds for the filter controls below.
        ui->btnPauseStream->show();
    }
    if (source->isAncestorOf(ui->btnAmbFilterCalc)) {
        QFrame *frame = target->findChild<QFrame *>(QStringLiteral("frmEmbientPlay"));
        QBoxLayout *row = nullptr;
        // Finding this frame means the target is the replay page, so the button is limited to the
        // width of play; otherwise the live frame and the start button are used.
        if (frame) {
            row = frame->findChild<QBoxLayout *>(QStringLiteral("playFNLayout"));
            ui->btnAmbFilterCalc->setMaximumWidth(ui->btnPlay->width());
        } else {
            frame = target->findChild<QFrame *>(QStringLiteral("frmAmbientStream"));
            ui->btnAmbFilterCalc->setMaximumWidth(ui->btnStartJob->width());
        }
        // Without a matching frame the filter controls stay on their old page.
        if (frame) {
            if (!row)
                row = qobject_cast<QBoxLayout *>(frame->layout());
            ui->chbAmbNoiseFilter->setParent(frame);
            ui->btnAmbFilterCalc->setParent(frame);
            if (row) {
                row->insertWidget(0, ui->chbAmbNoiseFilter);
                row->insertWidget(1, ui->btnAmbFilterCalc);
            }
            ui->chbAmbNoiseFilter->show();
            ui->btnAmbFilterCalc->show();
        }
    }
}

void CFormChart::updateCalibrationControls()
{
    // Replay needs a non-empty file list and no live regime; the live page needs a job with
    // channel devices and no replay regime. Any other page leaves the controls as they are.
    bool enable = false;
    const unsigned r = regime();
    if (currentTab() == ReplayFiles) {
        enable = !m_modelChart->playFiles().isEmpty() && !isChartLive(r);
    } else if (currentTab() == RealTime) {
        const std::shared_ptr<TarnJob> job = currentJob();
        enable = job && !job->channelDevices().isEmpty() && !isChartReplay(r);
    } else {
        return;
    }
    ui->btnAmbFilterCalc->setEnabled(enable);
    ui->chbAmbNoiseFilter->setEnabled(enable);
}

// ---- splitter and expand buttons ----

void CFormChart::expandCollapse(bool bChecked)
{
    if (m_splitter->sizes().isEmpty())
        return;
    // Only the replay page grows to the large height. Expanding on another page still gives the
    // collapsed height, though the buttons show the expanded look.
    setTabAreaHeight(bChecked && currentTab() == ReplayFiles ? kReplayTabMaxHeight : kCollapsedTabHeight);
    setExpandBtnsChck(bChecked);
}

void CFormChart::setTabAreaHeight(int height)
{
    QList<int> sizes = m_splitter->sizes();
    if (sizes.size() < 2)
        return;
    // The upper pane absorbs the difference so that the total is unchanged: sizes 500 and 200 with
    // height 300 become 400 and 300.
    sizes[0] = sizes[0] + sizes[1] - height;
    sizes[1] = height;
    m_splitter->setSizes(sizes);
}

void CFormChart::setExpandBtnsChck(bool bChecked)
{
    for (QPushButton *button : {ui->btnExpandSets, ui->btnExpandSets_2}) {
        // Both buttons mirror one state; blocking their signals keeps this update from being taken
        // for a click.
        const QSignalBlocker block(button);
        button->setChecked(bChecked);
        setCheckedButtonLook(button, bChecked, tr("  Collapse"), kImgDir + QStringLiteral("/collapse.png"),
                             tr("  Expand"), kImgDir + QStringLiteral("/expand.png"));
    }
}

// ---- display modes ----

void CFormChart::setDisplayItemsForStream(bool isWAV)
{
    // These modes need waveforms and are disabled for an FFT stream. A mode that is already
    // selected is dealt with by the two reset methods below.
    for (int value :
         {FFT_DISP_PKRMS, FFT_DISP_WAVE, FFT_DISP_IMPULSES_DB, FFT_DISP_IMPULSES_UPA, FFT_DISP_CLICK})
        setComboItemDisabled(ui->cmbDisplayFFT, value, !isWAV);
    setComboItemDisabled(ui->cmbDisplayWAV, WAVE_DISP_THIRD_OCTAVE, !isWAV);
}

// Returns true only if the selection was changed, which tells handleDisplayFFTChanged to give up
// on the index it was called with.
bool CFormChart::resetDisplayFFTForFFTStream()
{
    if (!displayNeedsWaveforms(ui->cmbDisplayFFT->currentData().toInt()))
        return false;
    ui->cmbDisplayFFT->setCurrentIndex(0);
    return true;
}

bool CFormChart::resetDisplayWAVForFFTStream()
{
    if (ui->cmbDisplayWAV->currentData().toInt() != WAVE_DISP_THIRD_OCTAVE)
        return false;
    ui->cmbDisplayWAV->setCurrentIndex(0);
    return true;
}

void CFormChart::stopReplayForDisplayChange()
{
    // Play is released before the model stops, and its look is refreshed by hand. The user has to
    // press play again to replay with the new display.
    ui->btnPlay->setChecked(false);
    updatePlayButtonLook();
    m_modelChart->stopFileReplay();
    ui->btnPauseStream->setEnabled(false);
}

void CFormChart::handleDisplayFFTChanged(int index)
{
    // Qt reports index -1 when a combo has no current item, for example after it is cleared.
    if (index < 0)
        return;
    // Selecting the first entry raises its own index change, so the rejected mode must not be
    // passed on to the model.
    if (regime() == ChartRegimeLiveFft && ctrlState() == TarnJobStateRunning && resetDisplayFFTForFFTStream())
        return;
    if (currentTab() == ReplayFiles && regime() == ChartRegimeReplayWav)
        stopReplayForDisplayChange();
    m_modelChart->changeRegFFTMode(FFTMode(ui->cmbDisplayFFT->itemData(index).toInt()));
    setTimeScale();
    updateDisplayDependentControls();
    updateFilterLabel();
}

void CFormChart::handleDisplayWAVChanged(int index)
{
    if (index < 0)
        return;
    // The time scale and dependent controls are refreshed before the check that may reject the
    // mode, unlike in handleDisplayFFTChanged, where a rejection returns first.
    setTimeScale();
    updateDisplayDependentControls();
    if (regime() == ChartRegimeLiveFft && ctrlState() == TarnJobStateRunning && resetDisplayWAVForFFTStream())
        return;
    // Here a replay is stopped only at maximum velocity; at other velocities the display changes
    // while the file plays on.
    if (currentTab() == ReplayFiles && m_modelChart->replayVel() == ReplayMax)
        stopReplayForDisplayChange();
    m_modelChart->changeRegWAVEMode(WAVEMode(ui->cmbDisplayWAV->itemData(index).toInt()));
}

void CFormChart::updateDisplayDependentControls()
{
    const int f = ui->cmbDisplayFFT->currentData().toInt();
    const int w = ui->cmbDisplayWAV->currentData().toInt();
    // The <= tests rely on the numeric order of the FFT display constants, so inserting or
    // reordering one changes which controls are active.
    const bool colourOn = f <= FFT_DISP_PKRMS || w == WAVE_DISP_SPECTROGRAM;
    const bool levelOn = f <= FFT_DISP_MULTIPLE_FFT || w == WAVE_DISP_SPECTROGRAM;
    if (!colourOn && m_devValues)
        m_devValues->resetValues();
    ui->wdgColorScaleV->setVisible(colourOn);
    for (QWidget *widget : {static_cast<QWidget *>(ui->lbRef), static_cast<QWidget *>(ui->sliRefDb),
                            static_cast<QWidget *>(ui->sbRefDb), static_cast<QWidget *>(ui->lbUnitDB_1),
                            static_cast<QWidget *>(ui->btnAutoScale)})
        widget->setEnabled(levelOn);
    for (QWidget *widget : {static_cast<QWidget *>(ui->lbStep), static_cast<QWidget *>(ui->cmbRefStep),
                            static_cast<QWidget *>(ui->lbUnitDB_2)})
        widget->setEnabled(colourOn);
    const bool timeScaleOn = f == FFT_DISP_PKRMS || f == FFT_DISP_IMPULSES_DB || f == FFT_DISP_IMPULSES_UPA
                             || w == WAVE_DISP_SPECTROGRAM;
    ui->spbTimeScale->setEnabled(timeScaleOn);
    ui->cmbTimeScale->setEnabled(timeScaleOn);
    // With both displays off there is nothing to stream into, so the switch is locked.
    ui->chbStreamType->setEnabled(!(f == FFT_DISP_NONE && w == WAVE_DISP_NONE));
}

void CFormChart::checkDisplayMode()
{
    const std::shared_ptr<TarnJob> job = shownJob();
    if (!job)
        return;
    // Has to come before the reads below, which take the display modes from the job.
    m_modelChart->ensureJobDisplays();
    // Read every value first: selecting an item hands it to the job at once.
    const int fft = int(job->regComFFTMode());
    const int wav = int(job->regComWAVEMode());
    const int vel = int(job->replayVel());
    const int group = int(job->refSettings().plotGroupMode());
    const int size = int(job->refSettings().plotSizeMode());
    setComboIndexByData(ui->cmbDisplayFFT, fft);
    setComboIndexByData(ui->cmbDisplayWAV, wav);
    setComboIndexByData(ui->cmbFileVelocity, vel);
    setComboIndexByData(ui->cmbPlotGrouping, group);
    setComboIndexByData(ui->cmbPlotSizeMode, size);
    m_modelChart->setReplayDir(job->jobReplayDir());
    m_modelChart->loadPlayFiles(job->replayFiles(), false);
}

// ---- grouping and size ----

void CFormChart::handlePlotGroupingChanged(int index)
{
    if (index < 0)
        return;
    const auto mode = CReferencesSettings::PlotGrouping(ui->cmbPlotGrouping->itemData(index).toInt());
    CModelChartPlotGridWidget *grid = m_modelChart->plotGridWidget();
    // The grid needs the new mode before it rebuilds its layout. The choice is then stored through
    // the model, and listeners are told last.
    grid->setPlotGroupMode(int(mode));
    grid->rebuildLayout();
    m_modelChart->storePlotGrouping(mode);
    emit signalPlotGroupChanged(mode);
}

void CFormChart::handlePlotSizeModeChanged(int index)
{
    if (index < 0)
        return;
    const auto mode = CReferencesSettings::PlotSizeMode(ui->cmbPlotSizeMode->itemData(index).toInt());
    CModelChartPlotGridWidget *grid = m_modelChart->plotGridWidget();
    grid->setPlotSizeMode(int(mode));
    grid->adjustPlotSizes();
    m_modelChart->storePlotSizeMode(mode);
    emit signalPlotSizeChanged(mode);
}

// ---- time scale ----

void CFormChart::setTimeScale()
{
    // Changing the spin box range or value can raise valueChanged and lead back here. The flag
    // cuts off that nested call, so every path after it is set must reach the reset at the end.
    if (m_inSetTimeScale)
        return;
    const int unit = ui->cmbTimeScale->currentIndex();
    if (unit < 0)
        return;
    m_inSetTimeScale = true;
    QSpinBox *spin = ui->spbTimeScale;
    int value = spin->value();
    unsigned seconds = 0;
    // Seconds run from 10 to 7200: an entry of 5 becomes 10, and 9000 becomes 7200.
    if (unit == 0) {
        if (value > 7200)
            value = 7200;
        else if (value >= 0 && value <= 9)
            value = 10;
        if (spin->minimum() != 10 || spin->maximum() != 7200)
            spin->setRange(10, 7200);
        spin->setValue(value);
        seconds = unsigned(value);
        m_timeScaleSeconds = true;
    } else {
        // Index 1 is minutes and any higher one hours. Both limits equal 7200 seconds: 120 times
        // 60, or 2 times 3600.
        const int limit = unit == 1 ? 120 : 2;
        const unsigned unitSeconds = unit == 1 ? 60 : 3600;
        if (value > limit)
            value = limit;
        // The range is widened before setValue; with the seconds range still in force, a value of
        // 1 would be raised to 10.
        spin->setRange(1, 120);
        // Coming from seconds, the number restarts at 1, so 300 seconds switched to minutes gives
        // 1 minute, or 60 seconds. Between minutes and hours it is kept within the limit: 90
        // minutes becomes 2 hours, or 7200 seconds.
        if (m_timeScaleSeconds) {
            value = 1;
            m_timeScaleSeconds = false;
        }
        spin->setValue(value);
        // Reads the spin box back instead of using value, since the box raises anything below 1 to
        // its minimum.
        seconds = unsigned(spin->value()) * unitSeconds;
    }
    m_modelChart->setTimeScaleSec(seconds, true);
    m_inSetTimeScale = false;
}
