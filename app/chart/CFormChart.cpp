/*
 * Builds the chart page, with the plots, colour bar and device switches above the tab pages in one
 * splitter, and ties it to the chart model and the job controller. The model supplies the plot,
 * time axis and colour scale widgets; the page places them, passes the user's choices on and
 * follows the signals that come back. Control starts in the constructor, which creates the models,
 * lays out the form and only then connects the signals. The job, its state and the stream regime
 * are not copied here but asked from the controller or the model at each use.
 */
#include "app/chart/CFormChart.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QStatusBar>

#include "app/chart/CChartSplitter.h"
#include "app/chart/CDevControlsWidget.h"
#include "app/chart/CDevValuesWidget.h"
#include "app/chart/CModelChart.h"
#include "app/chart/CModelChartPlotGridWidget.h"
#include "app/chart/CModelDataServer.h"
#include "app/chart/CSpectrScrollBar.h"
#include "app/chart/ChartForms.h"
#include "app/common/ColorScheme.h"
#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "plots/KvlTimeScaleWidget.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/widgets/SteadySizeBox.h"
#include "ui_cformchart.h"

#include <QDoubleSpinBox>
#include <QScrollArea>
#include <QStyle>

namespace {

// The value column beside the plots: as wide as its colour bar, and wide enough that its captions and
// device values, which wrap word by word, never cut a word (the longest the column shows: a band of
// six-digit frequencies and a five-digit serial number), also when its scroll bar shows.
int valueColumnWidth(QScrollArea *values, int barWidth)
{
    static const QStringList kLongest{QStringLiteral("FFT Length (WAV): 1024"),
                                      QStringLiteral("Signal Power (dB re 1 µPa) (100,000 - 120,000 (Hz))"),
                                      QStringLiteral("#65535:")};
    // Measured in the font of the scroll area's inner widget when there is one, since the texts
    // lie in it and its font can differ from the area's own.
    const QFontMetrics metrics = values->widget() ? values->widget()->fontMetrics() : values->fontMetrics();
    int widest = 0;
    for (const QString &text : kLongest) {
        for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            widest = std::max(widest, metrics.horizontalAdvance(word));
    }
    const int bar = values->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, values);
    // With a widest word of 90, a frame of 1 and a scroll bar of 16, the texts need 90 + 4 + 2 +
    // 16 = 112 pixels. A colour bar of 80 then gives a column of 112, and one of 130 gives 130.
    return std::max(barWidth, widest + 4 + 2 * values->frameWidth() + bar);
}

} // namespace

CFormChart::CFormChart(QWidget *parent, std::shared_ptr<TarnJobController> jobController,
                       SProgramSettings progSettings)
    : QMainWindow(parent)
    , ui(new Ui_CFormChart)
    , m_strStartStreams(tr("Start Streams"))
    , m_strStopStreams(tr("Stop Streams"))
    , m_strPauseStreams(tr("Pause Streams"))
    , m_strPause(tr("Pause"))
    , m_strResumeStreams(tr("Resume Streams"))
    , m_strResume(tr("Resume"))
    , m_progSettings(progSettings)
    , m_refSteps{1, 3, 6, 10, 12, 20, 30, 40}
{
    ui->setupUi(this);
    // The model has two owners at once: this shared pointer and, through the parent, the page. The
    // destructor has to undo the second before the page's children are deleted.
    m_modelChart = std::make_shared<CModelChart>(this, jobController, m_progSettings.isSplitterVert);
    // The model is a widget only to own the plots and to hear the page's show and resize; it takes no room.
    m_modelChart->setFixedSize(0, 0);
    m_modelDataServer = std::make_shared<CModelDataServer>(jobController);
    // 48 and 12 are also the reference level and step that layoutForm makes current in the
    // controls, so the scale and the boxes agree from the start.
    m_modelChart->createColorScale(ui->wdgColorScaleVIn, 48, 12);
    ui->wdgColorScaleV->setFixedWidth(valueColumnWidth(ui->saDispValues, ui->wdgColorScaleVIn->width()));
    // Has to run before makeConnections: it sets many boxes, sliders and combos, and with the
    // signals connected each change would run its handler on a half-built page.
    layoutForm();
    makeConnections();
}

CFormChart::~CFormChart()
{
    // The model's and the controller's last signals (a stopped job, a last regime) find no page.
    if (m_modelChart) {
        // Comes before the form is deleted, because the connected slots and lambdas reach through
        // ui.
        disconnect(m_modelChart.get(), nullptr, this, nullptr);
        disconnect(m_modelChart->jobController().get(), nullptr, this, nullptr);
    }
    delete ui;
    ui = nullptr;
    m_recBlinkTimer.stop();
    m_calibTimer.stop();
    m_modelDataServer.reset();
    m_modelDeviceSettings.reset();
    // The model is a child of the page only while the page lives: a holder that keeps it longer owns it
    // alone, so the page's children do not delete it a second time.
    if (m_modelChart) {
        m_modelChart->setParent(nullptr);
        m_modelChart.reset();
    }
}

// ---- construction ----

void CFormChart::layoutForm()
{
    setRefType(REF_DB_UPA);
    // The spin box and the slider get the same value separately, because makeConnections links
    // them only later.
    ui->sbRefDb->setValue(48);
    ui->sliRefDb->setValue(48);
    // Every combo box's items (the reference steps are m_refSteps), "12" and "Minutes" current.
    fillChartCombos(*ui);
    // The buttons take the look of the page they are on: the Real Time page is current from here on.
    ui->tabMainCharts->setCurrentWidget(ui->tabSpectrumSetting);
    updateStreamButtons(true);
    // The scroll area becomes the parent of the grid widget, which from then on is deleted with
    // it.
    ui->saPlotWidgetArea->setWidget(m_modelChart->plotGridWidget());

    for (int i = 0; i < ui->tabMainCharts->count(); ++i) {
        if (QLayout *layout = ui->tabMainCharts->widget(i)->layout())
            layout->setContentsMargins(1, 1, 1, 1);
    }
    ui->tabMainCharts->setCurrentWidget(ui->tabSpectrumSetting);

    QWidget *central = centralWidget();
    // A layout created with a widget as its parent installs itself there, so central->layout() is
    // valid from here on.
    if (!central->layout())
        new QVBoxLayout(central);
    central->layout()->setContentsMargins(1, 1, 1, 1);

    // The chart area: plots, time axis and scroll bar, then the colour bar and the device switches.
    auto *area = new QWidget(central);
    area->setContentsMargins(0, 0, 0, 0);
    auto *areaRow = new QHBoxLayout(area);
    areaRow->setContentsMargins(0, 0, 0, 0);
    areaRow->setSpacing(0);
    auto *plots = new QWidget(area);
    plots->setContentsMargins(0, 0, 0, 0);
    auto *plotColumn = new QVBoxLayout(plots);
    plotColumn->setContentsMargins(0, 0, 0, 0);
    plotColumn->setSpacing(0);
    plotColumn->addWidget(ui->saPlotWidgetArea);
    plotColumn->addWidget(m_modelChart->timeScaleWidget());
    auto *scrollRow = new QHBoxLayout;
    CSpectrScrollBar *scrollBar = m_modelChart->spectrScrollBar();
    scrollRow->addWidget(scrollBar);
    if (scrollBar->spinBox())
        scrollRow->addWidget(scrollBar->spinBox());
    plotColumn->addLayout(scrollRow);
    m_devControls = new CDevControlsWidget(area, this);
    ui->saContrDev->setContentsMargins(0, 0, 0, 0);
    ui->saContrDev->setMinimumWidth(67);
    ui->saContrDev->setWidget(m_devControls);
    // Only the plots have a stretch factor, so they take the width the page gains, while the value
    // column and the device switches keep theirs.
    areaRow->addWidget(plots, 1);
    areaRow->addWidget(ui->wdgColorScaleV, 0);
    areaRow->addWidget(ui->saContrDev, 0);

    // Inserting at an index needs a box layout, hence the cast; with another kind of layout the
    // device value widget is not built here.
    if (auto *values = qobject_cast<QBoxLayout *>(ui->saWdgContentsValues->layout())) {
        m_devValues = new CDevValuesWidget(ui->saWdgContentsValues, this);
        values->insertWidget(2, m_devValues);
    }

    m_splitter = new CChartSplitter(this);
    m_splitter->setOrientation(Qt::Vertical);
    // A pane dragged small stops at its minimum size instead of vanishing.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setContentsMargins(0, 0, 0, 0);
    m_splitter->setHandleWidth(3);
    m_splitter->insertWidget(0, area);
    m_splitter->insertWidget(1, ui->tabMainCharts);
    ui->wdgChartsSettings->setContentsMargins(0, 0, 0, 0);
    m_splitter->insertWidget(2, ui->wdgChartsSettings);
    // The cast is not checked at run time: the central layout has to be a box layout, as the one
    // created above is. Index 0 puts the splitter before whatever the form already has in it.
    static_cast<QBoxLayout *>(central->layout())->insertWidget(0, m_splitter);

    ui->tabSpectrumSetting->setMaximumHeight(kReplayTabMaxHeight);
    ui->wdgStreamingSets->setContentsMargins(0, 0, 0, 0);

    // A widget holds one layout at most, so the colour scale is put in only while the bar has
    // none.
    if (!ui->wdgColorScaleVIn->layout()) {
        auto *bar = new QVBoxLayout(ui->wdgColorScaleVIn);
        bar->setContentsMargins(1, 1, 1, 1);
        bar->addWidget(m_modelChart->colorScaleWidget());
    }
    // The handlers that pass the level and the step to the model are not connected yet, so the
    // scale is given both by hand.
    m_modelChart->setColorScale(ui->sbRefDb->value(), ui->cmbRefStep->currentData().toInt());

    // With no replay file in the list there is nothing to play, so the button starts disabled and
    // unpressed.
    if (ui->lstReplayFiles->count() == 0) {
        ui->btnPlay->setEnabled(false);
        ui->btnPlay->setChecked(false);
    }
    ui->spbTimeScale->setRange(1, 120);

    ui->dsbAudioGain->setRange(-20.0, 120.0);
    ui->dsbAudioGain->setSingleStep(0.1);
    ui->dsbAudioGain->setValue(0.0);
    // A slider holds only whole numbers, so it covers the gain box's range in tenths: -20.0 to
    // 120.0 becomes -200 to 1200, a step of 0.1 becomes 1, and a gain of 12.5 corresponds to
    // position 125.
    ui->sliAudioGain->setRange(-200, 1200);
    ui->sliAudioGain->setSingleStep(1);
    ui->sliAudioGain->setPageStep(10);
    ui->sliAudioGain->setValue(0);
    updateAudioDeviceCombo();
    setGainControlsEnabled(false);

    updateFFTLengthLabel();
    // Replaces the type set at the start of the layout with the one the model holds.
    setRefType(int(m_modelChart->refType()));
    // Equal minimum and maximum heights fix the Real Time page, so dragging the splitter cannot
    // stretch it.
    if (ui->tabMainCharts->currentWidget() == ui->tabSpectrumSetting) {
        ui->tabMainCharts->setMinimumHeight(kRealTimeTabHeight);
        ui->tabMainCharts->setMaximumHeight(kRealTimeTabHeight);
    }
    expandCollapse(true);
    ui->btnExpandSets->hide();
    if (m_devControls)
        expandCollapseDevContr(false);

    m_recBlinkTimer.setInterval(kRecBlinkIntervalMs);
    logPrmsEdited();
    ui->btnScreenshot->setAutoRepeatDelay(300);

    layoutReplayPage();
    updateCalibrationLook();
    updateCalibrationControls();
    ui->lblFilterInfo->hide();
    updateFilterLabel();
    // The form's placeholder is the label's name: empty until a device time arrives.
    ui->lblDeviceTime->clear();
    // A new time every second, at the same width: repainted where it lies, not the controls around it.
    SteadySizeBox::wrap(ui->lblDeviceTime);
    applyColorTheme();
}

void CFormChart::applyColorTheme()
{
    // Sets the colorTheme read on the next line, so it has to come first. Calling the whole method
    // again is fine, because each style sheet replaces the one before it.
    setColorThemeFromPlatform();
    const bool dark = colorTheme == ColorThemeDark;
    ui->lblDeviceTime->setStyleSheet(dark ? QStringLiteral("background-color: #454545;")
                                          : QStringLiteral("background-color: #e7e7e7;"));
    ui->wdgRecIndication->setStyleSheet(dark ? QStringLiteral("background-color: #474747;")
                                             : QStringLiteral("background-color: #c6c6c6;"));
    ui->lblFilterInfo->setStyleSheet(dark ? QStringLiteral("background-color: #424228;")
                                          : QStringLiteral("background-color: #ffffe5;"));
    ui->lblFftLength->setStyleSheet(dark ? QStringLiteral("background-color: #363636;")
                                         : QStringLiteral("background-color: #f7f7f7;"));
    ui->wdgColorScaleVIn->setStyleSheet(dark ? QStringLiteral("background-color: darkgray;")
                                             : QStringLiteral("background-color: lightgray;"));
    // The plot area's ground, seen until the plots are built and around them: the form's pale blue in the
    // light look, a deep one of the plot containers' hue in the dark look.
    ui->saPlotWidgetArea->setStyleSheet(dark ? QStringLiteral("background: rgb(28, 28, 40);")
                                             : QStringLiteral("background: rgb(235, 235, 255);"));
}

void CFormChart::makeConnections()
{
    CModelChart *model = m_modelChart.get();
    TarnJobController *ctrl = model->jobController().get();

    // clicked is emitted for the user's presses but not for setChecked, so code that only corrects
    // the button's look does not start or stop a job through this connection.
    connect(ui->btnStartJob, &QPushButton::clicked, this, [this](bool checked) { jobStartStop(checked); });
    // Handles a stop that did not come from the button. After a user's press the button is already
    // unchecked when the signal arrives, so the stop is not run a second time.
    connect(ctrl, &TarnJobController::jobStopped, this, [this]() {
        if (ui->btnStartJob->isChecked())
            jobStartStop(false);
    });
    connect(ui->btnPauseStream, &QPushButton::clicked, this, [this](bool checked) { jobPause(checked); });
    connect(ctrl, &TarnJobController::stateChanged, this, &CFormChart::handleJobStateChange);
    connect(ctrl, &TarnJobController::jobChanged, this, &CFormChart::jobLoaded);
    connect(model, &CModelChart::signalSocketError, this, &CFormChart::jobLoaded);

    // The spin box is the one that feeds the model; the slider only sets the spin box. Moving the
    // slider to 60 sets the box to 60, whose handler sets the slider to 60 again, and as that is
    // no change it emits nothing and the loop ends with a single update of the model.
    connect(ui->sbRefDb, &QSpinBox::valueChanged, this, [this](int value) {
        ui->sliRefDb->setValue(value);
        m_modelChart->setDBReference(float(value));
        m_modelChart->setColorScale(value, ui->cmbRefStep->currentData().toInt());
    });
    connect(ui->sliRefDb, &QSlider::valueChanged, ui->sbRefDb, &QSpinBox::setValue);
    // The index is -1 when the combo box has no current item, for example after it is cleared;
    // there is no step to read then.
    connect(ui->cmbRefStep, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        const int step = ui->cmbRefStep->itemData(index).toInt();
        m_modelChart->setColorScale(ui->sbRefDb->value(), step);
        m_modelChart->setReferenceStep(float(step));
    });
    connect(model, &CModelChart::signalSpectrMinMaxChng, this, &CFormChart::spectrMinMaxChanged);
    // Auto scale is a pulse: switched on here and off again after kAutoScaleResetMs. The model is
    // the timer's context object, so the call is dropped if the model is destroyed first, and the
    // captured plain pointer does not keep it alive.
    connect(ui->btnAutoScale, &QPushButton::clicked, this, [this]() {
        m_modelChart->setAutoScale(true);
        QTimer::singleShot(kAutoScaleResetMs, m_modelChart.get(),
                           [model = m_modelChart.get()]() { model->setAutoScale(false); });
    });
    connect(ui->cmbDisplayFFT, &QComboBox::currentIndexChanged, this, &CFormChart::handleDisplayFFTChanged);
    connect(ui->cmbDisplayWAV, &QComboBox::currentIndexChanged, this, &CFormChart::handleDisplayWAVChanged);
    // Goes through the combo box, so a mode set by the model also runs handleDisplayWAVChanged
    // when the current item changes.
    connect(model, &CModelChart::signalSetWaveChart, this,
            [this](WAVEMode mode) { setComboIndexByData(ui->cmbDisplayWAV, int(mode)); });
    connect(model, &CModelChart::signalStreamRgmChanged, this, &CFormChart::handleRgmChanged);
    connect(model, &CModelChart::signalSetUIRef, this, &CFormChart::setUIRef);
    connect(ui->cmbPlotSizeMode, &QComboBox::currentIndexChanged, this,
            &CFormChart::handlePlotSizeModeChanged);
    connect(ui->cmbPlotGrouping, &QComboBox::currentIndexChanged, this,
            &CFormChart::handlePlotGroupingChanged);
    connect(ui->btnEpoch, &QPushButton::clicked, this, &CFormChart::epochMessages);
    connect(ui->chbStreamType, &QCheckBox::toggled, this, &CFormChart::handleStreamRegWAVFFT);
    // The stream type has already changed when the model reports it, so the blocker keeps
    // handleStreamRegWAVFFT from being run by the check box. The display items normally follow
    // that box and therefore have to be switched by hand. A report equal to the box's state needs
    // neither.
    connect(model, &CModelChart::signalStreamRegWAVFFT, this, [this](bool isWAV) {
        if (ui->chbStreamType->isChecked() == isWAV)
            return;
        const QSignalBlocker block(ui->chbStreamType);
        ui->chbStreamType->setChecked(isWAV);
        setDisplayItemsForStream(isWAV);
    });
    // One of these signals carries an item index and the other a number, so the argument alone
    // cannot tell the time scale; it takes both controls.
    connect(ui->cmbTimeScale, &QComboBox::currentIndexChanged, this, &CFormChart::setTimeScale);
    connect(ui->spbTimeScale, &QSpinBox::valueChanged, this, &CFormChart::setTimeScale);
    connect(model, &CModelChart::signalChartsBuilt, this,
            [this]() { ui->tabSpectrumSetting->setEnabled(true); });
    connect(ui->btnExpandSets, &QPushButton::toggled, this, &CFormChart::expandCollapse);
    connect(ui->btnExpandSets_2, &QPushButton::toggled, this, &CFormChart::expandCollapse);
    // Keeps the expand buttons in step with a splitter dragged by hand. The height must exceed the
    // page's own minimum as well as the threshold: a page whose minimum is already above the
    // threshold would otherwise count as expanded even at its smallest.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this](int, int) {
        if (currentTab() == ReplayFiles)
            setExpandBtnsChck(ui->tabMainCharts->height()
                              > std::max(kExpandedTabThreshold, ui->tabMainCharts->minimumHeight()));
    });
    connect(ui->tabMainCharts, &QTabWidget::currentChanged, this, [this](int) { handleTabChanged(); });
    connect(ui->btnExpandControls, &QPushButton::toggled, this, &CFormChart::expandCollapseDevContr);
    connect(ctrl, &TarnJobController::devTimeUpdated, this, &CFormChart::displayTimeUpdated);
    connect(ui->btnScreenshot, &QPushButton::clicked, model, &CModelChart::screenShot);
    connect(ctrl, &TarnJobController::signalLogPrmsEdited, this, &CFormChart::logPrmsEdited);
    connect(ctrl, &TarnJobController::signalFFTLenChanged, this, &CFormChart::refreshFFTLabels);
    connect(model, &CModelChart::signalFWFFTLenChanged, this, &CFormChart::handleFWFFTLenChanged);
    connect(ctrl, &TarnJobController::signalSgnlPowerSet, this, &CFormChart::refreshRefType);
    // Connected to clicked, so unchecking the button in code does not get here; that is why
    // endCalibration calls ambientFilterCalc itself.
    connect(ui->btnAmbFilterCalc, &QPushButton::clicked, this,
            [this](bool checked) { ambientFilterCalc(checked); });
    connect(ui->chbAmbNoiseFilter, &QCheckBox::toggled, this, &CFormChart::ambientFilterStart);
    connect(ctrl, &TarnJobController::signalNoNoiseFltr, this, &CFormChart::noNoiseFltr);
    connect(ctrl, &TarnJobController::signalNoiselogSopped, this,
            [this](HylDeviceId devId) { handleNoiseLogStop(devId); });
    if (m_devControls) {
        connect(m_devControls, &CDevControlsWidget::signalContrDevBtn, this,
                [this](HylDeviceId devId, bool show) {
                    // The switch is passed to the model before the device sets are counted, so the
                    // count is taken after the change. When none is left to work, the job is
                    // stopped as if the button had been released.
                    m_modelChart->setChartDisp(devId, show);
                    const std::shared_ptr<TarnJob> job = currentJob();
                    if (job && job->numDevSetsToWork() == 0)
                        jobStartStop(false);
                });
    }
    makeReplayConnections();
    makeAudioConnections();
}

// ---- operations of the main window ----

void CFormChart::setStatusBar(QStatusBar *statusBar)
{
    // The page keeps the pointer for its own messages and gives it to the model as well; it does
    // not own the bar, and the destructor leaves it alone.
    m_statusBar = statusBar;
    m_modelChart->setStatusBar(statusBar);
}

void CFormChart::setTimeUTC(bool utc)
{
    m_modelChart->setTimeUTC(utc);
}

void CFormChart::setSpectrumSettingEnabled(bool enabled)
{
    ui->tabSpectrumSetting->setEnabled(enabled);
}

void CFormChart::setModelDeviceSettings(std::shared_ptr<CModelDeviceSettings> model)
{
    // The old model may live on with another holder, so its signals are cut before it is replaced.
    // Setting the same model again therefore leaves one connection, not two, and a null model just
    // detaches the page.
    if (m_modelDeviceSettings)
        disconnect(m_modelDeviceSettings.get(), nullptr, this, nullptr);
    m_modelDeviceSettings = std::move(model);
    if (!m_modelDeviceSettings)
        return;
    connect(m_modelDeviceSettings.get(), &CModelDeviceSettings::signalDeviceRemoved, this,
            [this](const QList<HylDeviceId> &channelDevices, bool) {
                // While channel devices remain, the panel of device switches stays. With the last
                // one gone it is collapsed and its expand button hidden, as there is nothing left
                // to switch.
                if (!channelDevices.isEmpty())
                    return;
                expandCollapseDevContr(false);
                ui->btnExpandControls->hide();
            });
}

// The value is matched with the items' data, not with their position. A change of the current item
// then runs the connected handler, as if the user had picked it; the three setters below work in
// the same way.
void CFormChart::setDisplayFFT(int value)
{
    setComboIndexByData(ui->cmbDisplayFFT, value);
}

void CFormChart::setDisplayWAV(int value)
{
    setComboIndexByData(ui->cmbDisplayWAV, value);
}

void CFormChart::setPlotGrouping(int value)
{
    setComboIndexByData(ui->cmbPlotGrouping, value);
}

void CFormChart::setPlotSizeMode(int value)
{
    setComboIndexByData(ui->cmbPlotSizeMode, value);
}

// Pages are told apart by their widget and not by index, so reordering the tabs does not change
// the result. Any page but these two, or no page at all, gives Other.
int CFormChart::currentTab() const
{
    QWidget *page = ui->tabMainCharts->currentWidget();
    if (page == ui->tabReplayFiles)
        return ReplayFiles;
    if (page == ui->tabSpectrumSetting)
        return RealTime;
    return Other;
}

void CFormChart::resizeEvent(QResizeEvent *event)
{
    m_modelChart->syncTimeScales();
    // The logarithmic scale is applied again after a change of size, but only while it is in use.
    if (m_modelChart->logScaleWAV())
        m_modelChart->applyLogScaleWAV();
    QMainWindow::resizeEvent(event);
}

// ---- small helpers ----

void CFormChart::status(const QString &text, unsigned level, int lifetimeSec) const
{
    showStatusMessage(m_statusBar, text, level, lifetimeSec);
}

void CFormChart::warnNoJob()
{
    // Modal: the call returns only after the user has closed the box, and events go on being
    // handled meanwhile, so a caller should not rely on the job state it read before.
    QMessageBox::warning(this, tr("Warning"),
                         tr("Please, setup new job. Current job is unavailable or you haven't added any "
                            "devices."),
                         QMessageBox::Ok);
}

std::shared_ptr<TarnJob> CFormChart::currentJob() const
{
    return m_modelChart->jobController()->currentJob();
}

std::shared_ptr<TarnJob> CFormChart::fileJob() const
{
    return m_modelChart->jobController()->fileJob();
}

// The current job wins over the file job when both exist. The result is null when there is
// neither, so callers have to test it.
std::shared_ptr<TarnJob> CFormChart::shownJob() const
{
    if (std::shared_ptr<TarnJob> job = currentJob())
        return job;
    return fileJob();
}

TarnJobCtrlState CFormChart::ctrlState() const
{
    return m_modelChart->jobController()->jobState();
}

unsigned CFormChart::regime() const
{
    return m_modelChart->streamRegime();
}

// The button's checked state is the record of a running calibration, so changing the button in
// code also changes this answer.
bool CFormChart::calibrating() const
{
    return ui->btnAmbFilterCalc->isChecked();
}

// Does nothing without a running calibration, so it can be called from any path that might have to
// end one. The button is unchecked first, so calibrating() is already false while
// ambientFilterCalc runs.
void CFormChart::endCalibration()
{
    if (!calibrating())
        return;
    ui->btnAmbFilterCalc->setChecked(false);
    ambientFilterCalc();
}
