/*
 * Offers start and stop controls for waveform and spectrum logging and shows the progress of each.
 * It does no logging itself: it emits start and stop signals, and the progress slots pass what
 * they receive to the matching readout. The flag m_recording links the buttons with the two group
 * boxes, so ticking a box during a recording starts that log at once.
 */
#include "qtgui/widgets/HylLogingCtrlWidget.h"

#include "ui_hyllogingctrlwidget.h"

namespace {

constexpr uint32_t kDefaultLogSecs = 60;

} // namespace

HylLogingCtrlWidget::HylLogingCtrlWidget(const HylDeviceId &deviceId, QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::HylLogingCtrlWidget)
    , m_deviceId(deviceId)
{
    m_ui->setupUi(this);
    m_ui->lblTitle->setText(QString::fromStdString(m_deviceId.friendlyName()));
    // Replaces the placeholder text with "00:00:00/00:01:00", as 60 seconds is the length shown
    // until another is set.
    m_ui->qwWavReadout->setDuration(kDefaultLogSecs);
    m_ui->qwSpecReadout->setDuration(kDefaultLogSecs);

    connect(m_ui->btnStart, &QToolButton::clicked, this, &HylLogingCtrlWidget::onRecClicked);
    connect(m_ui->btnStop, &QToolButton::clicked, this, &HylLogingCtrlWidget::onPauseClicked);
    // Unticking always asks for a stop, even when nothing records; ticking asks for a start only
    // during a recording. The connection follows setupUi, so the form's initial check states send
    // no signal.
    connect(m_ui->gbWavform, &QGroupBox::toggled, this, [this](bool on) {
        if (!on)
            emit stopWaveform();
        else if (m_recording)
            emit startWaveform();
    });
    connect(m_ui->gbSpectrum, &QGroupBox::toggled, this, [this](bool on) {
        if (!on)
            emit stopSpectrum();
        else if (m_recording)
            emit startSpectrum();
    });
}

HylLogingCtrlWidget::~HylLogingCtrlWidget()
{
    delete m_ui;
}

bool HylLogingCtrlWidget::isWaveformEnabled() const
{
    return m_ui->gbWavform->isChecked();
}

bool HylLogingCtrlWidget::isSpectrumEnabled() const
{
    return m_ui->gbSpectrum->isChecked();
}

void HylLogingCtrlWidget::stopAll()
{
    emit stopSpectrum();
    emit stopWaveform();
}

void HylLogingCtrlWidget::onRecClicked()
{
    if (m_ui->gbWavform->isChecked())
        emit startWaveform();
    if (m_ui->gbSpectrum->isChecked())
        emit startSpectrum();
    m_recording = true;
    // Keeps the button drawn as pressed after the click, as a sign that recording is on;
    // onPauseClicked releases it.
    m_ui->btnStart->setDown(true);
}

void HylLogingCtrlWidget::onPauseClicked()
{
    // Cleared before the stop signals, so a slot that ticks a group box in response does not start
    // a log again. Both stops are sent whatever the boxes say.
    m_recording = false;
    m_ui->btnStart->setDown(false);
    emit stopSpectrum();
    emit stopWaveform();
}

void HylLogingCtrlWidget::updateWavProgress(uint32_t secs)
{
    m_ui->qwWavReadout->setElapsed(secs);
}

void HylLogingCtrlWidget::handleNewWavFile(QString name)
{
    m_ui->qwWavReadout->setFileName(name);
}

void HylLogingCtrlWidget::handleWavDataTime(QDateTime dtime)
{
    m_ui->qwWavReadout->setDataTime(dtime);
}

void HylLogingCtrlWidget::updateFftProgress(uint32_t secs)
{
    m_ui->qwSpecReadout->setElapsed(secs);
}

void HylLogingCtrlWidget::handleNewFftFile(QString name)
{
    m_ui->qwSpecReadout->setFileName(name);
}

void HylLogingCtrlWidget::handleSpectrumDataTime(QDateTime dtime)
{
    m_ui->qwSpecReadout->setDataTime(dtime);
}
