/*
 * Translates between the panel's widgets and a hydrophone job record. Recording values pass
 * through the inherited editors; the synchronisation type, edge and wake option are separate
 * widgets that are packed into one auxiliary pin number. jobSettings packs that number and
 * setJobSettings takes it apart, so a change to one needs the matching change in the other.
 */
#include "qtgui/widgets/HylJobSettingsPanel.h"

#include <QCheckBox>

#include "qtgui/widgets/JobPanelKit.h"
#include "ui_hyljobsettingspanel.h"

HylJobSettingsPanel::HylJobSettingsPanel(QWidget *parent)
    : ModeJobSettingsPanel(parent)
    , m_ui(new Ui::HylJobSettingsPanel)
{
    m_ui->setupUi(this);
    initializePanel();
    createConnections();
}

HylJobSettingsPanel::~HylJobSettingsPanel()
{
    delete m_ui;
}

void HylJobSettingsPanel::initializePanel()
{
    Editors editors = modeEditors(m_ui, m_ui->deStartDate, m_ui->teStartTime);
    // These two widgets exist only in this form, so they join the shared editor lists before
    // initializeEditors receives them.
    editors.advanced << m_ui->cbRisingEdge << m_ui->cbxDecodePpsTime;
    editors.marked << m_ui->cbRisingEdge << m_ui->cbxDecodePpsTime;
    initializeEditors(editors);
    JobPanelKit::fillSyncTypes(m_ui->cbSyncType);
}

void HylJobSettingsPanel::createConnections()
{
    connectEditors();
    // The activated signal fires only for a choice made by the user. Code that sets the combo box
    // must call applySyncType itself, as setJobSettings does.
    connect(m_ui->cbSyncType, &QComboBox::activated, this,
            [this] { applySyncType(JobPanelKit::currentValue(m_ui->cbSyncType)); });
}

HylJobSettings HylJobSettingsPanel::jobSettings() const
{
    HylJobSettings settings{HylJobTagMap()};
    writeRateTags(settings);
    settings.setWavLogMode(wavLogMode());
    settings.setWavLogLen(wavFileLen());
    settings.setFftLogMode(specLogMode());
    settings.setFftLogLen(specFileLen());
    settings.setDutyCyclePeriod(dutyCyclePeriod());
    settings.setDutyCycleActive(dutyCycleActive());
    writeFormatTags(settings);
    settings.setWavLogStartTime(startTime());
    int aux = JobPanelKit::currentValue(m_ui->cbSyncType);
    // The combo box value stands for the falling edge. The rising bit is added only to the two
    // falling types, so a ticked box has no effect on other types.
    if ((aux == AUX_SYNC_IN_FALLING || aux == AUX_SYNC_OUT_FALLING) && m_ui->cbRisingEdge->isChecked())
        aux += AUX_SYNC_RISING_BIT;
    if (m_ui->cbxAllowWake->isChecked())
        aux += AUX_WAKE_FROM_STANDBY;
    settings.setAuxFunc(AuxPinFunc(aux));
    settings.setAuxMsg(m_ui->cbxDecodePpsTime->isChecked() ? AUX_MSG_PPS_TIME : AUX_MSG_PPS_PLAIN);
    return settings;
}

void HylJobSettingsPanel::setJobSettings(const HylJobSettings &settings)
{
    showRecordingTags(settings);

    // Always, also for a record without tags: the auxiliary pin (0 when absent) and message (1).
    const int function = settings.auxFunc();
    m_ui->cbxAllowWake->setChecked((function & AUX_WAKE_FROM_STANDBY) != 0);
    const int sync = function & AUX_SYNC_TYPE_MASK;
    m_ui->cbRisingEdge->setChecked(sync == AUX_SYNC_IN_RISING || sync == AUX_SYNC_OUT_RISING);
    // Undoes the addition made in jobSettings: a rising type is reduced to its falling partner for
    // the combo box, while the check box remembers the edge. The check box must therefore be set
    // first.
    const int shown = m_ui->cbRisingEdge->isChecked() ? sync - AUX_SYNC_RISING_BIT : sync;
    // A type that the combo box does not offer selects its last entry.
    if (!JobPanelKit::selectByValue(m_ui->cbSyncType, shown))
        m_ui->cbSyncType->setCurrentIndex(m_ui->cbSyncType->count() - 1);
    applySyncType(shown);
    m_ui->cbxDecodePpsTime->setChecked(settings.auxMsg() == AUX_MSG_PPS_TIME);
}

void HylJobSettingsPanel::updatePpsLabel(int syncValue)
{
    m_ui->cbxDecodePpsTime->setText((syncValue & AUX_SYNC_OUT_BIT) ? tr("Encode time in PPS")
                                                                   : tr("Decode time from PPS"));
}

void HylJobSettingsPanel::applySyncType(int syncValue)
{
    m_ui->cbxDecodePpsTime->setEnabled(syncValue != AUX_SYNC_DISABLED);
    updatePpsLabel(syncValue);
}
