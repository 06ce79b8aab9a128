#include "qtgui/widgets/HylJobSettingsPanel.h"

#include <QCheckBox>

#include "qtgui/widgets/JobPanelKit.h"
#include "ui_hyljobsettingspanel.h"

namespace {

constexpr int kSyncMask = 0x1F;
constexpr int kWakeFlag = 0x20;
constexpr int kSyncDisabled = 4;
constexpr int kRisingEdgeStep = 2;

} // namespace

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
    editors.advanced << m_ui->cbRisingEdge << m_ui->cbxDecodePpsTime;
    editors.marked << m_ui->cbRisingEdge << m_ui->cbxDecodePpsTime;
    initializeEditors(editors);
    JobPanelKit::fillSyncTypes(m_ui->cbSyncType);
}

void HylJobSettingsPanel::createConnections()
{
    connectEditors();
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
    if ((aux == 0 || aux == 1) && m_ui->cbRisingEdge->isChecked())
        aux += kRisingEdgeStep;
    if (m_ui->cbxAllowWake->isChecked())
        aux += kWakeFlag;
    settings.setAuxFunc(AuxPinFunc(aux));
    settings.setAuxMsg(m_ui->cbxDecodePpsTime->isChecked() ? AUX_MSG_PPS_TIME : AUX_MSG_PPS_PLAIN);
    return settings;
}

void HylJobSettingsPanel::setJobSettings(const HylJobSettings &settings)
{
    showRecordingTags(settings);

    // Always, also for a record without tags: the auxiliary pin (0 when absent) and message (1).
    const int function = settings.auxFunc();
    m_ui->cbxAllowWake->setChecked((function & kWakeFlag) != 0);
    const int sync = function & kSyncMask;
    m_ui->cbRisingEdge->setChecked(sync == 2 || sync == 3);
    const int shown = m_ui->cbRisingEdge->isChecked() ? sync - kRisingEdgeStep : sync;
    if (!JobPanelKit::selectByValue(m_ui->cbSyncType, shown))
        m_ui->cbSyncType->setCurrentIndex(m_ui->cbSyncType->count() - 1);
    applySyncType(shown);
    m_ui->cbxDecodePpsTime->setChecked(settings.auxMsg() == AUX_MSG_PPS_TIME);
}

void HylJobSettingsPanel::updatePpsLabel(int syncValue)
{
    m_ui->cbxDecodePpsTime->setText((syncValue & 1) ? tr("Encode time in PPS") : tr("Decode time from PPS"));
}

void HylJobSettingsPanel::applySyncType(int syncValue)
{
    m_ui->cbxDecodePpsTime->setEnabled(syncValue != kSyncDisabled);
    updatePpsLabel(syncValue);
}
