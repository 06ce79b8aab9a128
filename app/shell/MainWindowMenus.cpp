// The main window's pages, menu entries and choice menus, and the wiring made once at initialisation.
#include "app/shell/MainWindow.h"

#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>

#include <array>

#include "app/chart/CDlgAddChartOpt.h"
#include "app/chart/CDlgAudioFilter.h"
#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/chart/CModelChartPlotGridWidget.h"
#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CFormDevEpoch.h"
#include "app/devicepanel/CFormDeviceDataLog.h"
#include "app/devicepanel/CFormDeviceInfo.h"
#include "app/devicepanel/CFormDeviceLink.h"
#include "app/devicepanel/CFormDeviceSettings.h"
#include "app/devicepanel/CFormDeviceSetup.h"
#include "app/devicepanel/CFormDeviceSpecial.h"
#include "app/devicepanel/CModelDeviceLink.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/jobsetup/CDlgSoundExposureSet.h"
#include "app/jobsetup/CFormClickDetection.h"
#include "app/jobsetup/CFormTarnDetection.h"
#include "app/jobsetup/CFormTarnEpoch.h"
#include "app/jobsetup/CFormTarnJobDetails.h"
#include "app/jobsetup/CFormTarnLogging.h"
#include "app/jobsetup/CFormTarnSetup.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "ui_mainwindow.h"

namespace {

// These keys are shared between bindMenuAction, which writes an entry's data map, and its readers,
// the click handler there and entryOfValue. A key changed on one side alone reads back as an
// invalid value, which toUInt() turns into 0.
const char *const kReg = "reg";
const char *const kMenu = "menu";
const char *const kFunc = "func";

using ChoiceMember = void (MainWindow::*)(QMenu *, QAction *, unsigned);

// The handlers by their number in an entry's data. A member pointer does not fit in a number, so the
// data names the handler and this table holds it.
constexpr std::array<ChoiceMember, 5> kChoiceHandlers = {
    &MainWindow::onShowSpectrum, &MainWindow::onShowSpectrogram, &MainWindow::onPlotGroup,
    &MainWindow::onPlotSize,     &MainWindow::onStreamingRegime,
};

} // namespace

// Null until createPages() has made the chart page. The pointer is borrowed from the page's own
// smart pointer, so it must not be deleted or kept beyond the page. The menu handlers below use it
// without a check because they are wired up after the pages exist.
CModelChart *MainWindow::modelChart() const
{
    return m_formChart ? m_formChart->modelChart().get() : nullptr;
}

// Has to run before makeConnections(), which dereferences all three pages. The chart page is made
// first because the job details take its data server, while the device model goes the other way
// and is handed to the charts once the device page exists. The order of the addTab calls also ties
// each page to its index in pageTitles.
void MainWindow::createPages()
{
    setContentsMargins(1, 1, 1, 1);
    setWindowIcon(QIcon(QStringLiteral(":res/installer/img/new_icon_svg.ico")));

    m_formChart = new CFormChart(ui->mainTabWdg, m_jobController, m_progSettings);
    ui->mainTabWdg->addTab(m_formChart, pageTitles.value(0));
    m_formChart->setStatusBar(ui->statusbar);

    m_formTarnSetup = new CFormTarnSetup(ui->mainTabWdg, m_jobController);
    ui->mainTabWdg->addTab(m_formTarnSetup, pageTitles.value(1));
    m_formTarnSetup->setStatusBar(ui->statusbar);
    // The data server belongs to the chart page, so this line cannot move above the creation of
    // m_formChart.
    m_formTarnSetup->m_formJobDetails->setModelDataServer(m_formChart->modelDataServer());

    m_formDeviceSetup = new CFormDeviceSetup(ui->mainTabWdg, m_jobController, m_jobTableModel);
    ui->mainTabWdg->addTab(m_formDeviceSetup, pageTitles.value(2));
    m_formDeviceSetup->setStatusBar(ui->statusbar);

    m_formDeviceSetup->m_settingsPage->dataLogTab()->setCheckSameFFTWAVRate(
        m_progSettings.checkSameFFTWAVRate);
    // The charts were built before there was a device model, so they receive it here, after the
    // device page has made one.
    m_formChart->setModelDeviceSettings(m_formDeviceSetup->m_settingsPage->m_model);
    m_formChart->setTimeUTC(m_progSettings.timeUTC);

    // The current choices of the choice menus, and what needs loaded files or a retrieval under way.
    for (QAction *action : {ui->actByChannel, ui->actShrinkToFit, ui->actWAVStreaming, ui->actPlayFile,
                            ui->actRetrLoadFiles, ui->actRetrRemoveFiles, ui->actRetrCancelAll})
        action->setEnabled(false);
    // Brings the text and the check mark into step from the start: audio is off and the entry
    // offers "Turn On".
    setAudioAction(false);
}

// Meant to run once, after createPages(). A second run would add a second connection for each
// signal, and one click would then act twice.
void MainWindow::makeConnections()
{
    connect(ui->actClose, &QAction::triggered, this, &MainWindow::onActClose);
    connect(ui->actAbout, &QAction::triggered, this, &MainWindow::onActAbout);
    connect(ui->actContents, &QAction::triggered, this, &MainWindow::openUserGuide);
    connectMenuEntries();
    connectPageSignals();
    connectChoiceMenus();
    connect(ui->actProgramInit, &QAction::triggered, this, &MainWindow::progInitDlg);
    // This also starts the periodic network check, whose handler may connect or disconnect the
    // job, so the pages have to be complete by now.
    makeJobWatchConnections();
    // Connected after createPages() has added the tabs, because adding the first tab to an empty
    // tab widget already emits currentChanged.
    connect(ui->mainTabWdg, &QTabWidget::currentChanged, this, &MainWindow::showTabStatus);

    // Ctrl+D works while this window is the active one, whichever tab is in front. The data log
    // page is the connection's context, so the connection ends with the page and the captured
    // pointer is not used after it.
    auto *advanced = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), this);
    advanced->setContext(Qt::WindowShortcut);
    CFormDeviceDataLog *dataLog = m_formDeviceSetup->m_settingsPage->dataLogTab();
    connect(
        advanced, &QShortcut::activated, dataLog, [dataLog] { dataLog->setAdvancedVisible(true); },
        Qt::DirectConnection);
}

// The lambdas keep the page pointers read here, so the pages must stay the same objects for as
// long as the menu entries can be triggered.
void MainWindow::connectMenuEntries()
{
    CFormDeviceSettings *settings = m_formDeviceSetup->m_settingsPage;
    CFormDeviceLink *link = m_formDeviceSetup->m_linkPage;
    CFormTarnJobDetails *details = m_formTarnSetup->m_formJobDetails;

    connect(ui->actRemoveDev, &QAction::triggered, settings, &CFormDeviceSettings::removeSelectedDevice);
    connect(ui->actOpenWebBrowser, &QAction::triggered, settings, &CFormDeviceSettings::openDeviceWebserver);
    connect(ui->actInfo, &QAction::triggered, this, [this, settings] { showTab(settings->infoTab()); });
    connect(ui->actDevLogging, &QAction::triggered, this,
            [this, settings] { showTab(settings->dataLogTab()); });
    connect(ui->actEpoch, &QAction::triggered, this, [this, settings] { showTab(settings->epochTab()); });
    // The four retrieval entries differ in the regime they announce and the page slot they start;
    // showRetrieveTab does the rest and ignores the click when there is no retrieval page.
    connect(ui->actRetrFindFiles, &QAction::triggered, this, [this] {
        showRetrieveTab(CFormRetrieveData::Searching, &CFormRetrieveData::onFindFilesClicked);
    });
    connect(ui->actRetrLoadFiles, &QAction::triggered, this, [this] {
        showRetrieveTab(CFormRetrieveData::Downloading, &CFormRetrieveData::onLoadFilesClicked);
    });
    connect(ui->actRetrRemoveFiles, &QAction::triggered, this, [this] {
        showRetrieveTab(CFormRetrieveData::Removing, &CFormRetrieveData::onRemoveFilesClicked);
    });
    connect(ui->actRetrCancelAll, &QAction::triggered, this, [this] {
        showRetrieveTab(CFormRetrieveData::Cancelling, &CFormRetrieveData::onCancelQueueClicked);
    });
    connect(ui->actUpdateNetworkSettings, &QAction::triggered, this, [this, settings] {
        showTab(settings->specialTab());
        settings->specialTab()->configureDevice();
    });

    connect(ui->actProgLogging, &QAction::triggered, this,
            [this, details] { showTab(details->m_formLogging); });
    connect(ui->actProgEpochSetup, &QAction::triggered, this,
            [this, details] { showTab(details->m_formEpoch); });
    connect(ui->actProgDetectSetup, &QAction::triggered, this,
            [this, details] { showTab(details->m_formDetection); });
    connect(ui->actProgClickSetup, &QAction::triggered, this,
            [this, details] { showTab(details->m_formClickDetection); });

    connect(ui->actLoadFile, &QAction::triggered, this, [this] {
        modelChart()->selectPlayFiles();
        showTab(m_formChart);
    });
    // Stop is made available at once, without waiting for the model's report that the replay
    // started; that report then also disables Play.
    connect(ui->actPlayFile, &QAction::triggered, this, [this] {
        modelChart()->replayFiles();
        ui->actStopPlaying->setEnabled(true);
    });
    connect(ui->actStopPlaying, &QAction::triggered, this, [this] {
        modelChart()->stopFileReplay();
        ui->actPlayFile->setEnabled(true);
    });

    CFormTarnEpoch *epoch = details->m_formEpoch;
    // The value passed in is the state after the click. With the charts in front the plots are
    // checked in place, so the user is not taken away from them; from another page the click leads
    // to the epoch page, where the same switch is found.
    connect(ui->actShowDevTriggers, &QAction::triggered, this, [this, epoch](bool checked) {
        epoch->setShowDevTriggersChecked(checked);
        if (ui->mainTabWdg->currentWidget() == m_formChart)
            modelChart()->checkBuildChartPlots(false);
        else
            showTab(epoch);
    });
    connect(ui->actAlarmTrigger, &QAction::triggered, this, [this, epoch](bool checked) {
        epoch->setEpochBeepChecked(checked);
        showTab(epoch);
    });
    connect(ui->actAudioFilterSettings, &QAction::triggered, this, &MainWindow::AudioFilterSettings);
    connect(ui->actAddOpt, &QAction::triggered, this, &MainWindow::showAdditionalOptions);

    connect(ui->actInquireAllUnits, &QAction::triggered, this, [this, link] {
        link->processInquire();
        showTab(link);
    });
    connect(ui->actClearAllUnitsList, &QAction::triggered, this, [this, link] {
        link->clearAvailableTblModel();
        link->clearJobTblModel();
        showTab(link);
    });
}

// Wires the opposite direction to connectMenuEntries: what the pages and models report is carried
// back to the menu entries, so that both show the same state.
void MainWindow::connectPageSignals()
{
    CModelDeviceSettings *deviceModel = m_formDeviceSetup->m_settingsPage->m_model.get();
    connect(deviceModel, &CModelDeviceSettings::signalSetCursor, this, &QWidget::setCursor);

    CFormTarnJobDetails *details = m_formTarnSetup->m_formJobDetails;
    CFormTarnEpoch *epoch = details->m_formEpoch;
    connect(epoch, &CFormTarnEpoch::signalShowDevTrigges, this, [this](bool on) {
        // The menu handler listens to triggered, which setChecked() does not emit, so following
        // the page here does not call back into the page.
        if (ui->actShowDevTriggers->isChecked() != on)
            ui->actShowDevTriggers->setChecked(on);
    });
    connect(epoch, &CFormTarnEpoch::signalAlarmBeep, this, [this](bool on) {
        if (ui->actAlarmTrigger->isChecked() != on)
            ui->actAlarmTrigger->setChecked(on);
        // Runs even when the entry already had the right state, as it does after a click on the
        // entry itself, because the chart model must learn of the change either way.
        modelChart()->setTrigAlarm();
    });

    CModelChart *model = modelChart();
    CFormTarnDetection *detection = details->m_formDetection;
    connect(detection, &CFormTarnDetection::signlSELParChanged, model, &CModelChart::refreshPlotsIfAny);
    connect(detection, &CFormTarnDetection::signlSELParChanged, m_formChart, &CFormChart::updateFilterLabel);
    // New impulse parameters take effect when the octave plots are built again.
    connect(detection, &CFormTarnDetection::signlImpParChanged, model, &CModelChart::removeOctavePlots);

    CFormRetrieveData *retrieve = m_formDeviceSetup->m_settingsPage->retrieveTab();
    // Without a retrieval page nothing is wired, and the retrieval entries keep the state
    // createPages() gave them.
    if (retrieve) {
        retrieve->setCursorWindow(this);
        connect(retrieve, &CFormRetrieveData::signalRetrRegChanged, this, &MainWindow::handleRetrRgmChanged);
    }

    connect(model, &CModelChart::signalStreamRegWAVFFT, this, &MainWindow::setStreamingMenu);
    connect(m_formChart, &CFormChart::signalStreamRegWAVFFT, this, &MainWindow::setStreamingMenu);
    // Loading emits the overload with the page flag; the one without it is never emitted.
    connect(model, qOverload<QMap<QString, int>, bool>(&CModelChart::signalFileForPlayLoaded), this,
            [this](const QMap<QString, int> &playFiles) {
                // A load that brought no files leaves Play and Stop as they were, so files loaded
                // earlier can still be played.
                if (playFiles.isEmpty())
                    return;
                ui->actPlayFile->setEnabled(true);
                ui->actStopPlaying->setEnabled(false);
            });
    connect(model, &CModelChart::signalFileForPlayStarted, this, [this] {
        ui->actPlayFile->setEnabled(false);
        ui->actStopPlaying->setEnabled(true);
    });
    connect(model, &CModelChart::signalFileForPlayStopped, this, [this] {
        ui->actPlayFile->setEnabled(true);
        ui->actStopPlaying->setEnabled(false);
    });
    connect(model, &CModelChart::signalStreamRgmChanged, this, &MainWindow::handleChartRgmChanged);
    connect(m_formChart, &CFormChart::signalAudioOnOff, this, &MainWindow::handleAudioOnOff);
    connect(m_formChart, &CFormChart::signalAudioEnabled, ui->actAudioOnOff, &QAction::setEnabled);
    // A click goes to the chart page, and the page's signalAudioOnOff brings the resulting state
    // back to handleAudioOnOff. That handler uses setChecked(), which emits no triggered, so the
    // round trip ends there.
    connect(ui->actAudioOnOff, &QAction::triggered, m_formChart, &CFormChart::setAudioChecked);
    connect(model, &CModelChart::signalSetCursor, this, &QWidget::setCursor);
}

// Each menu is joined in two directions. A click runs the handler bound to the entry, which
// changes the charts; a change reported by the charts runs a set...Menu method, which merely marks
// the entry and calls no handler, so the two cannot chase each other.
void MainWindow::connectChoiceMenus()
{
    const auto bindAll = [this](ChoiceHandler handler, QMenu *menu,
                                std::initializer_list<std::pair<QAction *, unsigned>> entries) {
        for (const auto &[action, value] : entries)
            bindMenuAction(handler, menu, action, value);
    };
    bindAll(ChoiceHandler::ShowSpectrum, ui->menuShowSpectrum,
            {{ui->actShowFFT, FFT_DISP_SPECTRUM},
             {ui->actShowMultipleFFT, FFT_DISP_MULTIPLE_FFT},
             {ui->actShowPkRMS, FFT_DISP_PKRMS},
             {ui->actShowWave, FFT_DISP_WAVE},
             {ui->actShowImpulsesdB, FFT_DISP_IMPULSES_DB},
             {ui->actShowImpulsesuPa, FFT_DISP_IMPULSES_UPA},
             {ui->actShowClick, FFT_DISP_CLICK},
             {ui->actShowOffSpectrum, FFT_DISP_NONE}});
    connect(modelChart(), &CModelChart::signalRegFFTChng, this, &MainWindow::setFFTMenu);
    bindAll(ChoiceHandler::ShowSpectrogram, ui->menuShowSpectrogram,
            {{ui->actShowWAV, WAVE_DISP_SPECTROGRAM},
             {ui->actShowOctave, WAVE_DISP_THIRD_OCTAVE},
             {ui->actShowOffSpectrogram, WAVE_DISP_NONE}});
    connect(modelChart(), &CModelChart::signalRegWAVEChng, this, &MainWindow::setWAVEMenu);
    bindAll(ChoiceHandler::PlotSize, ui->menuExpand,
            {{ui->actShrinkToFit, CReferencesSettings::PlotsShrinkToFit},
             {ui->actExpandPlots, CReferencesSettings::PlotsExpand},
             {ui->actMaxExpand, CReferencesSettings::PlotsMaxExpand}});
    connect(m_formChart, &CFormChart::signalPlotSizeChanged, this,
            [this](CReferencesSettings::PlotSizeMode size) { setExpandMenu(int(size)); });
    bindAll(ChoiceHandler::PlotGroup, ui->menuGroup,
            {{ui->actByChannel, CReferencesSettings::GroupByChannel},
             {ui->actByPlotType, CReferencesSettings::GroupByPlotType}});
    connect(m_formChart, &CFormChart::signalPlotGroupChanged, this,
            [this](CReferencesSettings::PlotGrouping group) { setGroupMenu(int(group)); });
    bindAll(ChoiceHandler::StreamingRegime, ui->menuStreaming,
            {{ui->actWAVStreaming, TarnDeviceSettings::StreamWaves},
             {ui->actFFTStreaming, TarnDeviceSettings::StreamSpectra}});
}

// An index of -1, sent when no tab is left, gives a null page and no message. The test of the page
// before each comparison matters: a null page would otherwise equal a form that has not been
// created yet.
void MainWindow::showTabStatus(int index)
{
    QWidget *page = ui->mainTabWdg->widget(index);
    QString text;
    if (page && page == m_formChart)
        text = tr("Charts");
    else if (page && page == m_formTarnSetup)
        text = tr("Program Settings");
    else if (page && page == m_formDeviceSetup)
        text = tr("Device Settings");
    else
        return;
    showStatusMessage(ui->statusbar, text, 0);
}

// Brings a page to the front however deeply its tab widgets are nested. A null page gives an empty
// chain and changes nothing.
void MainWindow::showTab(QWidget *page)
{
    // The tab widgets from the page up to the window; each shows the next one down, outermost first.
    QList<std::pair<QTabWidget *, QWidget *>> chain;
    for (QWidget *w = page; w && w != this; w = w->parentWidget()) {
        // QTabWidget keeps its pages in an inner QStackedWidget, so a widget is a tab page when
        // its parent is a stack and the stack's parent is a tab widget. Other widgets on the way
        // up are passed over.
        auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget());
        auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
        if (tabs)
            chain.prepend({tabs, w});
    }
    // For a page P in tab widget T2, which itself lies on page Q of T1, the walk finds (T2, P)
    // first and then puts (T1, Q) before it, so T1 switches to Q and after that T2 to P.
    for (const auto &[tabs, shown] : chain)
        setCurrentTab(tabs, shown);
}

// The start argument is one of the page's own click slots, so a menu entry takes the same path as
// the page's button. The regime is set before the slot runs, so the slot finds it already in
// place.
void MainWindow::showRetrieveTab(CFormRetrieveData::RetrievRegime regime, void (CFormRetrieveData::*start)())
{
    CFormRetrieveData *retrieve = m_formDeviceSetup->m_settingsPage->retrieveTab();
    if (!retrieve)
        return;
    showTab(retrieve);
    retrieve->setRetrievRegime(regime, false);
    (retrieve->*start)();
}

// Stores in the entry all that a click needs: its value, its menu and its handler's number. The
// value is also what entryOfValue searches for, so it must be unique within one menu.
void MainWindow::bindMenuAction(ChoiceHandler handler, QMenu *menu, QAction *action, unsigned value)
{
    QVariantMap data;
    data.insert(QLatin1String(kReg), value);
    data.insert(QLatin1String(kMenu), QVariant::fromValue(static_cast<QObject *>(menu)));
    // The number is an index into kChoiceHandlers, so the order of ChoiceHandler must match that
    // table: 2 has to mean PlotGroup and 3 PlotSize. Changing one order without the other would
    // send clicks to the wrong handler.
    data.insert(QLatin1String(kFunc), static_cast<unsigned>(handler));
    action->setData(data);
    connect(action, &QAction::triggered, this, [this, action] {
        const QVariantMap map = action->data().toMap();
        const unsigned func = map.value(QLatin1String(kFunc)).toUInt();
        // The table has 5 handlers, so numbers 0 to 4 pass and 5 or more is dropped before it can
        // index past the end.
        if (func >= kChoiceHandlers.size())
            return;
        auto *menu = qobject_cast<QMenu *>(map.value(QLatin1String(kMenu)).value<QObject *>());
        (this->*kChoiceHandlers[func])(menu, action, map.value(QLatin1String(kReg)).toUInt());
    });
}

// The current choice is shown as the one disabled entry, and other code reads it back with
// isEnabled(). A null action leaves the menu with no choice marked. Since all entries are enabled
// first, a caller must disable again, afterwards, those that the streaming mode rules out.
void MainWindow::selectMenuAction(QMenu *menu, QAction *action)
{
    if (!menu)
        return;
    for (QAction *entry : menu->actions())
        entry->setEnabled(true);
    if (action)
        action->setEnabled(false);
}

void MainWindow::onShowSpectrum(QMenu *menu, QAction *action, unsigned value)
{
    // The current streaming choice is the disabled entry.
    const bool spectraStreamed = !ui->actFFTStreaming->isEnabled();
    // Refuses before anything is changed, so the menu, the model and the page keep the previous
    // display.
    if (spectraStreamed && displayNeedsWaveforms(value))
        return;
    selectMenuAction(menu, action);
    modelChart()->changeRegFFTMode(FFTMode(value));
    m_formChart->setDisplayFFT(int(value));
    // selectMenuAction has just enabled the whole menu, and a signalRegFFTChng from the model
    // would do so again through setFFTMenu. The waveform entries are therefore disabled after
    // both.
    if (spectraStreamed)
        setWaveDisplaysEnabled(false);
    showTab(m_formChart);
}

void MainWindow::onShowSpectrogram(QMenu *menu, QAction *action, unsigned value)
{
    const bool spectraStreamed = !ui->actFFTStreaming->isEnabled();
    // Third octave is the one choice in this menu that needs waveforms; the spectrogram and "off"
    // stay available while spectra are streamed.
    if (spectraStreamed && value == WAVE_DISP_THIRD_OCTAVE)
        return;
    selectMenuAction(menu, action);
    modelChart()->changeRegWAVEMode(WAVEMode(value));
    m_formChart->setDisplayWAV(int(value));
    // Must follow selectMenuAction, which enabled the octave entry along with the rest.
    if (spectraStreamed)
        ui->actShowOctave->setEnabled(false);
    showTab(m_formChart);
}

void MainWindow::onPlotSize(QMenu *menu, QAction *action, unsigned value)
{
    selectMenuAction(menu, action);
    // There may be no plot grid yet. The mode still goes to the chart page below, so the choice is
    // not lost.
    if (CModelChartPlotGridWidget *grid = modelChart()->plotGridWidget()) {
        grid->setPlotSizeMode(int(value));
        grid->adjustPlotSizes();
    }
    m_formChart->setPlotSizeMode(int(value));
    showTab(m_formChart);
}

void MainWindow::onPlotGroup(QMenu *menu, QAction *action, unsigned value)
{
    selectMenuAction(menu, action);
    if (CModelChartPlotGridWidget *grid = modelChart()->plotGridWidget()) {
        grid->setPlotGroupMode(int(value));
        grid->rebuildLayout();
    }
    m_formChart->setPlotGrouping(int(value));
    showTab(m_formChart);
}

// Marks the choice and passes it to the model. The waveform entries of the display menus are left
// to setStreamingMenu, which runs when the model or the chart page signals the streaming mode.
void MainWindow::onStreamingRegime(QMenu *menu, QAction *action, unsigned value)
{
    selectMenuAction(menu, action);
    // Anything other than StreamWaves counts as spectra, so the model receives one of the two
    // known modes whatever number the entry held.
    modelChart()->changeStreamRegWAVFFT(value == TarnDeviceSettings::StreamWaves
                                            ? TarnDeviceSettings::StreamWaves
                                            : TarnDeviceSettings::StreamSpectra);
    showTab(m_formChart);
}

namespace {

// The entry of the menu whose value ("reg") is the given one; null when none has it.
QAction *entryOfValue(QMenu *menu, unsigned value)
{
    for (QAction *entry : menu->actions()) {
        // An entry without data, such as a separator, gives an empty map. Without the contains()
        // test its missing value would read as 0 and match a search for 0.
        const QVariantMap map = entry->data().toMap();
        if (map.contains(QLatin1String(kReg)) && map.value(QLatin1String(kReg)).toUInt() == value)
            return entry;
    }
    return nullptr;
}

} // namespace

// Marks the mode without changing the charts. A mode that no entry carries leaves the whole menu
// enabled. The waveform entries are enabled too, so a caller with spectra streaming disables them
// afterwards, as loadJob does.
void MainWindow::setFFTMenu(FFTMode mode)
{
    selectMenuAction(ui->menuShowSpectrum, entryOfValue(ui->menuShowSpectrum, unsigned(mode)));
}

void MainWindow::setWAVEMenu(WAVEMode mode)
{
    selectMenuAction(ui->menuShowSpectrogram, entryOfValue(ui->menuShowSpectrogram, unsigned(mode)));
}

// A negative group means that no choice is to be marked. It is caught before the cast, which would
// turn -1 into a very large unsigned value.
void MainWindow::setGroupMenu(int group)
{
    selectMenuAction(ui->menuGroup, group < 0 ? nullptr : entryOfValue(ui->menuGroup, unsigned(group)));
}

void MainWindow::setExpandMenu(int size)
{
    selectMenuAction(ui->menuExpand, size < 0 ? nullptr : entryOfValue(ui->menuExpand, unsigned(size)));
}

// Works from the state of the waves entry, where disabled means waves are the current choice.
// After createPages() that entry is disabled, so a call with false takes the second branch: waves
// become selectable and FFT becomes the marked choice. A repeated call with false changes neither
// entry.
void MainWindow::setStreamingMenu(bool isWAV)
{
    if (isWAV && ui->actWAVStreaming->isEnabled()) {
        ui->actWAVStreaming->setEnabled(false);
        ui->actFFTStreaming->setEnabled(true);
    } else if (!isWAV && !ui->actWAVStreaming->isEnabled()) {
        ui->actWAVStreaming->setEnabled(true);
        ui->actFFTStreaming->setEnabled(false);
    }
    // Done outside the branches, because after a click onStreamingRegime has already marked the
    // streaming entry: neither branch applies then, yet the display entries still have to follow
    // the new mode.
    setWaveDisplaysEnabled(isWAV);
    ui->actShowOctave->setEnabled(isWAV);
}

// Covers the waveform entries of the spectrum menu only; the octave entry sits in the other menu
// and is switched separately. The list has to agree with displayNeedsWaveforms, by which
// onShowSpectrum refuses a choice.
void MainWindow::setWaveDisplaysEnabled(bool on)
{
    for (QAction *action :
         {ui->actShowPkRMS, ui->actShowWave, ui->actShowImpulsesdB, ui->actShowImpulsesuPa, ui->actShowClick})
        action->setEnabled(on);
}

// With no files loaded both entries are off. With files exactly one is on: Stop during a replay,
// Play otherwise.
void MainWindow::handleChartRgmChanged(int sRegime)
{
    const bool replaying = isChartReplay(sRegime);
    const bool haveFiles = !modelChart()->playFiles().isEmpty();
    ui->actPlayFile->setEnabled(haveFiles && !replaying);
    ui->actStopPlaying->setEnabled(haveFiles && replaying);
}

// Each regime is turned into four switches that are applied together at the end. Searching and
// Cancelling leave all four off, so no further request can be started from the menu meanwhile.
void MainWindow::handleRetrRgmChanged(CFormRetrieveData::RetrievRegime retrRegime)
{
    bool find = false, load = false, remove = false, cancel = false;
    switch (retrRegime) {
    case CFormRetrieveData::Searching:
    case CFormRetrieveData::Cancelling:
        break;
    case CFormRetrieveData::FilesSelected:
        // Selected files can be loaded or removed, and a new search may still replace the
        // selection; there is no transfer to cancel yet.
        find = load = remove = true;
        break;
    case CFormRetrieveData::Downloading:
    case CFormRetrieveData::Removing:
        cancel = true;
        break;
    case CFormRetrieveData::NothingSelected:
    case CFormRetrieveData::Idle:
        find = true;
        break;
    // A regime not listed here leaves the entries as they are, instead of disabling them all
    // through the initial false values.
    default:
        return;
    }
    ui->actRetrFindFiles->setEnabled(find);
    ui->actRetrLoadFiles->setEnabled(load);
    ui->actRetrRemoveFiles->setEnabled(remove);
    ui->actRetrCancelAll->setEnabled(cancel);
}

// The text names what the next click will do, not the present state: while audio is on it reads
// "Turn Off".
void MainWindow::setAudioAction(bool on)
{
    ui->actAudioOnOff->setText(on ? tr("Turn Off") : tr("Turn On"));
    ui->actAudioOnOff->setChecked(on);
}

void MainWindow::handleAudioOnOff(bool isOn)
{
    ui->actAudioOnOff->setChecked(isOn);
    setAudioAction(isOn);
}

namespace {

// The current job wins over the file job, the same preference as in saveLastJobAtClose. The result
// is null when the controller has neither, so callers test it.
std::shared_ptr<TarnJob> currentOrFileJob(const TarnJobController &controller)
{
    std::shared_ptr<TarnJob> job = controller.currentJob();
    return job ? job : controller.fileJob();
}

void warnNoJobForFilter(QWidget *parent)
{
    // A free function has no tr() of its own, so these texts are looked up in the QObject
    // translation context; moving them into a class would change that context.
    QMessageBox::warning(parent, QObject::tr("Warning"),
                         QObject::tr("Please, add devices to connect with the current job. Files replaying "
                                     "will work with the filter with default parameters."),
                         QMessageBox::Ok);
}

} // namespace

void MainWindow::AudioFilterSettings()
{
    const std::shared_ptr<TarnJob> job = currentOrFileJob(*m_jobController);
    if (!job) {
        warnNoJobForFilter(this);
        return;
    }
    // exec() runs its own event loop, in which the controller may change jobs. The shared pointer
    // taken above keeps this job alive, and the edits are saved to the same job the dialog was
    // opened on.
    CDlgAudioFilter dialog(job, true, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The result is not used: a failed save is reported on the status line by saveLastJob, and the
    // new filter still takes effect for this session.
    saveLastJob(job);
    job->audioIrfilterChanged();
    modelChart()->setJobSettings();
}

void MainWindow::soundExposureSettings()
{
    if (!currentOrFileJob(*m_jobController)) {
        warnNoJobForFilter(this);
        return;
    }
    CDlgSoundExposureSet dialog(m_jobController, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The job is asked for again, since it may have been replaced while the dialog was open.
    // Should there be none by now, applySoundExposureJob returns without doing anything.
    applySoundExposureJob(currentOrFileJob(*m_jobController));
}

// The dialog's signals act on the charts while it is still open, so cancelling does not undo here
// what they have already changed; it skips the saving and the final chartOptionsApplied().
void MainWindow::showAdditionalOptions()
{
    CDlgAddChartOpt dialog(m_formChart->modelChart(), this);
    CModelChart *model = modelChart();
    CFormChart *form = m_formChart;
    // The model handles the new length before the page refreshes its labels, so the labels are
    // drawn after the change and not before it.
    connect(&dialog, &CDlgAddChartOpt::signalFFTLenChanged, this, [model, form] {
        model->handleFFTLenChanged();
        form->refreshFFTLabels();
    });
    connect(&dialog, &CDlgAddChartOpt::signalPwrSetChanged, this, [model, form] {
        model->handlePowerSettingsChanged();
        form->refreshRefType();
    });
    connect(&dialog, &CDlgAddChartOpt::sgnlRefreshRateChngd, this,
            [model] { model->handleRefreshRateChanged(); });
    connect(&dialog, &CDlgAddChartOpt::sgnlChartParamsChngd, this,
            [model] { model->handleChartParamsChanged(); });
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Without any job there is nothing to save, but the chart model is still told that the options
    // were accepted.
    if (const std::shared_ptr<TarnJob> job = currentOrFileJob(*m_jobController))
        saveLastJob(job);
    model->chartOptionsApplied();
}
