/*
 * Edits a job's sound exposure settings through widgets looked up by name under a given root.
 * m_settings is a working copy: loadSettings fills it from the job, the signal handlers change it
 * and raise m_isModified, and applySettings or okClicked writes the whole record back. findWidgets
 * has to run before setConnections, which connects only widgets already found. A widget may be
 * absent; the code that uses it is then skipped.
 */
#include "CModelSEL.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "SetupTabFields.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

namespace {

// These numbers are both the combo box's item data and the unit kept in a job's settings, so
// renumbering them would change the meaning of units that jobs already hold.
enum TimeWindowUnit { kSeconds = 0, kMinutes = 1, kHours = 2, kUnlimited = 3 };
constexpr int kMinCutOffHz = 20;

template<typename T>
T *findIn(QWidget *root, const char *name)
{
    // Gives null unless a descendant has both this name and the type T. A widget renamed in the
    // form therefore still builds, but its setting silently drops out of the dialog.
    return root->findChild<T *>(QString::fromLatin1(name), Qt::FindChildrenRecursively);
}

// Selects the item whose data is value; false (selection unchanged) when no item carries it.
bool selectByData(QComboBox *combo, int value)
{
    const int index = combo->findData(value);
    if (index < 0)
        return false;
    combo->setCurrentIndex(index);
    return true;
}

} // namespace

// The parent serves twice: as QObject owner and as m_host, which OK and Cancel try to close. If it
// is not a QDialog, the casts give null and nothing is closed.
CModelSEL::CModelSEL(std::shared_ptr<TarnJobController> jobController, bool isDialog, QObject *parent)
    : QObject(parent)
    , m_jobController(std::move(jobController))
    , m_isDialog(isDialog)
    , m_host(parent)
{}

CModelSEL::~CModelSEL() = default;

std::shared_ptr<TarnJob> CModelSEL::job() const
{
    return SetupTabFields::currentOrFileJob(m_jobController);
}

void CModelSEL::findWidgets(QWidget *root)
{
    if (!root)
        return;
    m_cmbTimeWindow = findIn<QComboBox>(root, "cmbTimeWindow");
    if (m_cmbTimeWindow) {
        // Items are appended to what the box holds, so a second findWidgets on the same root would
        // list them twice. Their order matters too: loadSettings falls back to index 0 for
        // seconds, and to index 1 of the filter box for IIR.
        m_cmbTimeWindow->addItem(tr("seconds"), kSeconds);
        m_cmbTimeWindow->addItem(tr("minutes"), kMinutes);
        m_cmbTimeWindow->addItem(tr("hours"), kHours);
        m_cmbTimeWindow->addItem(tr("unlimited"), kUnlimited);
    }
    m_cmbFilterType = findIn<QComboBox>(root, "cmbFilterType");
    if (m_cmbFilterType) {
        m_cmbFilterType->addItem(tr("None"), IR_FILTER_NONE);
        m_cmbFilterType->addItem(tr("IIR ButterWorth"), IR_FILTER_IIR);
    }
    m_dsbTimeWindow = findIn<QDoubleSpinBox>(root, "dsbTimeWindow");
    m_lblTimeWindow = findIn<QLabel>(root, "lblTimeWindow");
    updateTimeWindow();
    m_spbCutOffFrequency = findIn<QSpinBox>(root, "spbCutOffFrequency");
    m_lblCutOffFrequency = findIn<QLabel>(root, "lblCutOffFrequency");
    // Without a job to load, the combo boxes and the cut-off still show the record they stand for.
    if (m_cmbTimeWindow)
        selectByData(m_cmbTimeWindow, m_settings.m_timeWindowUnits);
    if (m_cmbFilterType)
        selectByData(m_cmbFilterType, m_settings.IRFilterPar().irType);
    updateCutOffFrequency();
    m_spbSELThreshold = findIn<QSpinBox>(root, "spbSELThreshold");
    m_dsbTimeInterval = findIn<QDoubleSpinBox>(root, "dsbTimeInterval");
    // The settings count this interval in tenths, so 0.1 to 10.0 in the box is 1 to 100 in
    // m_timeInterval.
    if (m_dsbTimeInterval)
        m_dsbTimeInterval->setRange(0.1, 10.0);
    m_lblTimeInterval = findIn<QLabel>(root, "lblTimeInterval");
    m_lblSELThreshold = findIn<QLabel>(root, "lblSELThreshold");
    m_spbSPLPkInterval = findIn<QSpinBox>(root, "spbSPLPkInterval");
    m_lblSPLPkInterval = findIn<QLabel>(root, "lblSPLPkInterval");
    if (m_spbSPLPkInterval) {
        m_spbSPLPkInterval->setMaximum(300);
        m_spbSPLPkInterval->setMinimum(10);
    }
    m_chbSPLPkInfinitInterv = findIn<QCheckBox>(root, "chbSPLPkInfinitInterv");
    m_spbSPLPkThreshold = findIn<QSpinBox>(root, "spbSPLPkThreshold");
    m_lblSPLPkThreshold = findIn<QLabel>(root, "lblSPLPkThreshold");
    loadSettings(m_jobController);
    if (m_isDialog) {
        m_btnCancel = findIn<QPushButton>(root, "btnCancel");
        m_btnOk = findIn<QPushButton>(root, "btnOk");
    }
    // updateTimeWindow can raise the flag while the widgets are being filled, and without a job
    // loadSettings returns before its own reset. Filling is not an edit.
    m_isModified = false;
}

void CModelSEL::setConnections()
{
    if (m_isDialog && m_btnCancel) {
        connect(m_btnCancel, &QPushButton::clicked, this, [this] {
            if (auto *dialog = qobject_cast<QDialog *>(m_host))
                dialog->reject();
        });
    }
    if (m_isDialog && m_btnOk)
        connect(m_btnOk, &QPushButton::clicked, this, &CModelSEL::okClicked);
    if (m_spbSELThreshold) {
        connect(m_spbSELThreshold, &QSpinBox::valueChanged, this, [this](int value) {
            m_settings.setSELThreshold(value);
            m_isModified = true;
        });
    }
    if (m_dsbTimeInterval)
        connect(m_dsbTimeInterval, &QDoubleSpinBox::valueChanged, this, &CModelSEL::calcTimeInterval);
    if (m_spbSPLPkInterval) {
        connect(m_spbSPLPkInterval, &QSpinBox::valueChanged, this, [this](int value) {
            m_settings.m_maxKeepInterv = value;
            m_isModified = true;
        });
    }
    if (m_chbSPLPkInfinitInterv)
        connect(m_chbSPLPkInfinitInterv, &QCheckBox::stateChanged, this, &CModelSEL::keepAllTimeChanged);
    if (m_spbSPLPkThreshold) {
        connect(m_spbSPLPkThreshold, &QSpinBox::valueChanged, this, [this](int value) {
            m_settings.m_pkThresh = value;
            m_isModified = true;
        });
    }
    if (m_dsbTimeWindow)
        connect(m_dsbTimeWindow, &QDoubleSpinBox::valueChanged, this, &CModelSEL::timeWindowToSeconds);
    if (m_cmbTimeWindow)
        connect(m_cmbTimeWindow, &QComboBox::currentIndexChanged, this, &CModelSEL::unitsTimeWindow);
    if (m_cmbFilterType)
        connect(m_cmbFilterType, &QComboBox::currentIndexChanged, this, &CModelSEL::filterTypeChanged);
    if (m_spbCutOffFrequency) {
        connect(m_spbCutOffFrequency, &QSpinBox::valueChanged, this, [this](int value) {
            // Entries below 20 are stored as 20: 5 becomes 20, while 50 stays 50.
            m_settings.IRFilterPar().seCutOffFreq = std::max(value, kMinCutOffHz);
            m_isModified = true;
        });
    }
}

void CModelSEL::loadSettings(std::shared_ptr<TarnJobController> jobController)
{
    m_jobController = std::move(jobController);
    std::shared_ptr<TarnJob> source = job();
    if (!source)
        return;
    // The whole record is copied before the widgets are touched. Once connected, they run their
    // handlers as they are set, and those handlers must write into the new job's record, not the
    // previous one's.
    m_settings = source->SELSettings();

    if (m_cmbFilterType && !selectByData(m_cmbFilterType, m_settings.IRFilterPar().irType)) {
        m_cmbFilterType->setCurrentIndex(1);
        // Assigned directly as well, because the box emits nothing if index 1 was already
        // selected, and no handler listens before setConnections. The unit fallback below does the
        // same.
        m_settings.IRFilterPar().irType = IR_FILTER_IIR;
    }
    if (m_cmbTimeWindow && !selectByData(m_cmbTimeWindow, m_settings.m_timeWindowUnits)) {
        m_cmbTimeWindow->setCurrentIndex(0);
        m_settings.m_timeWindowUnits = kSeconds;
    }
    // Needed even after the unit was selected: with an unchanged index no signal comes, yet the
    // new job may have another window length.
    updateTimeWindow();
    if (m_spbCutOffFrequency && m_lblCutOffFrequency) {
        updateCutOffFrequency();
        m_spbCutOffFrequency->setValue(m_settings.IRFilterPar().seCutOffFreq);
    }
    if (m_spbSELThreshold)
        m_spbSELThreshold->setValue(m_settings.SELThreshold());
    if (m_dsbTimeInterval)
        m_dsbTimeInterval->setValue(m_settings.m_timeInterval * 0.1);
    if (m_spbSPLPkInterval) {
        m_spbSPLPkInterval->setValue(m_settings.m_maxKeepInterv);
        // Also when the box below keeps its state and so runs no handler: an interval that is not used
        // must not look editable.
        if (m_chbSPLPkInfinitInterv)
            m_spbSPLPkInterval->setEnabled(!m_settings.m_isInfinitKeepInterv);
    }
    if (m_chbSPLPkInfinitInterv)
        m_chbSPLPkInfinitInterv->setChecked(m_settings.m_isInfinitKeepInterv);
    if (m_spbSPLPkThreshold)
        m_spbSPLPkThreshold->setValue(m_settings.m_pkThresh);
    // Undoes the flag the handlers raised above. A value replaced by a fallback therefore reaches
    // the job only along with a later edit.
    m_isModified = false;
}

// False means either no edit or no job. In the second case the flag stays set, so the edits can
// still be applied once a job exists. Only one job is written here, the current one or else the
// file job, whereas okClicked writes both.
bool CModelSEL::applySettings()
{
    if (!m_isModified)
        return false;
    std::shared_ptr<TarnJob> target = job();
    if (!target)
        return false;
    target->setSELSettings(m_settings);
    m_isModified = false;
    return true;
}

void CModelSEL::setLogSoundExposureMode(bool on)
{
    // Changes the working copy alone; the job gets the mode with the next applySettings or OK.
    m_settings.setLogSoundExposureMode(on ? HYL_LOG_ON : HYL_LOG_OFF);
    m_isModified = true;
}

void CModelSEL::setDefaultFilterType()
{
    if (m_cmbFilterType)
        m_cmbFilterType->setCurrentIndex(1);
    // Covers a missing combo box, and one already at index 1, whose handler does not run.
    m_settings.IRFilterPar().irType = IR_FILTER_IIR;
}

void CModelSEL::calcTimeInterval(double val)
{
    // The small addend keeps truncation from losing a tenth when the double lies just under it:
    // 0.29999999 gives 3.0000999 and is stored as 3, where plain truncation would store 2.
    m_settings.m_timeInterval = int32_t(std::trunc((val + 0.00001) * 10));
    m_isModified = true;
}

void CModelSEL::unitsTimeWindow(int ind)
{
    // Index -1 means no selection; its empty data would convert to 0 and be taken for seconds.
    if (ind < 0)
        return;
    if (m_cmbTimeWindow)
        m_settings.m_timeWindowUnits = m_cmbTimeWindow->currentData().toInt();
    updateTimeWindow();
    m_isModified = true;
}

void CModelSEL::filterTypeChanged(int ind)
{
    if (ind < 0)
        return;
    if (m_cmbFilterType)
        m_settings.IRFilterPar().irType = m_cmbFilterType->currentData().toInt();
    updateCutOffFrequency();
    m_isModified = true;
}

void CModelSEL::timeWindowToSeconds(double val)
{
    // To the nearest second: 2.05 minutes is 123 s, though 2.05 x 60 is a hair below 123 in doubles.
    switch (m_settings.m_timeWindowUnits) {
    case kSeconds:
        m_settings.m_timeWindow = int32_t(std::lround(val));
        break;
    case kMinutes:
        m_settings.m_timeWindow = int32_t(std::lround(val * 60));
        break;
    case kHours:
        // 1.5 hours is stored as 5400, since the window is kept in seconds whatever unit is shown.
        m_settings.m_timeWindow = int32_t(std::lround(val * 3600));
        break;
    case kUnlimited:
        // -1 marks a window without end, whatever number the box still shows.
        m_settings.m_timeWindow = -1;
        break;
    default:
        break;
    }
    m_isModified = true;
}

void CModelSEL::updateTimeWindow()
{
    if (!m_dsbTimeWindow)
        return;
    // A double, so that the divisions below keep their fraction; in integers 90 / 60 would be 1.
    const double window = m_settings.m_timeWindow;
    switch (m_settings.m_timeWindowUnits) {
    case kSeconds:
        setTimeWindowRange(86400, 0, window, tr("seconds"));
        // Coming from "unlimited" (-1) the box shows 1 s: the window must be what it shows.
        if (m_settings.m_timeWindow < 1) {
            m_settings.m_timeWindow = 1;
            break;
        }
        // The window is unchanged, so the flag at the end is skipped; after a change of unit,
        // unitsTimeWindow raises it itself.
        return;
    case kMinutes: {
        const double v = std::max(1.0, window / 60);
        setTimeWindowRange(1440, 1, v, tr("minutes"));
        m_settings.m_timeWindow = int32_t(std::lround(v * 60));
        break;
    }
    case kHours: {
        const double v = std::max(1.0, window / 3600);
        setTimeWindowRange(24, 1, v, tr("hours"));
        m_settings.m_timeWindow = int32_t(std::lround(v * 3600));
        break;
    }
    case kUnlimited:
        // The box is switched on again by setTimeWindowRange when a limited unit is chosen.
        m_dsbTimeWindow->setEnabled(false);
        m_settings.m_timeWindow = -1;
        if (m_lblTimeWindow)
            m_lblTimeWindow->setText(tr("Time Window (for cumulative SEL) is Unlimited"));
        break;
    default:
        return;
    }
    m_isModified = true;
}

void CModelSEL::setTimeWindowRange(double maximum, int decimals, double value, const QString &unitText)
{
    // The spin box rounds the value for display; the window was computed from the value itself and must
    // not come back from the rounded one (83.3 minutes would make 5000 s into 4998 s).
    const QSignalBlocker quiet(m_dsbTimeWindow);
    if (!m_dsbTimeWindow->isEnabled())
        m_dsbTimeWindow->setEnabled(true);
    // Decimals come first, because the box rounds to those in force: with the 0 decimals of
    // seconds, 1.4 minutes would become 1. The range precedes the value, or the 24 left from hours
    // would cut 120 minutes down to 24.
    m_dsbTimeWindow->setDecimals(decimals);
    m_dsbTimeWindow->setRange(1.0, maximum);
    m_dsbTimeWindow->setValue(value);
    if (m_lblTimeWindow)
        m_lblTimeWindow->setText(tr("Time Window (for cumulative SEL, ") + unitText + QStringLiteral("):"));
}

void CModelSEL::updateCutOffFrequency()
{
    if (!m_spbCutOffFrequency || !m_lblCutOffFrequency)
        return;
    // Only the widgets change. The cut-off frequency stays in the settings, so choosing the filter
    // again brings it back.
    const bool withFilter = m_settings.IRFilterPar().irType != IR_FILTER_NONE;
    for (QWidget *w :
         {static_cast<QWidget *>(m_spbCutOffFrequency), static_cast<QWidget *>(m_lblCutOffFrequency)}) {
        w->setVisible(withFilter);
        w->setEnabled(withFilter);
    }
}

void CModelSEL::keepAllTimeChanged(int state)
{
    const bool keepAll = Qt::CheckState(state) != Qt::Unchecked;
    // Equality means the box is in the wrong state: enabled although everything is kept, or
    // disabled although the interval counts. Its number is left alone for later use.
    if (m_spbSPLPkInterval && m_spbSPLPkInterval->isEnabled() == keepAll)
        m_spbSPLPkInterval->setEnabled(!keepAll);
    m_settings.m_isInfinitKeepInterv = keepAll;
    m_isModified = true;
}

void CModelSEL::okClicked()
{
    auto *dialog = qobject_cast<QDialog *>(m_host);
    // Without edits OK ends like Cancel, so the dialog's caller sees a rejection and no job is
    // written.
    if (!m_isModified) {
        if (dialog)
            dialog->reject();
        return;
    }
    if (m_jobController) {
        if (std::shared_ptr<TarnJob> current = m_jobController->currentJob())
            current->setSELSettings(m_settings);
        // The file job gets the record as well, so both jobs hold the same settings after OK.
        if (std::shared_ptr<TarnJob> file = m_jobController->fileJob())
            file->setSELSettings(m_settings);
    }
    if (dialog)
        dialog->accept();
}
