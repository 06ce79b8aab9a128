#include "qtgui/widgets/HylJobSettingsPanel.h"

#include <QCheckBox>

#include "qtgui/widgets/JobPanelKit.h"
#include "ui_hyljobsettingspanel.h"

namespace {

constexpr int kSyncMask = 0x1F;
constexpr int kWakeFlag = 0x20;
constexpr int kSyncDisabled = 4;
constexpr int kRisingEdgeStep = 2;
constexpr HylWavDataFormat kWorkingFormat = 131;

} // namespace

HylJobSettingsPanel::HylJobSettingsPanel(QWidget *parent)
    : QWidget(parent)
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
    setShowAdvanced(false);
    JobPanelKit::fillLogModes(m_ui->cbWavLogMode);
    JobPanelKit::fillLogModes(m_ui->cbSpecLogMode);
    JobPanelKit::fillDataFormats(m_ui->cbDataFormat);
    JobPanelKit::selectByValue(m_ui->cbDataFormat, int(kWorkingFormat));
    m_ui->cbGain->setEnabled(false);
    m_ui->cbGain->setCurrentIndex(0);
    JobPanelKit::fillGains(m_ui->cbGain);
    JobPanelKit::fillProcModes(m_ui->cbProcMode);
    JobPanelKit::fillUpdateRates(m_ui->cbUpdateRate);
    JobPanelKit::fillSyncTypes(m_ui->cbSyncType);
    for (QWidget *editor :
         {static_cast<QWidget *>(m_ui->cbGain), static_cast<QWidget *>(m_ui->cbDataFormat),
          static_cast<QWidget *>(m_ui->sbReferenceLev), static_cast<QWidget *>(m_ui->cbRisingEdge),
          static_cast<QWidget *>(m_ui->cbxDecodePpsTime)})
        JobPanelKit::markAdvanced(editor);
    m_advanced = JobPanelKit::createAdvancedSwitch(this);
    recalcAccums();
}

void HylJobSettingsPanel::createConnections()
{
    connect(m_advanced, &QCheckBox::toggled, this, &HylJobSettingsPanel::setShowAdvanced);
    connect(m_ui->cbDataFormat, &QComboBox::currentIndexChanged, this,
            [this] { JobPanelKit::applyGainRule(dataFormat(), m_ui->cbGain); });
    connect(m_ui->cbUpdateRate, &QComboBox::activated, this, &HylJobSettingsPanel::recalcAccums);
    connect(m_ui->cbSpecSampRate, &SampleRateSelector::rateChanged, this, &HylJobSettingsPanel::recalcAccums);
    connect(m_ui->cbSyncType, &QComboBox::activated, this,
            [this] { applySyncType(JobPanelKit::currentValue(m_ui->cbSyncType)); });
}

HylJobSettings HylJobSettingsPanel::jobSettings() const
{
    HylJobSettings settings{HylJobTagMap()};
    settings.setWavRate(wavSampleRate());
    settings.setWavLogMode(wavLogMode());
    settings.setWavLogLen(wavFileLen());
    settings.setFftRate(specSampleRate());
    settings.setFftLogMode(specLogMode());
    settings.setFftLogLen(specFileLen());
    settings.setDutyCyclePeriod(dutyCyclePeriod());
    settings.setDutyCycleActive(dutyCycleActive());
    settings.setFftProcType(procMode());
    settings.setFftAccum(fftAccum());
    settings.setWavDataFormat(dataFormat());
    settings.setWavGain(gain());
    settings.setFftRef(m_ui->sbReferenceLev->value());
    settings.setWavLogStartTime(m_ui->gbLoggingDelay->isChecked()
                                    ? int32_t(JobPanelKit::startTimeOf(m_ui->deStartDate, m_ui->teStartTime))
                                    : int32_t(-1));
    int aux = JobPanelKit::currentValue(m_ui->cbSyncType);
    if ((aux == 0 || aux == 1) && m_ui->cbRisingEdge->isChecked())
        aux += kRisingEdgeStep;
    if (m_ui->cbxAllowWake->isChecked())
        aux += kWakeFlag;
    settings.setAuxFunc(AuxPinFunc(aux));
    settings.setAuxMsg(AuxPinMsg(m_ui->cbxDecodePpsTime->isChecked() ? 1 : 0));
    return settings;
}

void HylJobSettingsPanel::setJobSettings(const HylJobSettings &settings)
{
    const HylJobTagMap &tags = settings.map();
    const auto holds = [&tags](JobTagKey key) {
        return tags.count(key) != 0;
    };
    if (holds(WAVE_SAMPLE_RATE))
        setWavSampleRate(settings.wavRate());
    if (holds(FFT_SAMPLE_RATE))
        setSpecSampleRate(settings.fftRate());
    if (holds(WAVE_LOG_MODE))
        setWavLogMode(settings.wavLogMode());
    if (holds(WAVE_LOG_LENGTH))
        setWavFileLen(settings.wavLogLen());
    // The format first: its change resets the gain.
    if (holds(WAVE_BIT_DEPTH) || holds(WAVE_ENDIAN))
        setDataFormat(settings.wavDataFormat());
    if (holds(WAVE_GAIN))
        setGain(settings.wavGain());
    if (holds(DUTY_RUN_TIME))
        setDutyCycleActive(settings.dutyCycleActive());
    if (holds(DUTY_CYCLE_TIME))
        setDutyCyclePeriod(settings.dutyCyclePeriod());
    if (holds(FFT_LOG_LENGTH))
        setSpecFileLen(settings.fftLogLen());
    if (holds(FFT_LOG_MODE))
        m_ui->cbSpecLogMode->setCurrentIndex(int(settings.fftLogMode()));
    if (holds(FFT_REF_LEVEL))
        m_ui->sbReferenceLev->setValue(settings.fftRef());
    if (holds(FFT_TYPE))
        setProcMode(settings.fftProcType());
    // After the spectrum rate, which the count is mapped with.
    if (holds(FFT_ACCUM))
        setFftAccum(settings.fftAccum());
    if (holds(LOG_START_TIME)) {
        const int32_t start = settings.wavLogStartTime();
        m_ui->gbLoggingDelay->setChecked(start != -1);
        JobPanelKit::showStartTime(start, m_ui->deStartDate, m_ui->teStartTime);
    }

    const int function = settings.auxFunc();
    m_ui->cbxAllowWake->setChecked((function & kWakeFlag) != 0);
    const int sync = function & kSyncMask;
    m_ui->cbRisingEdge->setChecked(sync == 2 || sync == 3);
    const int shown = m_ui->cbRisingEdge->isChecked() ? sync - kRisingEdgeStep : sync;
    if (!JobPanelKit::selectByValue(m_ui->cbSyncType, shown))
        m_ui->cbSyncType->setCurrentIndex(m_ui->cbSyncType->count() - 1);
    applySyncType(shown);
    m_ui->cbxDecodePpsTime->setChecked(settings.auxMsg() == 1);
}

void HylJobSettingsPanel::setShowAdvanced(bool show)
{
    m_showAdvanced = show;
    for (QWidget *w :
         {static_cast<QWidget *>(m_ui->lblDataFormat), static_cast<QWidget *>(m_ui->cbDataFormat),
          static_cast<QWidget *>(m_ui->lblGain), static_cast<QWidget *>(m_ui->cbGain),
          static_cast<QWidget *>(m_ui->lblRef), static_cast<QWidget *>(m_ui->sbReferenceLev),
          static_cast<QWidget *>(m_ui->cbRisingEdge), static_cast<QWidget *>(m_ui->cbxDecodePpsTime)})
        w->setVisible(show);
}

void HylJobSettingsPanel::setGainEnabled(bool enabled)
{
    m_ui->cbGain->setEnabled(enabled);
    m_ui->cbGain->setCurrentIndex(0);
}

SampRate HylJobSettingsPanel::wavSampleRate() const
{
    return m_ui->cbWavSampRate->sampleRate();
}

void HylJobSettingsPanel::setWavSampleRate(SampRate rate)
{
    m_ui->cbWavSampRate->setSampleRate(rate);
}

HylLogMode HylJobSettingsPanel::wavLogMode() const
{
    return HylLogMode(JobPanelKit::currentValue(m_ui->cbWavLogMode));
}

void HylJobSettingsPanel::setWavLogMode(HylLogMode mode)
{
    JobPanelKit::selectByValue(m_ui->cbWavLogMode, int(mode));
}

unsigned int HylJobSettingsPanel::wavFileLen() const
{
    return unsigned(m_ui->sbWavFileLen->value());
}

void HylJobSettingsPanel::setWavFileLen(unsigned int minutes)
{
    m_ui->sbWavFileLen->setValue(int(minutes));
}

SampRate HylJobSettingsPanel::specSampleRate() const
{
    return m_ui->cbSpecSampRate->sampleRate();
}

void HylJobSettingsPanel::setSpecSampleRate(SampRate rate)
{
    m_ui->cbSpecSampRate->setSampleRate(rate);
}

HylLogMode HylJobSettingsPanel::specLogMode() const
{
    return HylLogMode(JobPanelKit::currentValue(m_ui->cbSpecLogMode));
}

void HylJobSettingsPanel::setSpecLogMode(HylLogMode mode)
{
    JobPanelKit::selectByValue(m_ui->cbSpecLogMode, int(mode));
}

unsigned int HylJobSettingsPanel::specFileLen() const
{
    return unsigned(m_ui->sbSpecFileLen->value());
}

void HylJobSettingsPanel::setSpecFileLen(unsigned int minutes)
{
    m_ui->sbSpecFileLen->setValue(int(minutes));
}

HylFftProc HylJobSettingsPanel::procMode() const
{
    return HylFftProc(JobPanelKit::currentValue(m_ui->cbProcMode));
}

void HylJobSettingsPanel::setProcMode(HylFftProc mode)
{
    JobPanelKit::selectByValue(m_ui->cbProcMode, int(mode));
}

unsigned int HylJobSettingsPanel::referenceLvl() const
{
    return unsigned(m_ui->sbReferenceLev->value());
}

void HylJobSettingsPanel::setReferenceLvl(unsigned int level)
{
    m_ui->sbReferenceLev->setValue(int(level));
}

unsigned int HylJobSettingsPanel::gain() const
{
    return uint8_t(JobPanelKit::currentValue(m_ui->cbGain));
}

void HylJobSettingsPanel::setGain(unsigned int gainDb)
{
    JobPanelKit::selectByValue(m_ui->cbGain, gainDb);
}

HylWavDataFormat HylJobSettingsPanel::dataFormat() const
{
    return HylWavDataFormat(JobPanelKit::currentValue(m_ui->cbDataFormat));
}

void HylJobSettingsPanel::setDataFormat(HylWavDataFormat format)
{
    JobPanelKit::selectByValue(m_ui->cbDataFormat, int(format));
}

HylWavBitDepth HylJobSettingsPanel::bitDepth() const
{
    return JobPanelKit::bitDepthOf(dataFormat());
}

bool HylJobSettingsPanel::byteOrder() const
{
    return HylJobSettings::byteOrder(dataFormat()) != 0;
}

unsigned int HylJobSettingsPanel::dutyCyclePeriod() const
{
    return unsigned(m_ui->sbPeriod->value());
}

void HylJobSettingsPanel::setDutyCyclePeriod(unsigned int minutes)
{
    m_ui->sbPeriod->setValue(int(minutes));
}

unsigned int HylJobSettingsPanel::dutyCycleActive() const
{
    return unsigned(m_ui->sbActiveTime->value());
}

void HylJobSettingsPanel::setDutyCycleActive(unsigned int minutes)
{
    m_ui->sbActiveTime->setValue(int(minutes));
}

unsigned int HylJobSettingsPanel::fftAccum() const
{
    return unsigned(JobPanelKit::accumulationsShown(m_ui->lblAccumVal));
}

void HylJobSettingsPanel::setFftAccum(unsigned int count)
{
    JobPanelKit::showAccumulations(m_ui->cbUpdateRate, m_ui->lblAccumVal, count, specSampleRate());
}

void HylJobSettingsPanel::recalcAccums()
{
    const float interval = m_ui->cbUpdateRate->currentData(Qt::UserRole).toFloat();
    m_ui->lblAccumVal->setText(QString::number(JobPanelKit::accumulations(specSampleRate(), interval)));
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

void HylJobSettingsPanel::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    JobPanelKit::placeAdvancedSwitch(this, m_advanced);
}

void HylJobSettingsPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    JobPanelKit::placeAdvancedSwitch(this, m_advanced);
}
