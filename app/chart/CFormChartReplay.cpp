// The Charts page's replay list and speed, the recording row with its blinking indicators, the capture
// button and the audio controls.

#include <QBoxLayout>
#include <QListWidget>

#include <cmath>

#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/chart/ChartForms.h"
#include "app/common/GuiFunctions.h"
#include "qtgui/job/TarnJob.h"
#include "ui_cformchart.h"

namespace {

// Carries a replay from the file list to the model and back, and keeps the recording row and audio
// controls matched to the job. fillReplayList shows the model's file map, clicks write the
// selection back into it, and playReplay starts or stops the model; the model's signals then set
// the buttons. The recording row has two layers: showRecPairs decides what is visible, while
// startRecIndication decides whether m_recBlinkTimer runs, and each tick of it calls
// blinkRecIndicators. Blinking is done by toggling a button's enabled state, so that state doubles
// as the blink phase. Audio changes pass through handleAudioEnabled, whether they come from the
// user or from code.
const QString kImgDir = QStringLiteral(":/res/KvlQtCommon/img");

// The capture button's blink phase lives in its auto-repeat delay (the button never auto-repeats).
constexpr int kCapturePhaseA = 300;
constexpr int kCapturePhaseB = 302;

// Any mode other than HYL_LOG_ON counts as off.
bool on(HylLogMode mode)
{
    return mode == HYL_LOG_ON;
}

void setPair(QWidget *first, QWidget *second, bool enabled, bool shown)
{
    for (QWidget *widget : {first, second}) {
        widget->setEnabled(enabled);
        widget->setVisible(shown);
    }
}

// Runs on every blink tick, so it touches only widgets whose state differs. Both end up in the
// given state, whatever phase a blink had left them in.
void setPairEnabled(QWidget *first, QWidget *second, bool enabled)
{
    for (QWidget *widget : {first, second}) {
        if (widget->isEnabled() != enabled)
            widget->setEnabled(enabled);
    }
}

// One call is half a blink; a full on and off cycle takes two ticks.
void toggleEnabled(QWidget *widget)
{
    widget->setEnabled(!widget->isEnabled());
}

// Unselected items get a color with alpha 0, which lets the list's own background show through.
// The theme is read at the call, so items colored earlier keep their brush until they are painted
// anew.
QBrush replayItemBrush(bool selected)
{
    const bool dark = colorTheme == ColorThemeDark;
    if (selected)
        return dark ? QBrush(QColor(29, 29, 56)) : QBrush(QColor(100, 100, 150));
    return dark ? QBrush(QColor(51, 51, 51, 0)) : QBrush(QColor(240, 240, 240, 0));
}

// With a parent the layout is installed on that widget at once. Without one it belongs to nobody
// until addLayout hands it to another layout, as layoutReplayPage does with each of its columns.
QBoxLayout *makeBox(QBoxLayout::Direction direction, const char *name, QWidget *parent = nullptr)
{
    auto *layout = new QBoxLayout(direction, parent);
    layout->setObjectName(QString::fromLatin1(name));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    return layout;
}

} // namespace

// ---- construction ----

void CFormChart::layoutReplayPage()
{
    QBoxLayout *buttons = makeBox(QBoxLayout::LeftToRight, "playBtnHLayout");
    buttons->addWidget(ui->btnPlay);
    buttons->addWidget(ui->lblReplayRate);
    buttons->addWidget(ui->cmbFileVelocity);
    QBoxLayout *playColumn = makeBox(QBoxLayout::TopToBottom, "playBtnVLayout");
    playColumn->addLayout(buttons);
    playColumn->addWidget(ui->frmEmbientPlay);
    QBoxLayout *loadColumn = makeBox(QBoxLayout::TopToBottom, "loadFilesBtnVLayout");
    // The stretch above the button pushes it to the bottom of its column; in the next column the
    // stretch comes second and holds the expand button at the top.
    loadColumn->addStretch();
    loadColumn->addWidget(ui->btnFileForPlay);
    QBoxLayout *expandColumn = makeBox(QBoxLayout::TopToBottom, "loadExpandBtnVLayout");
    expandColumn->addWidget(ui->btnExpandSets_2);
    expandColumn->addStretch();
    QBoxLayout *page = makeBox(QBoxLayout::LeftToRight, "playHLayout", ui->wdgReplayFiles);
    page->addLayout(playColumn);
    page->addWidget(ui->lstReplayFiles);
    page->addLayout(loadColumn);
    page->addLayout(expandColumn);
    // The frame gets an empty row; nothing is put into it here.
    makeBox(QBoxLayout::LeftToRight, "playFNLayout", ui->frmEmbientPlay);
    // An empty list leaves nothing to play. updateReplayControls applies the same rule from the
    // model's file map.
    if (ui->lstReplayFiles->count() == 0) {
        ui->btnPlay->setEnabled(false);
        ui->btnPlay->setChecked(false);
    }
}

void CFormChart::makeReplayConnections()
{
    CModelChart *model = m_modelChart.get();
    connect(ui->cmbFileVelocity, &QComboBox::currentIndexChanged, this, &CFormChart::handleFileVelocity);
    connect(&m_recBlinkTimer, &QTimer::timeout, this, &CFormChart::blinkRecIndicators);
    // Code that changes the box comes through here too: when startRecIndication sets it from the
    // job's logging, the blink button's visibility and the model's recording follow.
    connect(ui->chbWAVRecEnabled, &QCheckBox::toggled, this, [this](bool checked) {
        ui->btnRecWAVBlink->setVisible(checked);
        m_modelChart->setLocalWAVRecording(checked);
    });
    connect(ui->chbFFTRecEnabled, &QCheckBox::toggled, this, [this](bool checked) {
        ui->btnRecFFTBlink->setVisible(checked);
        m_modelChart->setLocalFFTRecording(checked);
    });
    // textEdited fires for typing but not for setText, so the comment that fillFromInitializingJob
    // loads from the job is not reported back to the model as an edit.
    connect(ui->lneFFTLogComment, &QLineEdit::textEdited, this,
            [this]() { m_modelChart->commentChanged(ui->lneFFTLogComment->text()); });
    connect(ui->btnFileForPlay, &QPushButton::clicked, model, &CModelChart::selectPlayFiles);
    connect(ui->lstReplayFiles, &QListWidget::itemClicked, this, &CFormChart::handleReplayItemClicked);
    // clicked, unlike toggled, stays silent when code checks the button, so the many setChecked
    // calls do not start or stop a replay. Code that wants one calls playReplay itself, as
    // ambientFilterCalc does.
    connect(ui->btnPlay, &QPushButton::clicked, this, &CFormChart::playReplay);
    connect(model, qOverload<QMap<QString, int>, bool>(&CModelChart::signalFileForPlayLoaded), this,
            &CFormChart::fillReplayList);
    connect(model, &CModelChart::signalFileForPlayStarted, this, [this]() {
        // setChecked alone leaves the text and icon as they were, hence the second call.
        ui->btnPlay->setChecked(true);
        updatePlayButtonLook();
    });
    connect(model, &CModelChart::signalFileForPlayStopped, this, &CFormChart::handleReplayStopped);
    connect(model, &CModelChart::signalFileForPlayPaused, this, [this]() { updateStreamButtons(false); });
    connect(model, &CModelChart::signalFileForPlayResumed, this, [this]() { updateStreamButtons(true); });
}

void CFormChart::makeAudioConnections()
{
    // toggled also fires for changes made by code, and checkReplayAudio depends on that: clearing
    // the box is what switches the audio off in the model.
    connect(ui->chbAudioEnabled, &QCheckBox::toggled, this, &CFormChart::handleAudioEnabled);
    // Choosing another device applies the present audio state again, now with the new device.
    connect(ui->cmdDevAudio, &QComboBox::currentIndexChanged, this,
            [this]() { handleAudioEnabled(ui->chbAudioEnabled->isChecked()); });
    connect(ui->dsbAudioGain, &QDoubleSpinBox::valueChanged, this, &CFormChart::handleGainSpinBox);
    connect(ui->sliAudioGain, &QSlider::valueChanged, this, &CFormChart::handleGainSlider);
}

// ---- replay list, play button and speed ----

void CFormChart::fillReplayList(const QMap<QString, int> &playFiles, bool setActivePage)
{
    ui->lstReplayFiles->clear();
    // The map iterates in key order, so the list is sorted by file key. Constructing an item with
    // the list as parent appends it and gives the list ownership.
    for (auto it = playFiles.cbegin(); it != playFiles.cend(); ++it) {
        auto *item = new QListWidgetItem(it.key(), ui->lstReplayFiles);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // A file the replay skips is shown unchecked, as a click would leave it.
        item->setCheckState(it.value() == 1 ? Qt::Checked : Qt::Unchecked);
        item->setBackground(replayItemBrush(it.value() == 1));
    }
    if (setActivePage)
        ui->tabMainCharts->setCurrentWidget(ui->tabReplayFiles);
    // An empty map leaves the play button as it was. With files loaded, play stays disabled while
    // a live stream runs.
    if (!playFiles.isEmpty()) {
        const unsigned r = regime();
        ui->btnPlay->setEnabled(!isChartLive(r));
    }
}

void CFormChart::handleReplayItemClicked()
{
    // A reference into the model, so the values written below change the model's own selection
    // without a further call.
    QMap<QString, int> &files = m_modelChart->playFiles();
    // All rows are read again, not just the clicked one. The item text is the map key that
    // fillReplayList put there; a row without a matching key is skipped.
    for (int i = 0; i < ui->lstReplayFiles->count(); ++i) {
        QListWidgetItem *item = ui->lstReplayFiles->item(i);
        auto found = files.find(item->text());
        if (found == files.end())
            continue;
        const bool selected = item->checkState() == Qt::Checked;
        found.value() = selected ? 1 : 0;
        item->setBackground(replayItemBrush(selected));
    }
}

void CFormChart::updatePlayButtonLook()
{
    setCheckedButtonLook(ui->btnPlay, ui->btnPlay->isChecked(), tr("Stop"),
                         kImgDir + QStringLiteral("/media_icons/stop-filled-50.png"), tr("Play"),
                         kImgDir + QStringLiteral("/media_icons/play-filled-50.png"));
}

// Acts on the button state that the click, or the calling code, has already set: checked means
// start, unchecked means stop. A start that succeeds returns early; a stop and a failed start
// share the steps at the end.
void CFormChart::playReplay()
{
    // Comes before the start, so that audio is already off when the replay begins at a speed other
    // than the first entry.
    checkReplayAudio();
    updatePlayButtonLook();
    if (ui->btnPlay->isChecked()) {
        if (m_modelChart->replayFiles()) {
            ui->chbStreamType->setEnabled(false);
            // A calibration needs an uninterrupted replay, so pausing is locked for its duration.
            if (calibrating()) {
                ui->btnPauseStream->setEnabled(false);
                ui->btnPauseStream->setChecked(false);
            } else {
                ui->btnPauseStream->setEnabled(true);
            }
            return;
        }
        // Nothing plays: the button goes back to idle rather than offering to stop a replay.
        ui->btnPlay->setChecked(false);
        updatePlayButtonLook();
    } else {
        m_modelChart->stopFileReplay();
    }
    // Frees the stream type, disables pause and ends a calibration in progress. ambientFilterCalc
    // relies on this: after calling playReplay it checks whether the calibration is still on.
    ui->chbStreamType->setEnabled(true);
    ui->btnPauseStream->setEnabled(false);
    handleNoiseLogStop();
}

void CFormChart::handleReplayStopped()
{
    ui->btnPlay->setChecked(false);
    const std::shared_ptr<TarnJob> job = currentJob();
    // Live streaming needs a job with at least one device; otherwise the start button keeps its
    // present state.
    if (job && !job->channelDevices().isEmpty())
        ui->btnStartJob->setEnabled(true);
    ui->btnPauseStream->setEnabled(false);
    updatePlayButtonLook();
}

void CFormChart::handleFileVelocity(int index)
{
    // A combo box reports -1 when it has no current item, and then there is no speed to read.
    if (index < 0)
        return;
    m_modelChart->setReplayVel(ReplayFILEVelocity(ui->cmbFileVelocity->itemData(index).toInt()));
    // The first entry is the one speed that goes with audio. Clearing the box runs
    // handleAudioEnabled, which tells the model.
    if (index != 0 && ui->chbAudioEnabled->isChecked())
        ui->chbAudioEnabled->setChecked(false);
}

void CFormChart::updateReplayControls(unsigned regime)
{
    if (m_modelChart->playFiles().isEmpty()) {
        ui->btnPlay->setEnabled(false);
        ui->btnPlay->setChecked(false);
    } else {
        ui->btnPlay->setEnabled(!isChartLive(regime));
    }
    const bool replaying = isChartReplay(regime);
    // The regime has the last word on the check state, whatever the branch above has set.
    ui->btnPlay->setChecked(replaying);
    ui->btnPauseStream->setEnabled(replaying);
    // Outside the Real Time page audio may be chosen freely. On it, audio needs a waveform stream,
    // as given by the job or, without a job, by the stream type box.
    if (currentTab() != RealTime) {
        setAudioControlsEnabled(true);
    } else if (const std::shared_ptr<TarnJob> job = currentJob()) {
        setAudioControlsEnabled(job->regComStream() == TarnDeviceSettings::StreamWaves);
    } else {
        setAudioControlsEnabled(ui->chbStreamType->isChecked());
    }
    // Has to follow the branches above, because the device list shows only while the audio box is
    // enabled.
    updateAudioDeviceCombo();
    updatePlayButtonLook();
}

// ---- recording row ----

void CFormChart::logPrmsEdited()
{
    // The Replay Files page falls back to the file job when there is no current job; the Real Time
    // page looks at the current job alone and hides the row without one.
    const int page = currentTab();
    if (page == ReplayFiles)
        updateRecIndication(shownJob(), false);
    else if (page == RealTime)
        updateRecIndication(currentJob(), true);
}

// The live flag selects which logging counts. WAV recording shows for live streams only, and the
// FFT pair follows logFftMode when live but fftFromWAVE for a replay.
void CFormChart::updateRecIndication(const std::shared_ptr<TarnJob> &job, bool live)
{
    if (!job) {
        ui->wdgRecIndication->hide();
        for (QWidget *widget :
             {static_cast<QWidget *>(ui->chbWAVRecEnabled), static_cast<QWidget *>(ui->btnRecWAVBlink),
              static_cast<QWidget *>(ui->chbFFTRecEnabled), static_cast<QWidget *>(ui->btnRecFFTBlink),
              static_cast<QWidget *>(ui->lblEpochBlink), static_cast<QWidget *>(ui->btnRecEpochBlink),
              static_cast<QWidget *>(ui->lblSEBlink), static_cast<QWidget *>(ui->btnRecSEBlink),
              static_cast<QWidget *>(ui->lblImpBlink), static_cast<QWidget *>(ui->btnRecImpBlink),
              static_cast<QWidget *>(ui->lblClickBlink), static_cast<QWidget *>(ui->btnRecClickBlink)})
            widget->hide();
        ui->lneFFTLogComment->hide();
        return;
    }
    ui->wdgRecIndication->setVisible(job->hasAnyLogging(live));
    const CLogSettings &log = job->logSettings();
    const CEpochSettings &epoch = job->epochSettings();
    showRecPairs(job, live && on(log.logWAVEMode()), on(live ? log.logFftMode() : log.fftFromWAVE()),
                 on(epoch.logEpochDevMode()) || on(epoch.logEpochProgMode()));
    // Depends on the logging modes alone, not on the live flag, so the comment field can be
    // visible on both pages.
    ui->lneFFTLogComment->setVisible(on(log.logFftMode()) || on(job->SELSettings().logSoundExposureMode())
                                     || on(job->impDetectSettings().logImpulseMode())
                                     || on(log.logAccMagMode()));
}

// Sets visibility and enabled state but leaves the check marks alone; those come from
// startRecIndication.
void CFormChart::showRecPairs(const std::shared_ptr<TarnJob> &job, bool wav, bool fft, bool epoch)
{
    const bool se = on(job->SELSettings().logSoundExposureMode());
    const bool imp = on(job->impDetectSettings().logImpulseMode());
    const bool click = on(job->clickDetectSettings().logClickMode());
    setPair(ui->chbWAVRecEnabled, ui->btnRecWAVBlink, wav, wav);
    setPair(ui->chbFFTRecEnabled, ui->btnRecFFTBlink, fft, fft);
    setPair(ui->lblEpochBlink, ui->btnRecEpochBlink, epoch, epoch);
    setPair(ui->lblSEBlink, ui->btnRecSEBlink, se, se);
    setPair(ui->lblImpBlink, ui->btnRecImpBlink, imp, imp);
    setPair(ui->lblClickBlink, ui->btnRecClickBlink, click, click);
}

void CFormChart::fillFromInitializingJob(const std::shared_ptr<TarnJob> &job)
{
    QList<uint16_t> serials;
    for (const HylDeviceId &id : job->channelDevices())
        serials.append(id.serialNo());
    {
        // Filling the list moves its current index, and each move would apply the audio settings
        // to a half-filled list. With signals blocked they are applied once, by the call after
        // this block.
        const QSignalBlocker block(ui->cmdDevAudio);
        // The array option needs both the array regime and more than one device; a single device
        // is listed as in the ordinary case.
        fillDevAudioCombo(ui->cmdDevAudio, job->isArrayRegime() && serials.size() > 1, serials);
    }
    handleAudioEnabled(ui->chbAudioEnabled->isChecked());
    const CLogSettings &log = job->logSettings();
    const bool replayPage = currentTab() == ReplayFiles;
    const bool prog = on(job->epochSettings().logEpochProgMode());
    // On the replay page device epoch logging does not count, so a job that logs epochs only on
    // the device shows no epoch pair there.
    showRecPairs(job, on(log.logWAVEMode()), on(log.logFftMode()),
                 replayPage ? prog : prog || on(job->epochSettings().logEpochDevMode()));
    ui->wdgRecIndication->setVisible(job->hasAnyLogging(!replayPage));
    ui->lneFFTLogComment->setText(log.fftComment());
    ui->dsbAudioGain->setValue(job->gain());
}

// Copies the job's WAV and FFT logging into the boxes, works out whether anything is being
// recorded, and runs the blink timer accordingly. Call it again after a change of logging, start,
// pause or play state.
void CFormChart::startRecIndication(const std::shared_ptr<TarnJob> &job)
{
    const CLogSettings &log = job->logSettings();
    const bool wav = on(log.logWAVEMode());
    const bool fft = on(log.logFftMode());
    ui->chbWAVRecEnabled->setChecked(wav);
    ui->chbWAVRecEnabled->setEnabled(wav);
    ui->chbFFTRecEnabled->setChecked(fft);
    ui->chbFFTRecEnabled->setEnabled(fft);

    const auto checkedAndEnabled = [](const QCheckBox *box) {
        return box->isChecked() && box->isEnabled();
    };
    const bool paused = ui->btnPauseStream->isChecked();
    const bool epochProg = on(job->epochSettings().logEpochProgMode());
    const bool se = on(job->SELSettings().logSoundExposureMode());
    const bool imp = on(job->impDetectSettings().logImpulseMode());
    bool needed = false;
    // While streaming, any kind of logging or automatic screenshots keeps the timer going.
    if (ui->btnStartJob->isChecked() && !paused) {
        needed = checkedAndEnabled(ui->chbWAVRecEnabled) || checkedAndEnabled(ui->chbFFTRecEnabled)
                 || on(job->epochSettings().logEpochDevMode()) || epochProg || se || imp
                 || on(job->clickDetectSettings().logClickMode()) || on(log.screenshotMode());
    }
    // A replay counts fewer sources: WAV recording, device epochs, clicks and screenshots do not
    // keep the timer running.
    if (!needed && ui->btnPlay->isChecked() && !paused)
        needed = checkedAndEnabled(ui->chbFFTRecEnabled) || epochProg || se || imp;
    if (needed) {
        // Starting an active timer would restart its interval, and frequent refreshes could then
        // put off the next blink again and again.
        if (!m_recBlinkTimer.isActive())
            m_recBlinkTimer.start();
    } else if (m_recBlinkTimer.isActive()) {
        m_recBlinkTimer.stop();
    }
    // One pass at once, so the row changes without waiting for a tick and, once the timer has
    // stopped, still receives its resting state.
    blinkRecIndicators();
}

void CFormChart::refreshRecIndication()
{
    if (const std::shared_ptr<TarnJob> job = shownJob())
        startRecIndication(job);
}

// One blink step, called by the timer and directly by startRecIndication. It first handles the WAV
// and FFT pairs by regime, then hands the other indicators to blinkJobIndicators.
void CFormChart::blinkRecIndicators()
{
    const unsigned r = regime();
    // Only later ticks are cancelled; the rest of this pass still runs and leaves the indicators
    // steady.
    if (r == ChartRegimeIdle)
        m_recBlinkTimer.stop();
    if (isChartReplay(r)) {
        setPairEnabled(ui->chbWAVRecEnabled, ui->btnRecWAVBlink, false);
        if (r == ChartRegimeReplayFft) {
            setPairEnabled(ui->chbFFTRecEnabled, ui->btnRecFFTBlink, false);
        } else {
            const std::shared_ptr<TarnJob> job = shownJob();
            // A WAV replay can record spectra computed from the waves. The button blinks if the
            // box is checked and enabled, and otherwise mirrors the box's enabled state.
            if (job && on(job->logSettings().fftFromWAVE())) {
                QCheckBox *box = ui->chbFFTRecEnabled;
                if (box->isChecked() && box->isEnabled())
                    toggleEnabled(ui->btnRecFFTBlink);
                else
                    ui->btnRecFFTBlink->setEnabled(box->isEnabled());
            } else {
                setPairEnabled(ui->chbFFTRecEnabled, ui->btnRecFFTBlink, false);
            }
        }
    } else {
        const bool running = ctrlState() == TarnJobStateRunning;
        for (auto [box, button] :
             {std::pair<QCheckBox *, QPushButton *>{ui->chbWAVRecEnabled, ui->btnRecWAVBlink},
              std::pair<QCheckBox *, QPushButton *>{ui->chbFFTRecEnabled, ui->btnRecFFTBlink}}) {
            // Three outcomes: not running or unchecked mirrors the box, running with a disabled
            // box goes dark, and running with a checked, enabled box blinks.
            if (!running || !box->isChecked())
                button->setEnabled(box->isEnabled());
            else if (!box->isEnabled())
                button->setEnabled(false);
            else
                toggleEnabled(button);
        }
    }

    const std::shared_ptr<TarnJob> job = currentJob();
    // A current job without devices is passed over for the file job. shownJob would not do this,
    // as it takes the current job whenever there is one.
    if (job && !job->channelDevices().isEmpty()) {
        blinkJobIndicators(job);
    } else if (const std::shared_ptr<TarnJob> file = fileJob()) {
        blinkJobIndicators(file);
    } else {
        // With no usable job all indicators go dark, and the capture button returns to its plain
        // icon and first phase.
        setPairEnabled(ui->lblEpochBlink, ui->btnRecEpochBlink, false);
        setPairEnabled(ui->lblSEBlink, ui->btnRecSEBlink, false);
        setPairEnabled(ui->lblImpBlink, ui->btnRecImpBlink, false);
        setPairEnabled(ui->lblClickBlink, ui->btnRecClickBlink, false);
        ui->btnScreenshot->setEnabled(false);
        ui->btnScreenshot->setIcon(QIcon(kImgDir + QStringLiteral("/capture.png")));
        ui->btnScreenshot->setAutoRepeatDelay(kCapturePhaseA);
    }
}

void CFormChart::blinkJobIndicators(const std::shared_ptr<TarnJob> &job)
{
    // A replay of spectra switches off sound exposure, impulses and clicks whatever the job logs.
    // The epoch pair at the end is still handled in every regime.
    if (regime() == ChartRegimeReplayFft) {
        setPairEnabled(ui->lblSEBlink, ui->btnRecSEBlink, false);
        setPairEnabled(ui->lblImpBlink, ui->btnRecImpBlink, false);
        setPairEnabled(ui->lblClickBlink, ui->btnRecClickBlink, false);
    } else {
        updateRecPair(on(job->SELSettings().logSoundExposureMode()), ui->btnRecSEBlink, ui->lblSEBlink);
        updateRecPair(on(job->impDetectSettings().logImpulseMode()), ui->btnRecImpBlink, ui->lblImpBlink);
        updateRecPair(on(job->clickDetectSettings().logClickMode()), ui->btnRecClickBlink, ui->lblClickBlink);
    }
    if (!ui->btnScreenshot->isEnabled())
        ui->btnScreenshot->setEnabled(true);

    QPushButton *capture = ui->btnScreenshot;
    if (on(job->logSettings().screenshotMode())) {
        if (ctrlState() == TarnJobStateRunning) {
            // The delay stores which icon comes next. At 300 this tick shows capture_2 and stores
            // 302; the following one sees 302, shows capture_1 and stores 300 again.
            const bool phaseA = capture->autoRepeatDelay() == kCapturePhaseA;
            capture->setIcon(QIcon(
                kImgDir + (phaseA ? QStringLiteral("/capture_2.png") : QStringLiteral("/capture_1.png"))));
            capture->setAutoRepeatDelay(phaseA ? kCapturePhaseB : kCapturePhaseA);
        } else {
            // Automatic but not running: the icon rests on capture_1, and the stored phase makes
            // the first running tick show capture_1 once more before the alternation begins.
            capture->setAutoRepeatDelay(kCapturePhaseB);
            capture->setIcon(QIcon(kImgDir + QStringLiteral("/capture_1.png")));
        }
    } else {
        capture->setAutoRepeatDelay(kCapturePhaseA);
        capture->setIcon(QIcon(kImgDir + QStringLiteral("/capture.png")));
    }
    updateRecPair(on(job->epochSettings().logEpochDevMode()) || on(job->epochSettings().logEpochProgMode()),
                  ui->btnRecEpochBlink, ui->lblEpochBlink);
}

// While data flows only the button toggles, and the label keeps its state. At rest both are
// enabled, so a blink interrupted in its dark phase does not leave the button dark.
void CFormChart::updateRecPair(bool enabled, QAbstractButton *button, QWidget *label)
{
    if (!enabled) {
        setPairEnabled(button, label, false);
        return;
    }
    if (ctrlState() == TarnJobStateRunning || (currentTab() == ReplayFiles && ui->btnPlay->isChecked())) {
        toggleEnabled(button);
        return;
    }
    setPairEnabled(button, label, true);
}

void CFormChart::updateCaptureButton()
{
    // Both jobs are visited in turn, so when both exist the file job, coming last, determines the
    // tooltip.
    for (const std::shared_ptr<TarnJob> &job : {currentJob(), fileJob()}) {
        if (!job)
            continue;
        const bool automatic = on(job->logSettings().screenshotMode());
        // A job in manual mode gets no icon here; the refresh at the end restores the plain one
        // through blinkJobIndicators.
        if (automatic) {
            ui->btnScreenshot->setIcon(
                QIcon(kImgDir
                      + (ui->btnStartJob->isChecked() ? QStringLiteral("/capture_1.png")
                                                      : QStringLiteral("/capture.png"))));
        }
        ui->btnScreenshot->setToolTip(automatic ? tr("Take screenshot (works in automatic mode)")
                                                : tr("Take screenshot (works in manual mode)"));
    }
    refreshRecIndication();
}

// ---- audio ----

bool CFormChart::checkReplayAudio()
{
    // False means that audio had to be switched off: it was checked on the replay page at a speed
    // other than the first entry. Clearing the box calls handleAudioEnabled(false) before this
    // returns, and that inner call passes the test because the box is already clear.
    if (currentTab() == ReplayFiles && ui->chbAudioEnabled->isChecked()
        && ui->cmbFileVelocity->currentIndex() != 0) {
        ui->chbAudioEnabled->setChecked(false);
        return false;
    }
    return true;
}

void CFormChart::handleAudioEnabled(bool bChecked)
{
    // After a false result the nested call has already told the model and emitted the signal.
    // Going on with the old bChecked of true would switch the audio back on.
    if (!checkReplayAudio())
        return;
    // An index of -1 means that no device is selected; the model then receives -1 as the device
    // and false as the last argument.
    const int index = ui->cmdDevAudio->currentIndex();
    if (index >= 0)
        m_modelChart->setAudio(bChecked, ui->cmdDevAudio->itemData(index).toInt(), true);
    else
        m_modelChart->setAudio(bChecked, -1, false);
    updateAudioDeviceCombo();
    setGainControlsEnabled(bChecked);
    emit signalAudioOnOff(bChecked);
}

// The device list shows on the Real Time page while audio is both checked and enabled, so call
// this after a change of page, check mark or enabled state.
void CFormChart::updateAudioDeviceCombo()
{
    const bool shown
        = currentTab() == RealTime && ui->chbAudioEnabled->isChecked() && ui->chbAudioEnabled->isEnabled();
    ui->cmdDevAudio->setVisible(shown);
}

void CFormChart::setGainControlsEnabled(bool enabled)
{
    if (ui->sliAudioGain->isEnabled() != enabled)
        ui->sliAudioGain->setEnabled(enabled);
    if (ui->dsbAudioGain->isEnabled() != enabled)
        ui->dsbAudioGain->setEnabled(enabled);
}

void CFormChart::setAudioControlsEnabled(bool enabled)
{
    if (ui->chbAudioEnabled->isEnabled() != enabled)
        ui->chbAudioEnabled->setEnabled(enabled);
    // The gain controls follow the check mark, not the argument: they remain usable while audio is
    // checked even if the box itself is disabled.
    setGainControlsEnabled(ui->chbAudioEnabled->isChecked());
    // Emitted on every call, even when the box already had this state.
    emit signalAudioEnabled(enabled);
}

// Changing the box is enough, since its toggled signal runs handleAudioEnabled, which does the
// rest.
void CFormChart::setAudioChecked(bool checked)
{
    if (ui->chbAudioEnabled->isChecked() != checked)
        ui->chbAudioEnabled->setChecked(checked);
}

// The slider counts tenths of a dB; each control follows the other without echoing back. A move of one
// slider step (0.1 dB) counts: half a step is the smallest difference taken for a change.
void CFormChart::handleGainSlider(int value)
{
    // Stops the echo. Moving the slider to 57 with the box at 5.6 differs by 0.1 and goes on; the
    // box then becomes 5.7 and calls handleGainSpinBox, which finds 57 against 57 and returns.
    if (std::abs(value * 0.1 - ui->dsbAudioGain->value()) <= 0.05)
        return;
    // The small offset points away from zero on both sides, so a later cut to whole tenths does
    // not fall one step short.
    const double gain = value >= 0 ? (value + 0.00001) / 10.0 : (value - 0.00001) / 10.0;
    m_modelChart->setGain(gain);
    ui->dsbAudioGain->setValue(gain);
}

void CFormChart::handleGainSpinBox(double value)
{
    // Measured in slider units, so the limit of 0.1 is a hundredth of a dB. The box may hold finer
    // values than the slider: 5.72 against 57 differs by 0.2 and still reaches the model.
    if (std::abs(value * 10.0 - ui->sliAudioGain->value()) <= 0.1)
        return;
    // The cast below drops the fraction, and a product a hair under 57 would become 56. With the
    // offset 5.7 gives 57.0001 and so 57, and -5.7 gives -57.0001 and so -57.
    const double gain = value >= 0 ? value + 0.00001 : value - 0.00001;
    m_modelChart->setGain(gain);
    ui->sliAudioGain->setValue(int(gain * 10.0));
}
