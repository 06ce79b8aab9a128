/*
 * Runs a monitor window that shows, per device, either trigger and impulse lines with trigger
 * state labels, or sensor status lines requested on a timer. The constructor builds the panels
 * from the work job and then connects the controller's signals. A window opened without devices
 * stays empty until a message lets checkDevWidgets build the panels. Messages are turned into
 * text, matched to a pane through the device id stored on the widgets, appended, and trimmed from
 * the front. Edits to battery settings go back to the job through m_setup.
 */
#include "app/shell/CDlgEpochMes.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "acoustics/KvlEpochProcessor.h"
#include "app/common/GuiFunctions.h"
#include "app/devicepanel/CModelDeviceSettings.h"
#include "app/shell/CDevContrMesWdg.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylJobSettings.h"
#include "hyiface/device/HylUtil.h"
#include "hyiface/protocol/HylStreamMessagePayload.h"
#include "hyiface/protocol/HylStreamMsgChunk.h"
#include "qtcommon/logging/KvlFFTFile.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "ui_cdlgepochmes.h"

namespace {

const char *const kDevIdProperty = "DevId";
const char *const kLabelStyle = "QLabel { background-color : #cedede; color : black; }";
const char *const kHydrel = "Hydrel";
const char *const kProgram = "Program";
// A panel's minimum height of 150 plus the layout spacing of 3; four panels take 612.
constexpr int kPanelHeight = 153;
constexpr int kTriggerFactor = 100;
constexpr int kStatusFactor = 500;
constexpr int kNoJobPollMs = 10000;

HylDeviceId devIdOf(const QObject *object)
{
    return object->property(kDevIdProperty).value<HylDeviceId>();
}

void setDevId(QObject *object, const HylDeviceId &devId)
{
    object->setProperty(kDevIdProperty, QVariant::fromValue(devId));
}

QString g6(double value)
{
    return QString::number(value, 'g', 6);
}

// The stored lines of one device as the pane shows them: the last `limit` of them, or all.
QString joinedLines(const QList<QString> &lines, bool lastOnly, int limit)
{
    // With 1200 stored lines and a limit of 1000 the first shown index is 200; with 1000 lines or
    // fewer it is 0. The lines are joined without a separator, so each must bring its own line
    // feed.
    const qsizetype first = lastOnly && lines.size() > limit ? lines.size() - limit : 0;
    QString text;
    for (qsizetype i = first; i < lines.size(); ++i)
        text += lines.at(i);
    return text;
}

} // namespace

// m_setup and m_trigStyle are initialised from other members, so m_jobController and
// m_styleFontSize must stay declared before them in the class. The parameter jobController has
// been moved from by then, which is why m_setup takes the member. initDevWidgets runs before
// connectAll, so the values it puts into the check box and spin boxes on this first build reach no
// handler.
CDlgEpochMes::CDlgEpochMes(std::shared_ptr<TarnJobController> jobController,
                           std::shared_ptr<CModelDeviceSettings> modelDevSettings, bool isFileJob,
                           MESSAGE_WIN_TYPE mwType, std::shared_ptr<TarnJob> fileJob,
                           std::shared_ptr<KvlFFTFile> fftFile, std::shared_ptr<KvlWAVFile> wavFile,
                           QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_CDlgEpochMes)
    , m_jobController(std::move(jobController))
    , m_modelDevSettings(std::move(modelDevSettings))
    , m_setup(m_jobController)
    , m_trigStyle(QStringLiteral("style=\"color: black; font-size: %1px; \"").arg(m_styleFontSize))
    , m_isFileJob(isFileJob)
    , m_fileJob(std::move(fileJob))
    , m_fftFile(std::move(fftFile))
    , m_wavFile(std::move(wavFile))
    , m_winState(Qt::WindowNoState)
    , m_prevWinState(Qt::WindowNoState)
    , m_mwType(mwType)
{
    ui->setupUi(this);
    initDevWidgets(true);
    connectAll();
}

CDlgEpochMes::~CDlgEpochMes()
{
    delete ui;
}

std::shared_ptr<TarnJob> CDlgEpochMes::workJob() const
{
    if (m_isFileJob && m_fileJob)
        return m_fileJob;
    return m_jobController ? m_jobController->currentJob() : nullptr;
}

CDevContrMesWdg *CDlgEpochMes::devButtons() const
{
    return m_devContrWdg;
}

void CDlgEpochMes::restoreWindowState()
{
    setWindowState(m_prevWinState);
}

// The event arrives after the state has changed, so m_winState still holds the old state and
// windowState() the new one. When a maximised window is minimised, m_prevWinState becomes
// maximised, and restoreWindowState returns to that.
void CDlgEpochMes::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        m_prevWinState = m_winState;
        m_winState = windowState();
    }
    QDialog::changeEvent(event);
}

void CDlgEpochMes::closeDlg()
{
    close();
}

// Replaces QDialog's handling: the event starts out accepted, so the window closes unless a
// receiver ignores it. The pointer is valid only during this call, so a receiver has to be
// connected directly, not queued.
void CDlgEpochMes::closeEvent(QCloseEvent *event)
{
    emit signalDlgEpochClosed(event);
}

// Empties the panes only. The stored epoch lines stay where they are, so toggling the check box of
// the trigger window brings them back through fillEpochMess.
void CDlgEpochMes::clearMes()
{
    for (QTextEdit *pane : std::as_const(m_textEdits))
        pane->clear();
}

// ---- building ------------------------------------------------------------------------------------

void CDlgEpochMes::initDevWidgets(bool firstBuild)
{
    ui->lblStatus->clear();
    if (m_mwType == BatteryStatus) {
        setWindowTitle(tr("Battery and Temperature/Humidity Status"));
        ui->lblStatus->hide();
        ui->grbRecordPrms->setMinimumHeight(40);
        m_maxEvents = 100;
    } else {
        ui->grbRecordPrms->hide();
    }
    ui->chbShowLast1000->setText(tr("Show Last %1 events").arg(m_maxEvents));

    const std::shared_ptr<TarnJob> job = workJob();
    if (!job || job->channelDevices().isEmpty())
        return;

    ui->chbShowLast1000->setChecked(true);
    if (m_isFileJob && m_fileJob)
        m_setup.copyProgramTriggers(m_fileJob);

    if (job->numDevToWork() < 2) {
        ui->scaDevices->hide();
    } else {
        m_devContrWdg = new CDevContrMesWdg(ui->scaDevices, job);
        ui->scaDevices->setContentsMargins(0, 0, 0, 0);
        ui->scaDevices->setWidget(m_devContrWdg);
        connect(m_devContrWdg, &CDevContrMesWdg::signalContrDevBtn, this, &CDlgEpochMes::showDevPanel);
    }
    // setWindowFlags hides a window that is already visible, so a later build must not repeat it.
    if (firstBuild)
        setWindowFlags(Qt::Window);

    auto *contents = new QWidget(ui->scaEpochMes);
    contents->setContentsMargins(0, 0, 0, 0);
    auto *layout = new QVBoxLayout(contents);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(3);
    // The old contents, and every pane in them, go with setWidget.
    m_textEdits.clear();
    m_progTrigLabels.clear();
    m_devTrigLabels.clear();
    m_devGroups.clear();
    ui->scaEpochMes->setWidget(contents);

    for (const HylDeviceId &channel : job->channelDevices())
        for (const HylDeviceId &devId : channel.membersOrSelf())
            addDevPanel(devId, contents);
    contents->setMinimumHeight(kPanelHeight * int(m_devGroups.size()));
    contents->setMinimumWidth(300);

    if (m_mwType == EpochMessages) {
        fillEpochMess();
        for (const HylDeviceId &devId : job->channelDevices()) {
            if (const std::shared_ptr<HylDevice> device = m_jobController->devByDevID(devId)) {
                updateDevTriggers(devId, device->triggers());
                checkDevLogMode(*device);
            }
            if (job->hasActiveTriggers())
                updateProgTriggers(devId, job->triggersByDevId(devId));
        }
    } else {
        CLogSettings &log = job->logSettings();
        ui->lneBatteryDir->setText(log.batteryDir());
        // Read before the handlers change them: on a later build the handlers store the same values again.
        const int length = log.logBatteryLength();
        const int interval = log.logBatteryInterv();
        ui->spbBatLogLength->setValue(length);
        ui->spbBatInterv->setValue(interval);
    }
}

// Builds the panels late for a window opened before the job had devices. Once a panel exists this
// does nothing, so a handler can call it for each message without rebuilding or losing text.
void CDlgEpochMes::checkDevWidgets()
{
    if (!m_devGroups.isEmpty())
        return;
    const std::shared_ptr<TarnJob> job = workJob();
    if (job && !job->channelDevices().isEmpty())
        initDevWidgets(false);
}

// Adds a group box with its pane and, for the trigger window, a row of status labels, all tagged
// with the id because later lookups compare ids, not positions. A label is made only if active
// triggers exist at this moment; connectAll closes the window on signalJobTrigChanged and
// signalTrigUdated, so the set of labels is not adjusted in place.
void CDlgEpochMes::addDevPanel(const HylDeviceId &devId, QWidget *contents)
{
    auto *group = new QGroupBox(QString::fromStdString(devId.friendlyName()), contents);
    group->setMinimumSize(300, 150);
    group->setAlignment(Qt::AlignHCenter);
    setDevId(group, devId);
    contents->layout()->addWidget(group);
    m_devGroups.append(group);

    auto *layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    auto *pane = new QTextEdit(group);
    pane->setMinimumSize(297, 80);
    setDevId(pane, devId);
    layout->addWidget(pane);
    m_textEdits.append(pane);

    if (m_mwType != EpochMessages)
        return;
    auto *status = new QGroupBox(tr("Trigger's Status"), group);
    status->setMinimumSize(297, 50);
    setDevId(status, devId);
    auto *labels = new QHBoxLayout(status);
    labels->setContentsMargins(0, 0, 0, 0);
    labels->setSpacing(1);
    layout->addWidget(status);
    const std::shared_ptr<HylDevice> device = m_jobController->devByDevID(devId);
    if (device && device->hasActiveTriggers())
        addTrigLabel(labels, devId, QLatin1String(kHydrel), &m_devTrigLabels);
    const std::shared_ptr<TarnJob> job = workJob();
    if (job && job->hasActiveTriggers())
        addTrigLabel(labels, devId, QLatin1String(kProgram), &m_progTrigLabels);
}

// The text is a placeholder until setTriggerLabels replaces it with the real states. The label is
// created without a parent; adding it to the layout gives it to the status box, which then owns
// it.
void CDlgEpochMes::addTrigLabel(QLayout *layout, const HylDeviceId &devId, const QString &title,
                                QList<QLabel *> *labels)
{
    auto *label = new QLabel(title + QStringLiteral(": 1, 2, 3, 4, 5"));
    setDevId(label, devId);
    label->setStyleSheet(QLatin1String(kLabelStyle));
    label->setToolTip(triggerLegend());
    layout->addWidget(label);
    labels->append(label);
}

QString CDlgEpochMes::triggerLegend()
{
    static const struct
    {
        const char *colour;
        const char *text;
    } rows[] = {
        {"#808080", "No Signal, Event Inactive"},
        {"#1e90ff", "Signal Present, Event Inactive"},
        {"#228b22", "Signal Present, Event Active"},
        {"#eabe46", "No Signal, Event Active"},
        {"#bebebe", "Trigger Disabled"},
    };
    QString legend;
    for (const auto &row : rows)
        legend += QStringLiteral(
                      "<p style=\"background-color: #f2f5f5; margin:0px;\"><span style=\"font-size:9pt; "
                      "font-weight:700; color:%1;\">%2</span></p>")
                      .arg(QLatin1String(row.colour), QLatin1String(row.text));
    return legend;
}

// Runs once, from the constructor. A later panel build must not repeat it, since a second
// connection to the same slot would append each message twice. The window type decides which
// signals are connected, and the message handlers check the type again.
void CDlgEpochMes::connectAll()
{
    TarnJobController *controller = m_jobController.get();
    if (m_mwType == EpochMessages) {
        connect(controller, &TarnJobController::signalTrigActive, this, &CDlgEpochMes::handleTrigActive);
        connect(controller, &TarnJobController::signalTrigActiveSt, this, &CDlgEpochMes::handleTrigActiveSt);
        connect(controller, &TarnJobController::signalStreamTrigStatus, this,
                &CDlgEpochMes::handleStreamTrigStatus);
        connect(controller, &TarnJobController::impStatsReady, this, &CDlgEpochMes::handleImp);
        if (const std::shared_ptr<TarnJob> current = controller->currentJob())
            connect(current.get(), &TarnJob::signalJobTrigChanged, this, &QWidget::close);
        connect(controller, &TarnJobController::signalTrigUdated, this, &QWidget::close);
        connect(ui->chbShowLast1000, &QCheckBox::toggled, this, &CDlgEpochMes::fillEpochMess);
    } else {
        connect(controller, &TarnJobController::signalStreamStatusData, this,
                &CDlgEpochMes::handleStreamStatusData);
        connect(&m_timer, &QTimer::timeout, this, &CDlgEpochMes::pollStatus);
        pollStatus();
        startBatteryTimer();
        connect(ui->btnFolderBrowse, &QPushButton::clicked, this, &CDlgEpochMes::browseBatteryFolder);
        connect(ui->spbBatLogLength, &QSpinBox::valueChanged, this, &CDlgEpochMes::setBatteryLength);
        connect(ui->spbBatInterv, &QSpinBox::valueChanged, this, &CDlgEpochMes::setBatteryInterval);
        connect(ui->chbBatLog, &QCheckBox::stateChanged, this,
                [this](int state) { recBattery(Qt::CheckState(state)); });
    }
    connect(ui->btnClose, &QPushButton::clicked, this, &CDlgEpochMes::closeDlg);
    connect(ui->btnClear, &QPushButton::clicked, this, &CDlgEpochMes::clearMes);
    connect(controller, &TarnJobController::disconnectJobRqst, this, &QWidget::close);
}

// ---- device panels and trigger labels ----------------------------------------------------------

void CDlgEpochMes::showDevPanel(const HylDeviceId &devId, bool show)
{
    if (!workJob())
        return;
    // The pane of a hidden panel stays in m_textEdits, so it goes on collecting messages and shows
    // them when the panel comes back.
    for (QGroupBox *group : std::as_const(m_devGroups)) {
        if (devIdOf(group) == devId) {
            group->setVisible(show);
            return;
        }
    }
}

void CDlgEpochMes::updateDevTriggers(const HylDeviceId &devId, const TriggerList &triggers)
{
    setTriggerLabels(m_devTrigLabels, devId, triggers, QStringLiteral("<u><b>Hydrel: </b></u>"));
}

void CDlgEpochMes::updateProgTriggers(const HylDeviceId &devId, const TriggerList &triggers)
{
    setTriggerLabels(m_progTrigLabels, devId, triggers, QStringLiteral("<u><b>Program: </b></u>"));
}

// Rewrites the text of each label tagged with this device. A device without such a label, because
// it had no active triggers when its panel was built, is passed over without effect.
void CDlgEpochMes::setTriggerLabels(const QList<QLabel *> &labels, const HylDeviceId &devId,
                                    const TriggerList &triggers, const QString &title)
{
    if (m_mwType != EpochMessages)
        return;
    for (QLabel *label : labels) {
        if (devIdOf(label) == devId)
            label->setText(CModelDeviceSettings::triggersStatusHtml(triggers, m_trigStyle, title,
                                                                    m_trigFontSize, false));
    }
}

void CDlgEpochMes::handleStreamTrigStatus(std::vector<std::shared_ptr<HylTrigger>> triggers,
                                          HylDeviceId devId)
{
    updateDevTriggers(devId, triggers);
}

// Refreshes the program labels only; unlike handleTrigActive it writes no line into a pane. The
// states come from the work job, not from the signal.
void CDlgEpochMes::handleTrigActiveSt(SActiveTrigger actTrig)
{
    if (m_mwType != EpochMessages)
        return;
    const std::shared_ptr<TarnJob> job = workJob();
    if (job && actTrig.trigType == TrigProgram)
        updateProgTriggers(actTrig.devId, job->triggersByDevId(actTrig.devId));
}

void CDlgEpochMes::checkDevLogMode(const KvlDevice &device)
{
    if (m_mwType != EpochMessages)
        return;
    const HylJobSettings &settings = device.jobSettings();
    if (settings.wavLogMode() != HYL_LOG_ON && settings.fftLogMode() != HYL_LOG_ON)
        return;
    ui->lblStatus->setText(QString::fromStdString(device.friendlyName())
                           + tr(" has WAVE or FFT logging mode. Triggers messages stream from device is "
                                "impossible in this mode."));
    const QString colour = colorTheme == ColorThemeDark
                               ? QStringLiteral("background-color: #994703;")
                               : QStringLiteral("background-color: rgb(255, 115, 0);");
    ui->lblStatus->setStyleSheet(QStringLiteral("QLabel { ") + colour + QStringLiteral(" }"));
}

// ---- message panes -----------------------------------------------------------------------------

QTextEdit *CDlgEpochMes::paneOf(const HylDeviceId &devId) const
{
    for (QTextEdit *pane : m_textEdits) {
        if (devIdOf(pane) == devId)
            return pane;
    }
    return nullptr;
}

// insertPlainText writes at the pane's cursor, which the user may have moved, so it goes to the
// end first. The second move scrolls the newest text into view. No line feed is added; the text
// has to bring its own.
void CDlgEpochMes::appendToPane(QTextEdit *pane, const QString &text)
{
    pane->moveCursor(QTextCursor::End);
    pane->insertPlainText(text);
    pane->moveCursor(QTextCursor::End);
}

void CDlgEpochMes::limitMesText(int factor, QTextEdit *pane)
{
    // The limit is in characters, not lines. For trigger lines it is 100 * 1000 = 100,000 with the
    // box checked and 300,000 without; for status lines it is 500 * 100 = 50,000 and 150,000.
    const qsizetype limit = qsizetype(factor) * m_maxEvents * (ui->chbShowLast1000->isChecked() ? 1 : 3);
    // The plain text's length: the document counts one more, its last paragraph's end.
    const qsizetype length = pane->document()->characterCount() - 1;
    if (length > limit) {
        // The same text as cutting the plain text and setting the rest again, but the document keeps the
        // layout of every paragraph that stays: a line costs a fraction of a millisecond at the limit where
        // setting the whole text again costs tens.
        QTextCursor cursor(pane->document());
        // Selects the surplus at the start: with 100,250 characters and a limit of 100,000 the
        // first 250 go. The cut counts characters, so the first line left may begin in its middle.
        cursor.setPosition(0);
        cursor.setPosition(int(length - limit), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    pane->moveCursor(QTextCursor::End);
}

// Replaces the text of all panes with the stored lines. A live window takes them from the
// controller; a file window takes them from the wave or spectrum file that matches the file job's
// stream regime. If neither matches, or the file is missing, stored stays empty and the panes are
// only cleared.
void CDlgEpochMes::fillEpochMess()
{
    setCursor(Qt::WaitCursor);
    if (m_mwType == EpochMessages) {
        KvlEpochLog stored;
        if (!m_isFileJob) {
            stored = m_jobController->epochLogLists();
        } else if (m_fileJob) {
            const TarnDeviceSettings::JobDevStreamRegime regime = m_fileJob->regComStream();
            if (regime == TarnDeviceSettings::StreamWaves && m_wavFile)
                stored = m_wavFile->epochLogLists();
            else if (regime == TarnDeviceSettings::StreamSpectra && m_fftFile)
                stored = m_fftFile->epochLogLists();
        }
        // This counts lines, while limitMesText counts characters. With the box unchecked all
        // stored lines are shown, until a later message trims the panes to the character limit.
        const bool lastOnly = ui->chbShowLast1000->isChecked();
        for (QTextEdit *pane : std::as_const(m_textEdits)) {
            pane->clear();
            const auto found = stored.constFind(devIdOf(pane));
            if (found == stored.cend())
                continue;
            appendToPane(pane, joinedLines(*found, lastOnly, m_maxEvents));
        }
    }
    setCursor(Qt::ArrowCursor);
}

// File mode returns the defaults 25 and 4. A waveform job with no device keeps the default
// interval, while a spectrum job starts from 0 and stays there unless the device yields a usable
// rate.
CDlgEpochMes::LineNumbers CDlgEpochMes::lineNumbers(bool fileMode, bool waveformJob, const KvlDevice *device,
                                                    int measEventDur)
{
    LineNumbers numbers;
    if (fileMode)
        return numbers;
    if (waveformJob && device) {
        // The spectra the program computes of the device's waveform, as its epoch processor counts them.
        numbers.updateRate = TarnJobController::epochUpdateRate(device->jobSettings(), true);
    } else if (!waveformJob) {
        numbers.updateRate = 0;
        if (device) {
            const HylJobSettings &settings = device->jobSettings();
            // The rate the device reported, not the default that stands in for a missing one: a device
            // whose rate is not known yet has no update interval.
            const double seconds
                = HylJobSettings::calcFftUpdateRate(float(settings.fftAccum()), float(settings.realFftRate()),
                                                    float(FFT_Params_WAV.snapshot().ptsBtwFft));
            // Rounds down to whole hundredths: 0.128 s gives 12, and anything under 0.01 s gives
            // 0. A value beyond the range of int is clamped below, as converting it would be
            // undefined.
            const double hundredths = std::floor(100.0 * seconds);
            // A device without a spectrum rate has no update interval: 0, never a converted infinity.
            if (std::isfinite(hundredths) && hundredths > 0.0)
                numbers.updateRate = hundredths >= double(std::numeric_limits<int>::max())
                                         ? std::numeric_limits<int>::max()
                                         : int(hundredths);
        }
    }
    // Converts seconds to hundredths and counts whole update intervals: 2 s at 25 gives 8, 1 s at
    // 12 gives 8, and 1 s at 150 gives 0. The check on updateRate prevents a division by zero, and
    // qint64 keeps the product from overflowing for long durations.
    if (numbers.updateRate > 0 && measEventDur > 0)
        numbers.eventUpdates = int(qint64(measEventDur) * 100 / numbers.updateRate);
    return numbers;
}

// Updates the device's labels, then writes a line to its pane, then updates the program labels. In
// file mode no live device is looked up, so device stays null and lineNumbers returns its
// defaults.
void CDlgEpochMes::handleTrigActive(SActiveTrigger actTrig)
{
    if (m_mwType != EpochMessages)
        return;
    const std::shared_ptr<TarnJob> job = workJob();
    if (!job)
        return;
    checkDevWidgets();

    std::shared_ptr<HylDevice> device;
    if (!m_isFileJob) {
        device = m_jobController->devByDevID(actTrig.devId);
        // A HYL_DEV_PELLOW device not found under its id is looked up by the network address that
        // the id carries.
        if (!device && actTrig.devId.devType() == HYL_DEV_PELLOW)
            device
                = m_jobController->devByIPAddr(QHostAddress(actTrig.devId.netHostInfo().ipAddress().toInt()));
        // Outside file mode device is not null past this point, which the device->triggers() call
        // below relies on.
        if (!device)
            return;
    }
    const bool isProgram = actTrig.trigType == TrigProgram;
    const int measEventDur = job->epochSettings().measEventDur();
    const LineNumbers numbers = lineNumbers(
        m_isFileJob, job->regComStream() == TarnDeviceSettings::StreamWaves, device.get(), measEventDur);
    if (!m_isFileJob && actTrig.trigType == TrigDevice)
        updateDevTriggers(actTrig.devId, device->triggers());

    // This state only refreshes the labels and leaves no line in the pane.
    if (actTrig.state != ACT_TRIG_DEVICE_SEEN_ACTIVE) {
        const QDateTime when = dateTimeFromSecs(actTrig.time, isProgram);
        const QString line = actTrig.logMes(when, numbers.updateRate, measEventDur, numbers.eventUpdates);
        for (QTextEdit *pane : std::as_const(m_textEdits)) {
            if (devIdOf(pane) == actTrig.devId)
                appendToPane(pane, line);
        }
        for (QTextEdit *pane : std::as_const(m_textEdits))
            limitMesText(kTriggerFactor, pane);
    }
    if (isProgram)
        updateProgTriggers(actTrig.devId, job->triggersByDevId(actTrig.devId));
}

// Appends one line per impulse. The cursor is moved to the end once, since each insertion leaves
// it behind the inserted text; trimming waits until the batch is in. A null batch or a device
// without a pane is ignored.
void CDlgEpochMes::handleImp(std::shared_ptr<SImpulseStatistics> imps, HylDeviceId devId)
{
    if (m_mwType != EpochMessages || !imps)
        return;
    checkDevWidgets();
    QTextEdit *pane = paneOf(devId);
    if (!pane)
        return;
    pane->moveCursor(QTextCursor::End);
    for (const SImpulseStatistics::SIMP &imp : imps->impulses)
        pane->insertPlainText(KvlEpochProcessor::impulseLine(imps->timeStamp, imp));
    limitMesText(kTriggerFactor, pane);
}

// ---- status lines and battery logging ------------------------------------------------------------

QString CDlgEpochMes::statusLine(const HylStatusDataPayload &payload, const QDateTime &now)
{
    const std::shared_ptr<const HylStreamTempHumidChunk> env = payload.temhumChunk();
    const std::shared_ptr<const HylStreamBatteryChunk> batt = payload.battChunk();
    if (!env && !batt)
        return {};
    QString line = now.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss - "));
    if (env)
        line += QStringLiteral("Temp. (C): ") + g6(env->temperature() * 0.1)
                + QStringLiteral(", Rel. Hum. (%): ") + g6(env->humidity() * 0.1);
    if (env && batt)
        line += QStringLiteral(", ");
    if (batt) {
        // The power note is derived from the charge state alone: HYL_BATT_DISCHARGING counts as
        // disconnected, any other state as connected.
        const HylBattStatus state = batt->battStat();
        line += QStringLiteral("Batt. (%): ") + g6(batt->battPercent()) + QStringLiteral(" (")
                + QString::fromStdString(HylUtil::chargeBattStatusStr(state)) + QStringLiteral("),")
                + (state == HYL_BATT_DISCHARGING ? QStringLiteral("(External Power is disconnected.)")
                                                 : QStringLiteral("(External Power is connected.)"))
                + QStringLiteral(",Charge (mAh): ") + QString::number(batt->battCharge())
                + QStringLiteral(",Capacity (mAh): ") + QString::number(batt->battCapacity())
                + QStringLiteral(",Current (mAh): ") + QString::number(batt->battCurrent())
                + QStringLiteral(",Voltage (mV): ") + QString::number(batt->battVoltage())
                + QStringLiteral(",Bat. Tempr. (°C): ") + g6(batt->battTemperature() * 0.1)
                + QStringLiteral(",Board Voltage (mV): ") + QString::number(batt->battBoardVoltage())
                + QStringLiteral(",Microproc. Voltage (mV): ")
                + QString::number(batt->battMicroprocVoltage());
    }
    return line;
}

// The stamp is this computer's clock at handling time, not a device time. A payload without
// readings returns before checkDevWidgets and so builds no panels. The line feed that statusLine
// leaves out is added when appending.
void CDlgEpochMes::handleStreamStatusData(std::shared_ptr<HylStatusDataPayload> spStatus, HylDeviceId devId)
{
    if (m_mwType != BatteryStatus || !spStatus)
        return;
    const QString line = statusLine(*spStatus, QDateTime::currentDateTime());
    if (line.isEmpty())
        return;
    checkDevWidgets();
    if (QTextEdit *pane = paneOf(devId))
        appendToPane(pane, line + QLatin1Char('\n'));
    for (QTextEdit *pane : std::as_const(m_textEdits))
        limitMesText(kStatusFactor, pane);
}

void CDlgEpochMes::pollStatus()
{
    m_jobController->sensorsStart(1);
}

// The interval is read from the controller's current job, even in file mode. 30 s gives 30,000 ms;
// no job, zero or a negative value gives the 10,000 ms fallback.
void CDlgEpochMes::startBatteryTimer()
{
    const std::shared_ptr<TarnJob> current = m_jobController->currentJob();
    const int seconds = current ? current->logSettings().logBatteryInterv() : 0;
    // A job file without a usable interval must not make the timer ask the devices without pause.
    m_timer.setInterval(seconds > 0 ? seconds * 1000 : kNoJobPollMs);
    m_timer.start();
}

void CDlgEpochMes::setBatteryLength(int length)
{
    m_setup.editJob(workJob(), [length](TarnJob &job) { job.logSettings().setLogBatteryLength(length); });
}

// Stores the interval in the job and applies it to the running timer. Changing the interval
// restarts the wait, so the next request comes a full new interval after the edit.
void CDlgEpochMes::setBatteryInterval(int seconds)
{
    m_setup.editJob(workJob(), [seconds](TarnJob &job) { job.logSettings().setLogBatteryInterv(seconds); });
    m_timer.setInterval(seconds * 1000);
}

void CDlgEpochMes::browseBatteryFolder()
{
    // The job is held from before the folder dialog, so the chosen folder goes to that job even if
    // another becomes current meanwhile. An empty result leaves the stored folder as it was.
    const std::shared_ptr<TarnJob> job = workJob();
    if (!job)
        return;
    const QString folder = selectDirectory(ui->lneBatteryDir, this);
    if (!folder.isEmpty())
        m_setup.editJob(job, [&folder](TarnJob &edited) { edited.logSettings().setBatteryDir(folder); });
}

// A partially checked box counts as off.
void CDlgEpochMes::recBattery(Qt::CheckState state)
{
    m_setup.setBatteryLogging(state == Qt::Checked);
}
