/*
 * Turns the trigger rows of an epoch form into HylTrigger_5_6 objects and back, checking each
 * row's band on the way. findTriggerWidgets has to run first, since it fills the widget lists and
 * m_rowCount that the other row methods index by. Loading goes from a trigger list through
 * clearTriggers and loadTrigger into the boxes; collecting reads one row at a time into a new
 * trigger. Changes to the connected boxes, whether by the user or by this code, end in
 * triggersEdited, which marks the current job modified. The epoch options bypass the rows and go
 * straight to the controller or a job.
 */
#include "CModelTriggers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "app/common/GuiFunctions.h"
#include "app/common/InstanceSlots.h"
#include "common/KvlLog.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/protocol/HylTrigger.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"

namespace {

// Effect bits of a band-level trigger: the event itself, plus recording of the waveform and the spectrum.
constexpr uint16_t kEffectEvent = 0x20;
constexpr uint16_t kEffectWav = 0x08;
constexpr uint16_t kEffectFft = 0x10;
// Added to the test combo's index to get the trigger kind: entry 0 gives 5 and entry 1 gives 6, so
// the combo's entries must keep that order.
constexpr int kTestTypeFirst = 5;

bool isBandLevelType(TEST_TYPE type)
{
    return type == TRIG_TEST_BAND_ABOVE || type == TRIG_TEST_BAND_BELOW;
}

// The widgets named prefix + "1", prefix + "2" ... below form, up to count of them, stopping at the first
// that is missing so that entry i always stands for row i.
template<typename T>
QList<T *> findRowWidgets(QWidget *form, const char *prefix, uint32_t count)
{
    // With widgets 1, 2 and 4 on the form the list ends after two entries; taking 4 as well would
    // put it at index 2, the place of widget 3.
    QList<T *> found;
    for (uint32_t n = 1; n <= count; ++n) {
        T *widget = form->findChild<T *>(QString::fromLatin1(prefix) + QString::number(n));
        if (!widget)
            break;
        found.append(widget);
    }
    return found;
}

// The spin box's line edit shows the field colour; a spin box without one is its own field.
QWidget *colouredPart(QWidget *field)
{
    if (auto *edit = field ? field->findChild<QLineEdit *>() : nullptr)
        return edit;
    return field;
}

// Sets a loaded value into its box and, when the box cannot show it, says how it will be sent instead.
void setBoxValue(QSpinBox *box, qint64 value, const QString &what, QStringList &clamped)
{
    // The clamp works in 64 bits before the cast, because an unsigned frequency such as 3000000000
    // does not fit an int. In a box of 0 to 99 a value of 120 shows as 99 and adds a message; 99
    // itself adds none.
    box->setValue(int(std::clamp<qint64>(value, box->minimum(), box->maximum())));
    if (value < box->minimum() || value > box->maximum()) {
        clamped << QStringLiteral("%1 %2 is outside %3 to %4 and is shown as %5.")
                       .arg(what)
                       .arg(value)
                       .arg(box->minimum())
                       .arg(box->maximum())
                       .arg(box->value());
    }
}

} // namespace

CModelTriggers::CModelTriggers(std::shared_ptr<TarnJobController> jobController, QObject *parent)
    : QObject(parent)
    , m_jobController(std::move(jobController))
{}

CModelTriggers::~CModelTriggers() = default;

QString CModelTriggers::prefix() const
{
    return m_isDevice ? QStringLiteral("Device ") : QStringLiteral("Program ");
}

QColor CModelTriggers::normalFieldColour()
{
    return colorTheme == ColorThemeDark ? QColor(0x2e, 0x2e, 0x2e) : QColor(Qt::white);
}

QColor CModelTriggers::warningFieldColour()
{
    return colorTheme == ColorThemeDark ? QColor(128, 0, 0) : QColor(Qt::yellow);
}

void CModelTriggers::findTriggerWidgets(QWidget *form, bool withRecordBoxes)
{
    if (!form)
        return;
    const uint32_t rows = 5;
    m_chbEnable = findRowWidgets<QCheckBox>(form, "chbEnable_", rows);
    m_spbMin = findRowWidgets<QSpinBox>(form, "spbMin_", rows);
    m_spbMax = findRowWidgets<QSpinBox>(form, "spbMax_", rows);
    m_spbThreshold = findRowWidgets<QSpinBox>(form, "spbThreshold_", rows);
    m_spbDuration = findRowWidgets<QSpinBox>(form, "spbDuration_", rows);
    m_spbPostEvent = findRowWidgets<QSpinBox>(form, "spbPostEvent_", rows);
    m_spbPreEvent = findRowWidgets<QSpinBox>(form, "spbPreEvent_", rows);
    m_cmbTest = findRowWidgets<QComboBox>(form, "cmbTest_", rows);
    m_btnDel = findRowWidgets<QPushButton>(form, "btnDel_", rows);
    if (withRecordBoxes) {
        m_chbWAV = findRowWidgets<QCheckBox>(form, "chbWAV_", rows);
        m_chbFFT = findRowWidgets<QCheckBox>(form, "chbFFT_", rows);
    }

    // Every loop over the rows indexes every list: a row counts only when all its widgets are there.
    qsizetype complete = rows;
    // The shortest list sets the row count: if only spbMax_4 is missing, m_spbMax ends at 3
    // entries and rows 4 and 5 are dropped whole, though their other widgets exist.
    for (qsizetype size :
         {m_chbEnable.size(), m_spbMin.size(), m_spbMax.size(), m_spbThreshold.size(), m_spbDuration.size(),
          m_spbPostEvent.size(), m_spbPreEvent.size(), m_cmbTest.size(), m_btnDel.size()})
        complete = std::min(complete, size);
    if (withRecordBoxes)
        complete = std::min({complete, m_chbWAV.size(), m_chbFFT.size()});
    if (uint32_t(complete) < rows) {
        KVL_WARNING("gui") << "trigger form " << form->objectName().toStdString()
                           << " has all widgets of only " << complete << " of " << rows << " rows";
    }
    m_rowCount = uint32_t(complete);

    for (uint32_t i = 0; i < m_rowCount; ++i)
        m_btnDel[i]->setToolTip(tr("Remove current trigger"));
    // Has to come after the count, which bounds the loop over the lists. A second call would
    // connect the same widgets again and double every edit.
    createConnections();
}

void CModelTriggers::createConnections()
{
    for (int i = 0; i < int(m_rowCount); ++i) {
        for (QSpinBox *box : {m_spbMin[i], m_spbMax[i], m_spbThreshold[i], m_spbDuration[i],
                              m_spbPostEvent[i], m_spbPreEvent[i]})
            connect(box, &QSpinBox::valueChanged, this, &CModelTriggers::triggersEdited);
        connect(m_cmbTest[i], &QComboBox::currentIndexChanged, this, &CModelTriggers::triggersEdited);
        QPushButton *button = m_btnDel[i];
        // The edit is recorded before the signal goes out. The row is not emptied here; that is
        // left to whoever handles signalRmvTrg.
        connect(button, &QPushButton::clicked, this, [this, button] {
            triggersEdited();
            // The button's own name tells the row, so a form may share one handler among its rows.
            const QString name = button->objectName();
            const QChar last = name.isEmpty() ? QChar() : name.back();
            // A button named btnDel_3 emits 2; a name that does not end in 1 to 5 emits nothing.
            if (last >= QLatin1Char('1') && last <= QLatin1Char('5'))
                emit signalRmvTrg(last.digitValue() - 1);
        });
        // The row's fields are switched before signalEnblTrg, so a handler finds them in their new
        // state.
        connect(m_chbEnable[i], &QCheckBox::toggled, this, [this, i](bool checked) {
            setRowEnabled(checked, i);
            triggersEdited();
            emit signalEnblTrg(i);
        });
    }
}

void CModelTriggers::triggersEdited()
{
    if (m_jobController) {
        // Every edit counts: the job must be saved with the rows as the user left them.
        if (const std::shared_ptr<TarnJob> job = m_jobController->currentJob())
            job->setModified(true);
    }
    // m_quietEdits silences only the status message: the job's modified mark and m_edited are set
    // regardless. Nothing in this class clears m_edited again, so that is up to the forms.
    m_edited = true;
    if (m_quietEdits || !m_jobController)
        return;
    const TarnJobCtrlState state = m_jobController->jobState();
    if (state == TarnJobStateReady || state == TarnJobStatePaused || state == TarnJobStateRunning)
        showStatusMessage(m_statusBar, prefix() + tr("Triggers Data edited"), 0);
}

bool CModelTriggers::isRowEmpty(int row) const
{
    if (!hasRow(row))
        return true;
    // Duration, pre- and post-event times and the test do not count: a row with only those set is
    // passed over by selectAll and unticked by collectTriggers.
    return m_spbMin[row]->value() == 0 && m_spbMax[row]->value() == 0 && m_spbThreshold[row]->value() == 0;
}

void CModelTriggers::selectAll()
{
    for (int i = 0; i < int(m_rowCount); ++i) {
        if (!isRowEmpty(i))
            m_chbEnable[i]->setChecked(true);
    }
}

void CModelTriggers::clearSelection()
{
    for (int i = 0; i < int(m_rowCount); ++i)
        m_chbEnable[i]->setChecked(false);
}

void CModelTriggers::setRowEnabled(bool enabled, int row)
{
    if (!hasRow(row))
        return;
    // The enable box and the delete button are not in the list, so a switched-off row can still be
    // turned on again or removed.
    for (QWidget *w : std::initializer_list<QWidget *>{m_spbMin[row], m_spbMax[row], m_spbThreshold[row],
                                                       m_spbDuration[row], m_spbPreEvent[row],
                                                       m_spbPostEvent[row], m_cmbTest[row]})
        w->setEnabled(enabled);
    // The record boxes are looked up only on request and their lists are otherwise empty, so their
    // own size is checked besides m_rowCount.
    if (row < m_chbWAV.size())
        m_chbWAV[row]->setEnabled(enabled);
    if (row < m_chbFFT.size())
        m_chbFFT[row]->setEnabled(enabled);
}

void CModelTriggers::setElEnabled(bool enabled)
{
    for (int i = 0; i < int(m_rowCount); ++i)
        setRowEnabled(enabled, i);
}

void CModelTriggers::clearTriggers()
{
    // Needed besides the unticking below: a box that is already unticked emits no toggled, and its
    // row would keep its fields enabled.
    setElEnabled(false);
    for (int i = 0; i < int(m_rowCount); ++i) {
        m_chbEnable[i]->setChecked(false);
        for (QSpinBox *box : {m_spbMin[i], m_spbMax[i], m_spbThreshold[i], m_spbDuration[i], m_spbPreEvent[i],
                              m_spbPostEvent[i]})
            box->setValue(0);
        m_cmbTest[i]->setCurrentIndex(0);
        if (i < m_chbWAV.size())
            m_chbWAV[i]->setChecked(false);
        if (i < m_chbFFT.size())
            m_chbFFT[i]->setChecked(false);
    }
}

void CModelTriggers::resetFieldColor(QWidget *field, bool apply)
{
    if (!apply || !field)
        return;
    const QWidget *part = colouredPart(field);
    if (part->palette().brush(part->backgroundRole()).color() != normalFieldColour())
        setChildLineEditColor(field, normalFieldColour());
}

bool CModelTriggers::checkMinMaxFreq(int row, QString &errorText)
{
    if (!hasRow(row))
        return true;
    const int minHz = m_spbMin[row]->value();
    const int maxHz = m_spbMax[row]->value();
    // A max of 0 passes whatever the min is. Equal edges fail: 500 and 500 is an error, 500 and
    // 501 is not. Only the min box takes the warning colour, which leaves the max box to
    // checkDevMaxFreq.
    if (maxHz > 0 && minHz >= maxHz) {
        errorText
            = prefix()
              + tr("Trigger #%1. Set min frequency less than max frequency or max frequency more than min "
                   "frequency, please.")
                    .arg(row + 1);
        setChildLineEditColor(m_spbMin[row], warningFieldColour());
        return false;
    }
    resetFieldColor(m_spbMin[row], true);
    return true;
}

bool CModelTriggers::checkDevMaxFreq(int row, QString &errorText)
{
    // Having nothing to compare with counts as passed, and the box then keeps the colour it had.
    if (!hasRow(row) || !m_jobController)
        return true;
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (!job)
        return true;
    const double bandFraction = FFT_Params_FFT.snapshot().bandwidthToRate;
    const int rowMaxHz = m_spbMax[row]->value();
    for (const HylDeviceId &id : job->channelDevices()) {
        const std::shared_ptr<HylDevice> device = m_jobController->devByDevID(id);
        if (!device)
            continue;
        // The reach is a fraction of the device's FFT rate, cut down to whole Hz: a rate of 1001
        // and a fraction of 0.5 give 500, so a max of 500 passes and 501 fails. The first device
        // that falls short ends the search and supplies the limit in the message.
        const auto deviceMaxHz
            = qint64(std::trunc(double(device->jobSettings().realFftRate()) * bandFraction));
        if (deviceMaxHz < rowMaxHz) {
            errorText
                = prefix()
                  + tr("Trigger #%1. Max triggers frequency: %2 Hz is more than max device frequency: %3 Hz.")
                        .arg(row + 1)
                        .arg(rowMaxHz)
                        .arg(deviceMaxHz);
            setChildLineEditColor(m_spbMax[row], warningFieldColour());
            return false;
        }
    }
    resetFieldColor(m_spbMax[row], true);
    return true;
}

void CModelTriggers::loadTriggers(HylTriggerList triggers, int maxFreqHz)
{
    // A trigger fills only the row of its own number, so without this the other rows would go on
    // showing the previous list.
    clearTriggers();
    for (int i = 0; i < int(m_rowCount); ++i) {
        m_spbMin[i]->setMaximum(maxFreqHz);
        m_spbMax[i]->setMaximum(maxFreqHz);
    }
    for (const std::shared_ptr<HylTrigger> &trigger : triggers) {
        if (trigger && isBandLevelType(trigger->testType()))
            loadTrigger(trigger, maxFreqHz);
    }
}

void CModelTriggers::loadTrigger(const std::shared_ptr<HylTrigger> &trigger, int maxFreqHz)
{
    auto band = std::dynamic_pointer_cast<HylTrigger_5_6>(trigger);
    // A number past the last complete row has no boxes to go to, so the trigger is skipped without
    // a message.
    if (!band || band->trigNum() >= m_rowCount)
        return;
    const int row = band->trigNum();
    // Values a box cannot show are shown clamped, and an apply would send them clamped: the user is told.
    QStringList clamped;
    setRowEnabled(band->enabled() != 0, row);
    if (band->enabled())
        m_chbEnable[row]->setChecked(true);
    // The range has to be set before the value, or setBoxValue would clamp to the old maximum and
    // report it.
    m_spbMin[row]->setMaximum(maxFreqHz);
    setBoxValue(m_spbMin[row], band->minFreq(), tr("Min frequency"), clamped);
    m_spbMax[row]->setMaximum(maxFreqHz);
    setBoxValue(m_spbMax[row], band->maxFreq(), tr("Max frequency"), clamped);

    QString devText;
    QString bandText;
    // Both checks run on the values now in the boxes, so each colours its own box, but only one
    // text is shown: an inverted band goes before the device limit.
    checkDevMaxFreq(row, devText);
    checkMinMaxFreq(row, bandText);
    QString message = !bandText.isEmpty() ? bandText : devText;

    setBoxValue(m_spbThreshold[row], band->threshold(), tr("Threshold"), clamped);
    m_spbDuration[row]->setValue(band->duration());
    m_spbPreEvent[row]->setValue(band->preTrigger());
    m_spbPostEvent[row]->setValue(band->eventHold());
    const TEST_TYPE type = band->testType();
    if (type == TRIG_TEST_LEVEL_ABOVE || type == TRIG_TEST_BAND_ABOVE)
        m_cmbTest[row]->setCurrentIndex(0);
    else if (type == TRIG_TEST_LEVEL_BELOW || type == TRIG_TEST_BAND_BELOW)
        m_cmbTest[row]->setCurrentIndex(1);
    if (row < m_chbWAV.size())
        m_chbWAV[row]->setChecked((band->effect() & kEffectWav) != 0);
    if (row < m_chbFFT.size())
        m_chbFFT[row]->setChecked((band->effect() & kEffectFft) != 0);

    if (!clamped.isEmpty()) {
        const QString clampText
            = prefix() + tr("Trigger #%1. ").arg(row + 1) + clamped.join(QLatin1Char(' '));
        message = message.isEmpty() ? clampText : message + QLatin1Char(' ') + clampText;
    }
    if (!message.isEmpty())
        showStatusMessage(m_statusBar, message, 4);
}

bool CModelTriggers::collectTriggers(std::shared_ptr<HylTrigger> &trigger, int row, bool deviceTrigger,
                                     bool *devFreqOk, bool validate, QString *errorText)
{
    if (!hasRow(row))
        return false;
    auto band = std::make_shared<HylTrigger_5_6>(TEST_TYPE(m_cmbTest[row]->currentIndex() + kTestTypeFirst));
    // Handed out before the checks, so after a failed band check the caller holds a trigger whose
    // frequencies, threshold and effect were not taken from the row. The result tells whether to
    // use it.
    trigger = band;
    band->setTrigNum(uint8_t(row));
    // An empty row cannot stay enabled. Unticking it emits toggled, so its fields are disabled, an
    // edit is recorded and signalEnblTrg goes out in the middle of collecting.
    if (m_chbEnable[row]->isChecked() && isRowEmpty(row))
        m_chbEnable[row]->setChecked(false);
    band->setEnabled(m_chbEnable[row]->isChecked() ? 1 : 0);
    band->setDuration(uint16_t(m_spbDuration[row]->value()));
    band->setEventHold(uint16_t(m_spbPostEvent[row]->value()));
    band->setPreTrigger(uint16_t(m_spbPreEvent[row]->value()));

    QString devText;
    const bool devOk = checkDevMaxFreq(row, devText);
    // The flag is only cleared here, not set to true: a caller that starts it as true can pass the
    // same one for every row and gather the result.
    if (!devOk && devFreqOk)
        *devFreqOk = false;

    if (validate && !isRowEmpty(row)) {
        QString bandText;
        if (!checkMinMaxFreq(row, bandText)) {
            if (errorText)
                *errorText = bandText;
            return false;
        }
    }
    // Reached only when the band passed or was not checked, so the device text cannot replace a
    // band error.
    if (!devOk && errorText)
        *errorText = devText;

    band->setMinFreq(uint32_t(m_spbMin[row]->value()));
    band->setMaxFreq(uint32_t(m_spbMax[row]->value()));
    band->setThreshold(int16_t(m_spbThreshold[row]->value()));
    band->setThreshType(TRIG_THRESH_TYPE_DEFAULT);

    // A program trigger carries the event bit alone. A device trigger with WAV ticked and FFT not
    // gets 0x20 | 0x08 = 0x28.
    uint16_t effect = kEffectEvent;
    if (deviceTrigger) {
        if (row < m_chbWAV.size() && m_chbWAV[row]->isChecked())
            effect |= kEffectWav;
        if (row < m_chbFFT.size() && m_chbFFT[row]->isChecked())
            effect |= kEffectFft;
    }
    band->setEffect(effect);
    band->eventTrg().flag = deviceTrigger ? 1 : 0;
    return true;
}

void CModelTriggers::numberTriggers(HylTriggerList &triggers)
{
    uint8_t number = 0;
    for (const std::shared_ptr<HylTrigger> &trigger : triggers) {
        // In a list of kinds 5, 1, 6 the first gets 0, the second is left alone and the last gets
        // 1; null entries fail the cast and are skipped. loadTrigger takes the number as the row,
        // so list order becomes row order on the form.
        if (auto band = std::dynamic_pointer_cast<HylTrigger_5_6>(trigger);
            band && isBandLevelType(band->testType()))
            band->setTrigNum(number++);
    }
}

// ---- epoch options ----

void CModelTriggers::setTrigBeepAlarm(bool on)
{
    if (m_jobController)
        m_jobController->setTrigBeepAlarm(on);
}

void CModelTriggers::setShowDevTriggers(bool on)
{
    if (m_jobController)
        m_jobController->setShowDevTriggers(on);
}

void CModelTriggers::setMeasEventDur(int duration)
{
    if (m_jobController)
        m_jobController->setMeasEventDur(duration);
}

bool CModelTriggers::applyEpochOptions(bool beepAlarm, bool showDevTriggers, int measEventDur)
{
    if (!m_jobController)
        return false;
    bool differed = false;
    // Comparing first keeps the controller's setters from running for values that have not
    // changed.
    if (m_jobController->trigBeepAlarm() != beepAlarm) {
        m_jobController->setTrigBeepAlarm(beepAlarm);
        differed = true;
    }
    if (m_jobController->showDevTriggers() != showDevTriggers) {
        m_jobController->setShowDevTriggers(showDevTriggers);
        differed = true;
    }
    if (m_jobController->measEventDur() != measEventDur) {
        m_jobController->setMeasEventDur(measEventDur);
        differed = true;
    }
    return differed;
}

std::shared_ptr<TarnJob> CModelTriggers::fileJobMade()
{
    if (!m_jobController)
        return nullptr;
    if (!m_jobController->fileJob())
        m_jobController->setFileJob(std::make_shared<TarnJob>(true, QString(), instanceNumber));
    return m_jobController->fileJob();
}

void CModelTriggers::storeEpochOptions(TarnJob &job, bool beepAlarm, bool showDevTriggers, int measEventDur)
{
    // Must stay a reference: the setters would otherwise change a copy and the job would keep its
    // old options.
    CEpochSettings &epoch = job.epochSettings();
    epoch.setTrigBeepAlarm(beepAlarm);
    epoch.setShowDevTriggers(showDevTriggers);
    epoch.setMeasEventDur(measEventDur);
}

void CModelTriggers::storeMeasEventDur(TarnJob &job, int measEventDur)
{
    job.epochSettings().setMeasEventDur(measEventDur);
}

void CModelTriggers::storeTriggers(TarnJob &job) const
{
    // The boxes are not read here: m_triggers goes in as it stands, so the rows must have been
    // collected into it beforehand.
    job.setTriggers(m_triggers);
}
