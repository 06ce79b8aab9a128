/*
 * Shows the job settings of an array in a form and turns the form into a tag record and back.
 * jobSettings builds a record from the editors and setJobSettings fills the editors from one, so
 * the two must agree on the tags: recording on the members uses one set of log, start-time and
 * duty tags, recording on the array another. User edits are reported through settingsEdited, which
 * carries no values.
 */
#include "qtgui/widgets/DepotJobSettingsPanel.h"

#include <QDate>

#include <vector>

#include "hyiface/device/HylUtil.h"
#include "qtcommon/logging/KvlLogCategories.h"
#include "qtgui/widgets/JobPanelKit.h"
#include "ui_depotjobsettingspanel.h"

namespace {

// The bit is tested when a record is shown, the two whole values are written. 3 & 2 is 2 and ticks
// the spectrum duty box; 1 & 2 is 0 and clears it.
constexpr uint32_t kSpectrumDutyBit = 0x2;
constexpr uint32_t kWaveDutyOnly = 1;
constexpr uint32_t kWaveAndSpectrumDuty = 3;

// Whether the record is one built from no tags: an array record always carries its member and
// address lists, so a record with only those, both empty, holds nothing of its own.
bool holdsNothing(const ArrayJobSettings &settings)
{
    // One tag besides the two lists is enough to make the record count as filled, whatever the
    // tag's value.
    for (const auto &[key, tag] : settings.map()) {
        if (key != ARRAY_SERIALS && key != ARRAY_IP_ADDR)
            return false;
    }
    return settings.deviceList().empty() && settings.addrList().empty();
}

} // namespace

DepotJobSettingsPanel::DepotJobSettingsPanel(QWidget *parent)
    : JobSettingsPanelBase(parent)
    , m_ui(new Ui::DepotJobSettingsPanel)
{
    m_ui->setupUi(this);
    // The defaults are set before the connections exist, so setting them does not emit
    // settingsEdited through the connections made below.
    initializePanel();
    createConnections();
}

DepotJobSettingsPanel::~DepotJobSettingsPanel()
{
    // The slots connected in createConnections read m_ui, and the child widgets live on until the
    // QWidget destructor deletes them. They are therefore disconnected before m_ui goes.
    disconnectChildren();
    delete m_ui;
}

void DepotJobSettingsPanel::initializePanel()
{
    Editors editors = commonEditors(m_ui);
    editors.startDate = m_ui->deStartDate;
    editors.startTime = m_ui->teStartTime;
    editors.advanced << m_ui->cbConsvBatt;
    editors.marked << m_ui->cbConsvBatt;
    initializeEditors(editors);

    // The type's number is stored as the item's data; deviceType and setDeviceType work with that
    // number, not with the text shown.
    for (HylDeviceType type : {HYL_DEV_HYDREL_HF, HYL_DEV_HYDREL_AF})
        m_ui->cbDevType->addItem(QString::fromStdString(HylUtil::deviceTypeStr(type)), int(type));
    m_ui->cbDevType->setCurrentIndex(0);
    m_ui->rbRecOnDepot->setChecked(true);
    m_ui->cbWavRecording->setChecked(true);
    m_ui->cbFftRecording->setChecked(true);
    m_ui->cbConsvBatt->setChecked(true);
    m_ui->cbDutyCycle->setChecked(false);
    // Called by hand because the toggled signal of the duty-cycle box is not connected yet.
    applyDutyEnables();
    m_ui->sbPeriod->setValue(2);
    m_ui->sbActiveTime->setValue(1);
    // Today's date on the computer's calendar, shown and edited as a UTC date.
    m_ui->deStartDate->setDate(QDate::currentDate());
    m_ui->teStartTime->setTime(QTime(12, 0));
}

void DepotJobSettingsPanel::createConnections()
{
    connectEditors();
    connect(m_ui->cbDutyCycle, &QCheckBox::toggled, this, [this] {
        applyDutyEnables();
        emit settingsEdited();
    });
    connect(m_ui->cbWavRecording, &QCheckBox::toggled, this, [this](bool on) {
        // Disabling the box keeps its tick, so the earlier duty-cycle choice applies again once
        // waveform recording is switched back on.
        m_ui->cbDutyCycle->setEnabled(on);
        applyDutyEnables();
        emit settingsEdited();
    });
    // activated is emitted for a choice made by the user, not for one made by code, so selecting a
    // device type in setDeviceType sends no edit notice from here. The casts give the list a
    // single element type.
    for (QComboBox *box :
         {static_cast<QComboBox *>(m_ui->cbWavSampRate), static_cast<QComboBox *>(m_ui->cbSpecSampRate),
          m_ui->cbProcMode, m_ui->cbUpdateRate, m_ui->cbDataFormat, m_ui->cbGain, m_ui->cbDevType})
        connect(box, &QComboBox::activated, this, &DepotJobSettingsPanel::settingsEdited);
    // Unlike activated and clicked, toggled is also emitted when code changes the box.
    for (QCheckBox *box : {m_ui->cbFftRecording, m_ui->cbFftDutyCycle})
        connect(box, &QCheckBox::toggled, this, &DepotJobSettingsPanel::settingsEdited);
    // Reports an entry once it is finished with Enter or by leaving the field, not at each key or
    // step.
    for (QAbstractSpinBox *edit : {static_cast<QAbstractSpinBox *>(m_ui->sbWavFileLen),
                                   static_cast<QAbstractSpinBox *>(m_ui->sbSpecFileLen),
                                   static_cast<QAbstractSpinBox *>(m_ui->sbActiveTime),
                                   static_cast<QAbstractSpinBox *>(m_ui->sbPeriod),
                                   static_cast<QAbstractSpinBox *>(m_ui->sbReferenceLev),
                                   static_cast<QAbstractSpinBox *>(m_ui->deStartDate),
                                   static_cast<QAbstractSpinBox *>(m_ui->teStartTime)})
        connect(edit, &QAbstractSpinBox::editingFinished, this, &DepotJobSettingsPanel::settingsEdited);
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(m_ui->rbRecOnHyl),
                                    static_cast<QAbstractButton *>(m_ui->rbRecOnDepot),
                                    static_cast<QAbstractButton *>(m_ui->cbConsvBatt)})
        connect(button, &QAbstractButton::clicked, this, &DepotJobSettingsPanel::settingsEdited);
    connect(m_ui->frChannelWidget, &KvlChanList::listChanged, this, &DepotJobSettingsPanel::settingsEdited);
}

// The duty-cycle editors apply only while the waveform is recorded with duty cycling switched on.
void DepotJobSettingsPanel::applyDutyEnables()
{
    const bool on = m_ui->cbWavRecording->isChecked() && m_ui->cbDutyCycle->isChecked();
    m_ui->sbPeriod->setEnabled(on);
    m_ui->sbActiveTime->setEnabled(on);
    m_ui->cbFftDutyCycle->setEnabled(on);
}

HylDeviceType DepotJobSettingsPanel::deviceType() const
{
    return HylDeviceType(JobPanelKit::currentValue(m_ui->cbDevType));
}

void DepotJobSettingsPanel::setDeviceType(HylDeviceType type)
{
    // The box lists just the types added in initializePanel; a record with another type ends in
    // this warning.
    if (!JobPanelKit::selectByValue(m_ui->cbDevType, int(type)))
        KVL_WARNING("gui") << "DepotJobSettingsPanel::setDeviceType: Invalid device type " << int(type)
                           << ", value not set.";
}

ArrayJobSettings DepotJobSettingsPanel::jobSettings() const
{
    ArrayJobSettings settings{HylJobTagMap()};
    writeRateTags(settings);
    const int32_t start = startTime();
    const HylLogMode wave = m_ui->cbWavRecording->isChecked() ? HYL_LOG_ON : HYL_LOG_OFF;
    const HylLogMode spectrum = m_ui->cbFftRecording->isChecked() ? HYL_LOG_ON : HYL_LOG_OFF;
    const bool duty = m_ui->cbDutyCycle->isChecked();
    // With duty cycling off, both values are written as 1. setJobSettings takes an equal pair as
    // no cycling, so 1 and 1 clears the box again, while a period of 2 with an active time of 1
    // ticks it.
    const uint32_t period = duty ? dutyCyclePeriod() : 1;
    const uint32_t active = duty ? dutyCycleActive() : 1;
    if (m_ui->rbRecOnHyl->isChecked()) {
        // The members record: the form's switches go into their log modes, while the array's log
        // modes are written as off and its start time as -1, so one record does not switch on both
        // sides.
        settings.setArrCtrlMode(GTN_CTRL_MEMBER_LOGGING);
        settings.setArrWavLogMode(HYL_LOG_OFF);
        settings.setArrFftLogMode(HYL_LOG_OFF);
        settings.setWavLogMode(wave);
        settings.setWavLogLen(wavFileLen());
        settings.setWavLogStartTime(start);
        settings.setGtnLogStartTime(-1);
        settings.setFftLogMode(spectrum);
        settings.setFftLogLen(specFileLen());
        settings.setDutyCyclePeriod(period);
        settings.setDutyCycleActive(active);
    } else {
        // The mirror image of the branch above: the array gets the form's values, the members get
        // log modes off and a start time of -1.
        settings.setArrCtrlMode(GTN_CTRL_ARRAY_LOGGING);
        settings.setWavLogMode(HYL_LOG_OFF);
        settings.setFftLogMode(HYL_LOG_OFF);
        settings.setArrWavLogMode(wave);
        settings.setArrWavLogLen(wavFileLen());
        settings.setGtnLogStartTime(start);
        settings.setWavLogStartTime(-1);
        settings.setArrFftLogMode(spectrum);
        settings.setArrFftLogLen(specFileLen());
        settings.setGtnDutyCyclePeriod(period);
        settings.setGtnDutyCycleActive(active);
    }
    // Written for either recording place and also with duty cycling off, so the state of this box
    // is not lost when the record is shown again.
    settings.setGtnDutyCycleDataType(m_ui->cbFftDutyCycle->isChecked() ? kWaveAndSpectrumDuty
                                                                       : kWaveDutyOnly);
    writeFormatTags(settings);
    settings.setArrDevType(deviceType());
    const QList<unsigned short> &members = m_ui->frChannelWidget->channelList();
    settings.setDeviceList(std::vector<uint16_t>(members.cbegin(), members.cend()));
    settings.setConsvBatt(m_ui->cbConsvBatt->isChecked() ? 1 : 0);
    return settings;
}

void DepotJobSettingsPanel::setJobSettings(const ArrayJobSettings &settings)
{
    const HylJobTagMap &tags = settings.map();
    // Each editor below is set only if its tag is in the record. Without this test a partial
    // record would overwrite the other editors with whatever the getters give for a missing tag.
    const auto holds = [&tags](JobTagKey key) {
        return tags.count(key) != 0;
    };
    // A control mode other than member logging is shown as recording on the array.
    const bool onMembers = settings.arrCtrlMode() == GTN_CTRL_MEMBER_LOGGING;
    if (onMembers) {
        // The members record: their own tags, shown as every panel shows them (the format and processing
        // tags with them); the switches stand in for the recording-mode lists.
        m_ui->rbRecOnHyl->setChecked(true);
        showRecordingTags(settings);
        if (holds(WAVE_LOG_MODE))
            m_ui->cbWavRecording->setChecked(settings.wavLogMode() != HYL_LOG_OFF);
        if (holds(FFT_LOG_MODE))
            m_ui->cbFftRecording->setChecked(settings.fftLogMode() != HYL_LOG_OFF);
    } else {
        if (holds(WAVE_SAMPLE_RATE))
            setWavSampleRate(settings.wavRate());
        if (holds(FFT_SAMPLE_RATE))
            setSpecSampleRate(settings.fftRate());
        m_ui->rbRecOnDepot->setChecked(true);
        // The form knows just on and off, so a log mode other than off ticks the box.
        if (holds(ARRAY_WAVE_LOG_MODE))
            m_ui->cbWavRecording->setChecked(settings.arrWavLogMode() != HYL_LOG_OFF);
        if (holds(ARRAY_WAVE_LOG_LENGTH))
            setWavFileLen(settings.arrWavLogLen());
        if (holds(ARRAY_FFT_LOG_LENGTH))
            setSpecFileLen(settings.arrFftLogLen());
        if (holds(ARRAY_FFT_LOG_MODE))
            m_ui->cbFftRecording->setChecked(settings.arrFftLogMode() != HYL_LOG_OFF);
        if (holds(ARRAY_LOG_START_TIME))
            showStartTime(settings.gtnLogStartTime());
        if (holds(ARRAY_DUTY_RUN_TIME))
            setDutyCycleActive(settings.gtnDutyCycleActive());
        if (holds(ARRAY_DUTY_CYCLE_TIME))
            setDutyCyclePeriod(settings.gtnDutyCyclePeriod());
    }

    // Equal period and active time mean no duty cycling.
    const bool cycling = dutyCyclePeriod() != dutyCycleActive();
    m_ui->cbFftDutyCycle->setEnabled(cycling);
    m_ui->cbDutyCycle->setChecked(cycling);
    // A record built from no tags still carries its empty member list, so the ARRAY_SERIALS test
    // below would pass and hand that empty list to the channel widget. Returning here leaves the
    // channels, device type and battery choice as they are.
    if (holdsNothing(settings))
        return;

    if (holds(ARRAY_DUTY_DATA_TYPE))
        m_ui->cbFftDutyCycle->setChecked((settings.gtnDutyCycleDataType() & kSpectrumDutyBit) != 0);
    if (!onMembers) {
        showFormatTags(settings);
        showProcessingTags(settings);
    }
    if (holds(ARRAY_DEV_TYPE))
        setDeviceType(settings.arrDevType());
    // From here on an empty list counts: a record with other tags but no members passes it on to
    // the channel widget.
    if (holds(ARRAY_SERIALS))
        m_ui->frChannelWidget->setChannelList(settings.deviceList());
    // jobSettings writes 1 or 0, but another non-zero value ticks the box as well.
    if (holds(CONSERVE_BATT))
        m_ui->cbConsvBatt->setChecked(settings.consvBatt() != 0);
}
