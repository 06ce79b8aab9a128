/*
 * Builds an array job record from the panel's widgets and shows an existing record in them. The
 * inherited editors supply the recording values, and the storage option decides whether they go
 * into the hydrophone-level or the array-level tags.
 */
#include "qtgui/widgets/GtnJobSettingsPanel.h"

#include <vector>

#include "ui_gtnjobsettingspanel.h"

GtnJobSettingsPanel::GtnJobSettingsPanel(QWidget *parent)
    : ModeJobSettingsPanel(parent)
    , m_ui(new Ui::GtnJobSettingsPanel)
{
    m_ui->setupUi(this);
    // The start editors are passed in separately because this form names them differently from the
    // single-hydrophone form.
    initializeEditors(modeEditors(m_ui, m_ui->deStartDate_2, m_ui->teStartTime_2));
    connectEditors();
}

GtnJobSettingsPanel::~GtnJobSettingsPanel()
{
    // Frees only the struct of widget pointers; the widgets are children of the panel and are
    // deleted by Qt.
    delete m_ui;
}

ArrayJobSettings GtnJobSettingsPanel::jobSettings() const
{
    // Starts from an empty tag map, so nothing carries over from a record shown earlier.
    ArrayJobSettings settings{HylJobTagMap()};
    writeRateTags(settings);
    const int32_t start = startTime();
    if (m_ui->rbRecOnHyl->isChecked()) {
        // The array hard drive option: the hydrophone-level tags carry the recording.
        settings.setArrCtrlMode(GTN_CTRL_MEMBER_LOGGING);
        // The level that does not record is switched off explicitly in either branch, so the
        // record never asks both levels to log.
        settings.setArrWavLogMode(HYL_LOG_OFF);
        settings.setArrFftLogMode(HYL_LOG_OFF);
        settings.setWavLogMode(wavLogMode());
        settings.setWavLogLen(wavFileLen());
        settings.setWavLogStartTime(start);
        settings.setFftLogMode(specLogMode());
        settings.setFftLogLen(specFileLen());
        settings.setDutyCyclePeriod(dutyCyclePeriod());
        settings.setDutyCycleActive(dutyCycleActive());
    } else {
        settings.setArrCtrlMode(GTN_CTRL_ARRAY_LOGGING);
        settings.setWavLogMode(HYL_LOG_OFF);
        settings.setFftLogMode(HYL_LOG_OFF);
        settings.setArrWavLogMode(wavLogMode());
        settings.setArrWavLogLen(wavFileLen());
        settings.setGtnLogStartTime(start);
        settings.setArrFftLogMode(specLogMode());
        settings.setArrFftLogLen(specFileLen());
        settings.setGtnDutyCyclePeriod(dutyCyclePeriod());
        settings.setGtnDutyCycleActive(dutyCycleActive());
    }
    writeFormatTags(settings);
    const QList<unsigned short> &members = m_ui->frChannelWidget->channelList();
    settings.setDeviceList(std::vector<uint16_t>(members.cbegin(), members.cend()));
    return settings;
}

void GtnJobSettingsPanel::setJobSettings(const ArrayJobSettings &settings)
{
    showRecordingTags(settings);
    // A record without the serials tag leaves the member list on screen as it is.
    if (settings.map().count(ARRAY_SERIALS))
        m_ui->frChannelWidget->setChannelList(settings.deviceList());
}
