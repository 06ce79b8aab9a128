/*
 * Edits the program's epoch triggers in rows of widgets kept by a CModelTriggers, together with a
 * few job-wide switches. The switches are stored in the current job as soon as they change, but
 * the rows reach a job only through applyProgTriggers() or applyToFileJob(). Each way out of the
 * rows (apply, save to a file, send to the device) first runs collectProgTriggers(), which
 * rebuilds the shared list m_model->m_triggers; showTriggers() goes the other way, from a list to
 * the rows. Because that list is rebuilt so often, it reflects the rows only right after a
 * collection or a load. m_loadingOtherJob keeps the switch handlers from storing another job's
 * values in the current one.
 */
#include "app/jobsetup/CFormTarnEpoch.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <algorithm>
#include <cstdlib>

#include "app/common/GuiFunctions.h"
#include "app/jobsetup/CModelTriggers.h"
#include "app/jobsetup/SetupTabFields.h"
#include "hyiface/protocol/HylTrigger.h"
#include "qtcommon/settings/KvlSettingsFile.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "ui_cformtarnepoch.h"

namespace {

// The upper bound of the rows' frequency boxes once triggers are shown (Hz).
constexpr int kMaxTriggerFreqHz = 204800;

// Uses the form's static tr() because a free function has no translation context of its own.
QString noJobText()
{
    return CFormTarnEpoch::tr("Please, setup new job. Current job is unavailable "
                              "or you haven't added any devices.");
}

} // namespace

CFormTarnEpoch::CFormTarnEpoch(QWidget *parent, std::shared_ptr<TarnJobController> jobController)
    : QWidget(parent)
    , ui(new Ui_CFormTarnEpoch)
    , m_jobController(std::move(jobController))
{
    ui->setupUi(this);
    // The model has two owners, this form as its parent and the shared pointer, which is why the
    // destructor has to detach it before letting go.
    m_model = std::make_shared<CModelTriggers>(m_jobController, this);
    m_model->m_isDevice = false;
    init();
    // Last, so that filling the boxes above runs none of the handlers.
    createConnections();
}

CFormTarnEpoch::~CFormTarnEpoch()
{
    delete ui;
    // The main window may still hold the model for a moment: it goes with its last owner, never with the
    // tab's children.
    if (m_model)
        m_model->setParent(nullptr);
    m_model.reset();
    m_jobController.reset();
}

void CFormTarnEpoch::setStatusBar(QStatusBar *statusBar)
{
    m_statusBar = statusBar;
    m_model->setStatusBar(statusBar);
}

void CFormTarnEpoch::status(const QString &text, unsigned level, int lifetimeSec) const
{
    showStatusMessage(m_statusBar, text, level, lifetimeSec);
}

void CFormTarnEpoch::init()
{
    // The rows must be found before clearProgTriggers() can empty and disable them. Only the
    // switches are read from the current job here; its triggers appear with showJobTriggers() or
    // loadJobSettings().
    m_model->findTriggerWidgets(this, false);
    clearProgTriggers();
    loadEpochSettings(m_jobController ? m_jobController->currentJob() : nullptr);
}

void CFormTarnEpoch::createConnections()
{
    // Evaluated at each signal, not once at connection time, so it sees m_loadingOtherJob as it
    // stands while the boxes are being filled. The handlers copy it, since this local is gone when
    // they run.
    auto writes = [this] {
        return m_jobController && !m_loadingOtherJob;
    };
    // A job switch: stored in the current job at once, and told to the main window's menu.
    auto connectSwitch = [this, writes](QCheckBox *box, void (CModelTriggers::*store)(bool),
                                        void (CFormTarnEpoch::*notify)(bool)) {
        // Only the store depends on writes(). The edit marks and the notification follow every
        // change of state, so listeners keep up with the box even while another job is being
        // loaded. A partially checked state counts as off.
        connect(box, &QCheckBox::stateChanged, this, [this, writes, store, notify](int state) {
            const bool on = state == Qt::Checked;
            if (writes())
                (m_model.get()->*store)(on);
            m_model->triggersEdited();
            setSettingsEdited();
            emit(this->*notify)(on);
        });
    };
    connectSwitch(ui->chbEpochBeep, &CModelTriggers::setTrigBeepAlarm, &CFormTarnEpoch::signalAlarmBeep);
    connectSwitch(ui->chbShowDevTrig, &CModelTriggers::setShowDevTriggers,
                  &CFormTarnEpoch::signalShowDevTrigges);
    if (m_jobController) {
        // Follows only a switch-on; a false leaves the box alone. Ticking it runs the switch
        // handler, which stores and announces the change, and a repeated signal ends here because
        // the box is already ticked.
        connect(m_jobController.get(), &TarnJobController::signalSetShowDevTriggers, this,
                [this](bool enabled) {
                    if (enabled && !ui->chbShowDevTrig->isChecked())
                        ui->chbShowDevTrig->setCheckState(Qt::Checked);
                });
    }
    // Toggling stores the duration again because its sign carries the on/off state, see
    // signedDuration().
    connect(ui->chbMeasureEvents, &QCheckBox::stateChanged, this, [this, writes](int state) {
        const bool on = state == Qt::Checked;
        ui->spbMeasEvent->setEnabled(on);
        ui->lblMeasEvent->setEnabled(on);
        if (writes())
            m_model->setMeasEventDur(signedDuration());
        m_model->triggersEdited();
        setSettingsEdited();
    });
    connect(ui->spbMeasEvent, &QSpinBox::valueChanged, this, [this, writes](int) {
        if (writes())
            m_model->setMeasEventDur(signedDuration());
        m_model->triggersEdited();
    });
    connect(ui->btnSelectAllTarnEpoch, &QPushButton::clicked, m_model.get(), &CModelTriggers::selectAll);
    connect(ui->btnClearSelTarnEpoch, &QPushButton::clicked, m_model.get(), &CModelTriggers::clearSelection);
    connect(ui->btnClearTarnEpoch, &QPushButton::clicked, this, &CFormTarnEpoch::clearAll);
    connect(ui->btnSaveEpochFile, &QPushButton::clicked, this, &CFormTarnEpoch::saveEpochFile);
    connect(ui->btnLoadEpochFile, &QPushButton::clicked, this, &CFormTarnEpoch::loadEpochFile);
    connect(ui->btnSetToDevice, &QPushButton::clicked, this, &CFormTarnEpoch::setToDevice);
    connect(m_model.get(), &CModelTriggers::signalRmvTrg, this, &CFormTarnEpoch::removeTrigger);
}

// Packs the switch and the number into one value: 60 with the box ticked gives 60, without it -60,
// so the number survives being switched off. Zero has no sign and is read back as off.
int CFormTarnEpoch::signedDuration() const
{
    const int value = ui->spbMeasEvent->value();
    return ui->chbMeasureEvents->isChecked() ? value : -value;
}

// ---- rows ------------------------------------------------------------------------------------------------

void CFormTarnEpoch::clearProgTriggers()
{
    m_model->m_triggers.clear();
    m_model->clearTriggers();
    m_model->setElEnabled(false);
}

// Takes the list by value because callers pass m_model->m_triggers itself; with a reference, the
// model would be filling its rows from the very list being replaced.
void CFormTarnEpoch::showTriggers(std::vector<std::shared_ptr<HylTrigger>> triggers)
{
    ui->grbEpochs->setEnabled(true);
    ui->btnClearTarnEpoch->setEnabled(true);
    m_model->setElEnabled(true);
    // Must read the list before the next line moves it away.
    m_model->loadTriggers(triggers, kMaxTriggerFreqHz);
    m_model->m_triggers = std::move(triggers);
}

void CFormTarnEpoch::showJobTriggers()
{
    if (const std::shared_ptr<TarnJob> job = m_jobController ? m_jobController->currentJob() : nullptr)
        showTriggers(job->triggers());
}

// Active means ticked and not empty. The bounds are tested first, so a row outside the table, such
// as -1, is simply not active.
bool CFormTarnEpoch::isRowActive(int row) const
{
    return row >= 0 && row < m_model->m_chbEnable.size() && m_model->m_chbEnable[row]->isChecked()
           && !m_model->isRowEmpty(row);
}

// With checked set, a ticked row is enough even if it is empty; otherwise the row must be active.
// Reports the lack itself, so callers can return without a message of their own.
bool CFormTarnEpoch::hasTriggers(bool checked)
{
    for (int row = 0; row < int(m_model->m_rowCount); ++row) {
        if (checked ? m_model->m_chbEnable[row]->isChecked() : isRowActive(row))
            return true;
    }
    status(tr("You don't have any ") + (checked ? tr(" checked ") : QString())
               + tr("epoch triggers in the program to work with."),
           3, 15);
    return false;
}

// Rebuilds m_model->m_triggers from the rows in one of two shapes. With skipEmpty the list is
// dense and the first row that cannot be collected ends the call, leaving the rows before it in
// the list. Without skipEmpty every row gets an entry, so that an index in the list equals the row
// number.
bool CFormTarnEpoch::collectProgTriggers(const STriggerCollectOptions &options, QString *message)
{
    const bool skipEmpty = options.skipEmpty;
    if (options.requireTriggers && !hasTriggers(options.checkedOnly))
        return false;
    // Either job satisfies this test; a caller that needs the current job in particular has to
    // check for it first, as setToDevice() does.
    if (options.requireJob
        && (!m_jobController || (!m_jobController->currentJob() && !m_jobController->fileJob()))) {
        status(noJobText(), 4);
        return false;
    }
    bool ok = true;
    auto &triggers = m_model->m_triggers;
    // Emptied only after the requirements are met, so a refusal above leaves the previous list in
    // place.
    triggers.clear();
    for (int row = 0; row < int(m_model->m_rowCount); ++row) {
        if (skipEmpty && m_model->isRowEmpty(row))
            continue;
        std::shared_ptr<HylTrigger> trigger;
        if (!m_model->collectTriggers(trigger, row, false, &ok, skipEmpty, message) && skipEmpty)
            return false;
        triggers.push_back(trigger);
    }
    // Drops inactive entries from the end only. If rows 0 and 2 of five are active, the list
    // shrinks from five entries to three, and row 1 keeps its place so that the positions still
    // match.
    if (!skipEmpty) {
        while (!triggers.empty() && !isRowActive(int(triggers.size()) - 1))
            triggers.pop_back();
    }
    return ok;
}

// ---- jobs ------------------------------------------------------------------------------------------------

void CFormTarnEpoch::loadEpochSettings(const std::shared_ptr<TarnJob> &job)
{
    if (job) {
        // The handlers store through the model into the current job. While another job's values
        // are put into the boxes, the flag stops them from overwriting it.
        m_loadingOtherJob = !m_jobController || job != m_jobController->currentJob();
        const CEpochSettings &epoch = job->epochSettings();
        // Copied out first: epoch refers to the job itself, and filling the box below can change
        // the stored duration.
        const int duration = epoch.measEventDur();
        // A stored -60 shows 60 and leaves the switch off; -250000 is shown as 100000. The wide
        // absolute value also copes with the lowest int, whose positive counterpart does not fit
        // in an int.
        ui->spbMeasEvent->setValue(duration > 0 ? duration : int(std::min(std::llabs(duration), 100000LL)));
        // The duration box's handler may have stored another value meanwhile.
        CModelTriggers::storeMeasEventDur(*job, duration);
        ui->chbMeasureEvents->setChecked(duration > 0);
        ui->chbShowDevTrig->setChecked(epoch.showDevTriggers());
        ui->chbEpochBeep->setChecked(epoch.trigBeepAlarm());
        m_loadingOtherJob = false;
    }
    // Set directly because the switch's handler runs only when its state changes, and this also
    // covers a null job.
    const bool measuring = ui->chbMeasureEvents->isChecked();
    ui->spbMeasEvent->setEnabled(measuring);
    ui->lblMeasEvent->setEnabled(measuring);
}

void CFormTarnEpoch::loadJobSettings(std::shared_ptr<TarnJob> job)
{
    if (!job)
        return;
    showTriggers(job->triggers());
    loadEpochSettings(job);
    // Has to follow the two calls above: filling the switches can run their handlers, which mark
    // the triggers as edited.
    m_model->m_edited = false;
    // The file job itself is only shown: the rows hold five band-level triggers with values their boxes can
    // take, and what they cannot show (a threshold below 0, a trigger past the fifth row) would be gone from
    // the job, and from its file at the next save, had they been applied back to it.
    if (m_jobController && job == m_jobController->fileJob())
        return;
    // Any other job that is loaded is mirrored into the file job, so that the file job holds what
    // the tab shows.
    applyToFileJob();
}

bool CFormTarnEpoch::isTriggersEdited() const
{
    return m_model && m_model->m_edited;
}

// The result says whether there was a file job to write to, not whether the rows were accepted. If
// a row cannot be collected, the switches are stored all the same and the job keeps its earlier
// trigger list.
bool CFormTarnEpoch::applyToFileJob()
{
    const std::shared_ptr<TarnJob> fileJob = m_model->fileJobMade();
    if (!fileJob)
        return false;
    CModelTriggers::storeEpochOptions(*fileJob, ui->chbEpochBeep->isChecked(),
                                      ui->chbShowDevTrig->isChecked(), signedDuration());
    QString message;
    if (collectProgTriggers({.skipEmpty = true}, &message))
        m_model->storeTriggers(*fileJob);
    else if (!message.isEmpty())
        status(message, 3);
    return true;
}

// Looks for a job whose triggers differ from the rows and stores them there. If the rows match, it
// settles the edit; if they cannot be collected, it falls back on the switches alone. True means
// that something changed or an edit was pending.
bool CFormTarnEpoch::applyProgTriggers()
{
    const std::shared_ptr<TarnJob> current = m_jobController ? m_jobController->currentJob() : nullptr;
    const std::shared_ptr<TarnJob> fileJob = m_jobController ? m_jobController->fileJob() : nullptr;
    if (!current && !fileJob) {
        status(noJobText(), 4);
        return false;
    }
    // Remembered because the flag may be forced on below, and the result must still tell a real
    // edit from a forced one.
    const bool editedBefore = m_model->m_edited;
    bool changed = false;
    // With a file job the switches are applied even without an edit; with only a current job, a
    // real edit is needed.
    if (fileJob || !current)
        m_model->m_edited = true;
    if (m_model->m_edited) {
        const bool differed = m_model->applyEpochOptions(ui->chbEpochBeep->isChecked(),
                                                         ui->chbShowDevTrig->isChecked(), signedDuration());
        changed = m_settingsEdited || differed;
    }

    QString message;
    bool collected = false;
    // The first job whose list differs from the rows takes them.
    for (const std::shared_ptr<TarnJob> &job : {current, fileJob}) {
        if (!job)
            continue;
        collected = collectProgTriggers({.skipEmpty = true, .requireJob = true}, &message);
        // compareTriggers() returns true for equal lists. When the current job takes the rows, the
        // method returns before the file job is compared, so the file job's turn comes only if the
        // current one is absent or already equal.
        if (collected && !job->compareTriggers(m_model->m_triggers)) {
            m_model->storeTriggers(*job);
            m_model->m_edited = false;
            emit signalProgTriggesUdated();
            return true;
        }
    }

    if (collected) {
        // The jobs already hold what the rows say: the edit is settled, and an edit that came back to the
        // jobs' lists must not stop the job's apply for good.
        if (fileJob)
            applyToFileJob();
        m_model->m_edited = false;
        return changed || editedBefore;
    }
    // Reached only when the last collection failed. Changed switches still count as success,
    // unless a row problem has to be told first.
    if (changed) {
        if (!message.isEmpty()) {
            status(message, 3);
            return false;
        }
        if (fileJob)
            applyToFileJob();
        return true;
    }
    // No switch changed and the rows were not collected, so every path from here returns false;
    // what differs is the message and whether the file job is refreshed.
    if (fileJob) {
        const bool equalsCurrent = !current || current->compareTriggers(m_model->m_triggers);
        if (!equalsCurrent && !fileJob->compareTriggers(m_model->m_triggers)) {
            QString text = tr("Program Triggers weren't changed.");
            if (!message.isEmpty())
                text += QLatin1Char(' ') + message;
            status(text, 2);
            return false;
        }
        if (!message.isEmpty()) {
            status(message, 3);
            return false;
        }
        applyToFileJob();
        return false;
    }
    if (!message.isEmpty())
        status(message, 3);
    return false;
}

// ---- buttons ---------------------------------------------------------------------------------------------

void CFormTarnEpoch::textEdited()
{
    m_model->triggersEdited();
}

void CFormTarnEpoch::setElEnabled(bool bEnabled)
{
    ui->grbEpochs->setEnabled(bEnabled);
    ui->btnClearTarnEpoch->setEnabled(bEnabled);
    m_model->setElEnabled(bEnabled);
}

// A real change runs the box's handler, which stores and announces it, whereas setting the state
// it already has raises no signal. Two controls that mirror each other therefore come to rest. The
// same holds for setShowDevTriggersChecked().
void CFormTarnEpoch::setEpochBeepChecked(bool checked)
{
    ui->chbEpochBeep->setChecked(checked);
}

void CFormTarnEpoch::setShowDevTriggersChecked(bool checked)
{
    ui->chbShowDevTrig->setChecked(checked);
}

void CFormTarnEpoch::clearAll()
{
    // Asks only if there is an active row; otherwise hasTriggers() has already said why nothing
    // happens.
    if (!hasTriggers(false))
        return;
    const auto answer
        = QMessageBox::question(nullptr, tr("Confirm removing all configured triggers from the program!"),
                                tr("Do you really want to remove all configured triggers from the "
                                   "program?"),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    // The jobs keep their lists until the next apply.
    if (answer == QMessageBox::Yes)
        m_model->clearTriggers();
}

void CFormTarnEpoch::loadEpochFile()
{
    // The target job lends its folder and its reader; the triggers read go into the model's list,
    // not into the job.
    const std::shared_ptr<TarnJob> target = SetupTabFields::currentOrFileJob(m_jobController);
    if (!target)
        return;
    const QString path = QFileDialog::getOpenFileName(
        nullptr, tr("Load Epoch File"), target->epochSettings().epochOutputDir(), tr("(*.cfg)"));
    if (path.isEmpty())
        return;
    // The job's own list stays: the file's triggers reach a job on the next apply. One message names the
    // file and what in it could not be read.
    const bool read = target->loadTriggers(path, &m_model->m_triggers);
    const QString name = QFileInfo(path).fileName();
    // The rows are redrawn only after a successful read, so a file that fails leaves them showing
    // what they did.
    if (read) {
        showTriggers(m_model->m_triggers);
        // A file read whole from UTF-16 is said to be so; it is no value that could not be read.
        QStringList told;
        QStringList unread;
        for (const QString &problem : target->triggersFileProblems()) {
            if (KvlSettingsFile::isReadWholeNotice(problem))
                told << QStringLiteral("%1: %2.").arg(name, problem);
            else
                unread << problem;
        }
        // Both values go into one arg() call, which replaces the markers in a single pass. Chained
        // calls would also replace a %1 or %2 that happens to stand in the file name.
        if (!unread.isEmpty())
            told
                << tr("Not all of %1 could be read as written (%2); values that could not be read were taken "
                      "as the number they begin with, or 0, and the file keeps its lines as they stand.")
                       .arg(name, unread.join(QStringLiteral("; ")));
        if (!told.isEmpty())
            status(told.join(u' '), 3);
    } else {
        const QString problems = target->triggersFileProblems().join(QStringLiteral("; "));
        status(tr("There was a problem reading the file. Please, check if the file "
                  "can be read.")
                   + (problems.isEmpty() ? QString() : QStringLiteral(" %1: %2.").arg(name, problems)),
               3);
    }
}

void CFormTarnEpoch::saveEpochFile()
{
    const std::shared_ptr<TarnJob> target = SetupTabFields::currentOrFileJob(m_jobController);
    if (!target)
        return;
    QString message;
    // The rows are collected before the file dialog opens, so a bad value is reported without
    // first asking for a name. What is saved is this fresh list, including edits not yet applied
    // to a job.
    if (!collectProgTriggers({.requireTriggers = true, .skipEmpty = true, .requireJob = true}, &message)) {
        if (!message.isEmpty())
            status(message, 3);
        return;
    }
    const QString path = QFileDialog::getSaveFileName(
        nullptr, tr("Save Epoch File"),
        target->epochSettings().epochOutputDir() + QStringLiteral("/TriggerSetup.cfg"), tr("(*.cfg)"));
    if (path.isEmpty())
        return;
    // Why, when it is known: the folder or file that cannot be written, a UTF-16 file that would not read
    // back unchanged and is therefore left alone.
    if (!target->saveTriggers(path, m_model->m_triggers)) {
        const QString why = target->saveError();
        status(tr("There was a problem saving the file. Please, check if the file "
                  "can be written.")
                   + (why.isEmpty() ? QString() : QLatin1Char(' ') + why),
               3);
    }
}

void CFormTarnEpoch::setToDevice()
{
    QString message;
    // Sending needs the current job; the requireJob option below would be content with a file job.
    if (!m_jobController || !m_jobController->currentJob()) {
        status(noJobText(), 3);
        return;
    }
    // checkedOnly affects only the test for a ticked row; this method itself leaves rows out of
    // the list by emptiness alone. The list is passed on by signal and no job is changed.
    if (collectProgTriggers(
            {.requireTriggers = true, .checkedOnly = true, .skipEmpty = true, .requireJob = true}, &message))
        emit signalEpochToDev(m_model->m_triggers);
    else if (!message.isEmpty())
        status(message, 3);
}

// The index is a row number, so the rows are collected without skipEmpty to make list and rows
// line up. Removing index 1 of three triggers moves the third into row 1 and renumbers it.
void CFormTarnEpoch::removeTrigger(int index)
{
    QString message;
    auto &triggers = m_model->m_triggers;
    // Besides the row limit, the list's size counts, because trailing inactive rows were trimmed:
    // with three entries left, index 4 removes nothing.
    const auto removable = [&](int limit) {
        return index >= 0 && index < limit && std::size_t(index) < triggers.size();
    };
    if (m_jobController && m_jobController->currentJob()) {
        const bool ok = collectProgTriggers({.requireTriggers = true, .requireJob = true}, &message);
        // Only a failure without a message stops the removal. A row that could not be collected
        // does not, since in this mode the list still has an entry for each row up to the last
        // active one.
        if (!ok && message.isEmpty()) {
            status(tr("Operation of removing trigger ") + QString::number(index + 1) + tr(" failed"), 3);
            return;
        }
        if (removable(5)) {
            triggers.erase(triggers.begin() + index);
            CModelTriggers::numberTriggers(triggers);
            // The following triggers move up a row.
            showTriggers(triggers);
            // Marks the removal as an edit after the rows are redrawn; the jobs keep the trigger
            // until the next apply.
            m_model->triggersEdited();
        }
        return;
    }
    status(noJobText(), 4);
    if (removable(5)) {
        triggers.erase(triggers.begin() + index);
        CModelTriggers::numberTriggers(triggers);
    }
}
