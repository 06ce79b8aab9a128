/*
 * Carries the behaviour that the job settings panels share, working through editor pointers that a
 * panel hands to initializeEditors before it calls connectEditors. The editors themselves hold the
 * settings: getters read them and setters change them, with no second copy. Two rules link them:
 * the data format governs the gain list, and the spectrum rate with the update interval gives the
 * accumulation count. The write methods copy editors into a HylJobSettings record; the show
 * methods go the other way for the tags present, in an order that keeps those rules from
 * overwriting stored values.
 */
#include "qtgui/widgets/JobSettingsPanelBase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QTimeEdit>

#include "qtgui/widgets/JobPanelKit.h"
#include "qtgui/widgets/SampleRateSelector.h"

namespace {

constexpr HylWavDataFormat kWorkingFormat = HYL_WAV_FORMAT_LE24;

} // namespace

JobSettingsPanelBase::JobSettingsPanelBase(QWidget *parent)
    : QWidget(parent)
{}

JobSettingsPanelBase::~JobSettingsPanelBase()
{
    // The derived part is already gone here, while the child widgets live on until QWidget's
    // destructor deletes them. A panel with slots of its own therefore has to make this call in
    // its own destructor too.
    disconnectChildren();
}

// The search is recursive, so editors nested in group boxes are found as well. The lambda with the
// gain rule is also cut, because the panel is its context object; connections to other receivers
// stay.
void JobSettingsPanelBase::disconnectChildren()
{
    // Editors still emit while the widget tree is torn down (a focused spin box finishes its editing
    // as it loses the focus): by then this panel must no longer answer.
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

// Has to run before any accessor: apart from the two mode lists and the start-delay group, the
// editor pointers are used without a null check. With connectEditors called afterwards, filling
// and selecting here sets off neither the gain rule nor a recalculation.
void JobSettingsPanelBase::initializeEditors(const Editors &editors)
{
    m_editors = editors;
    setShowAdvanced(false);
    if (m_editors.wavLogMode)
        JobPanelKit::fillLogModes(m_editors.wavLogMode);
    if (m_editors.specLogMode)
        JobPanelKit::fillLogModes(m_editors.specLogMode);
    JobPanelKit::fillDataFormats(m_editors.dataFormat);
    JobPanelKit::selectByValue(m_editors.dataFormat, int(kWorkingFormat));
    m_editors.gain->setEnabled(false);
    m_editors.gain->setCurrentIndex(0);
    JobPanelKit::fillGains(m_editors.gain);
    JobPanelKit::fillProcModes(m_editors.procMode);
    JobPanelKit::fillUpdateRates(m_editors.updateRate);
    for (QWidget *editor : std::as_const(m_editors.marked))
        JobPanelKit::markAdvanced(editor);
    m_advanced = JobPanelKit::createAdvancedSwitch(this);
    // Comes after fillUpdateRates, because the interval is read from the selected entry of that
    // list.
    recalcAccums();
}

void JobSettingsPanelBase::connectEditors()
{
    connect(m_advanced, &QCheckBox::toggled, this, &JobSettingsPanelBase::setShowAdvanced);
    // This signal also fires for changes made by code, so setDataFormat runs the gain rule just as
    // a user's choice does. Selecting the format already shown fires nothing.
    connect(m_editors.dataFormat, &QComboBox::currentIndexChanged, this,
            [this] { JobPanelKit::applyGainRule(dataFormat(), m_editors.gain); });
    // Unlike currentIndexChanged, activated fires only when the user picks an entry. An interval
    // selected by code, as when setFftAccum matches a stored count, does not recompute the count
    // through this connection.
    connect(m_editors.updateRate, &QComboBox::activated, this, &JobSettingsPanelBase::recalcAccums);
    connect(m_editors.specRate, &SampleRateSelector::rateChanged, this, &JobSettingsPanelBase::recalcAccums);
}

void JobSettingsPanelBase::setShowAdvanced(bool show)
{
    m_showAdvanced = show;
    for (QWidget *w : std::as_const(m_editors.advanced))
        w->setVisible(show);
}

void JobSettingsPanelBase::setGainEnabled(bool enabled)
{
    m_editors.gain->setEnabled(enabled);
    // The first entry is selected whether the list is being enabled or disabled, so an earlier
    // gain is lost and setGain has to come after this call.
    m_editors.gain->setCurrentIndex(0);
}

void JobSettingsPanelBase::recalcAccums()
{
    // With no entry selected, currentData is invalid and the interval becomes 0.
    const float interval = m_editors.updateRate->currentData(Qt::UserRole).toFloat();
    m_editors.accum->setText(QString::number(JobPanelKit::accumulations(specSampleRate(), interval)));
}

// The spectrum rate is read at the moment of the call, so a new rate has to be set first.
void JobSettingsPanelBase::setFftAccum(unsigned int count)
{
    JobPanelKit::showAccumulations(m_editors.updateRate, m_editors.accum, count, specSampleRate());
}

SampRate JobSettingsPanelBase::wavSampleRate() const
{
    return m_editors.wavRate->sampleRate();
}

void JobSettingsPanelBase::setWavSampleRate(SampRate rate)
{
    m_editors.wavRate->setSampleRate(rate);
}

HylLogMode JobSettingsPanelBase::wavLogMode() const
{
    // A panel without this list reports mode 0, and setWavLogMode does nothing there; the spectrum
    // mode works the same way.
    return HylLogMode(m_editors.wavLogMode ? JobPanelKit::currentValue(m_editors.wavLogMode) : 0);
}

void JobSettingsPanelBase::setWavLogMode(HylLogMode mode)
{
    if (m_editors.wavLogMode)
        JobPanelKit::selectByValue(m_editors.wavLogMode, int(mode));
}

unsigned int JobSettingsPanelBase::wavFileLen() const
{
    return unsigned(m_editors.wavFileLen->value());
}

void JobSettingsPanelBase::setWavFileLen(unsigned int minutes)
{
    // The spin box clamps to its own range, so wavFileLen may return a different number from the
    // one passed in.
    m_editors.wavFileLen->setValue(int(minutes));
}

SampRate JobSettingsPanelBase::specSampleRate() const
{
    return m_editors.specRate->sampleRate();
}

void JobSettingsPanelBase::setSpecSampleRate(SampRate rate)
{
    m_editors.specRate->setSampleRate(rate);
}

HylLogMode JobSettingsPanelBase::specLogMode() const
{
    return HylLogMode(m_editors.specLogMode ? JobPanelKit::currentValue(m_editors.specLogMode) : 0);
}

void JobSettingsPanelBase::setSpecLogMode(HylLogMode mode)
{
    if (m_editors.specLogMode)
        JobPanelKit::selectByValue(m_editors.specLogMode, int(mode));
}

unsigned int JobSettingsPanelBase::specFileLen() const
{
    return unsigned(m_editors.specFileLen->value());
}

void JobSettingsPanelBase::setSpecFileLen(unsigned int minutes)
{
    m_editors.specFileLen->setValue(int(minutes));
}

HylFftProc JobSettingsPanelBase::procMode() const
{
    return HylFftProc(JobPanelKit::currentValue(m_editors.procMode));
}

void JobSettingsPanelBase::setProcMode(HylFftProc mode)
{
    JobPanelKit::selectByValue(m_editors.procMode, int(mode));
}

unsigned int JobSettingsPanelBase::referenceLvl() const
{
    // A negative level wraps around: with 32-bit integers -180 is returned as 4294967116, and the
    // cast in setReferenceLvl turns that back into -180.
    return unsigned(m_editors.referenceLevel->value());
}

void JobSettingsPanelBase::setReferenceLvl(unsigned int level)
{
    m_editors.referenceLevel->setValue(int(level));
}

unsigned int JobSettingsPanelBase::gain() const
{
    // Keeps the low 8 bits only: a list value of 256 would be returned as 0.
    return uint8_t(JobPanelKit::currentValue(m_editors.gain));
}

void JobSettingsPanelBase::setGain(unsigned int gainDb)
{
    JobPanelKit::selectByValue(m_editors.gain, gainDb);
}

HylWavDataFormat JobSettingsPanelBase::dataFormat() const
{
    return HylWavDataFormat(JobPanelKit::currentValue(m_editors.dataFormat));
}

void JobSettingsPanelBase::setDataFormat(HylWavDataFormat format)
{
    JobPanelKit::selectByValue(m_editors.dataFormat, int(format));
}

HylWavBitDepth JobSettingsPanelBase::bitDepth() const
{
    return JobPanelKit::bitDepthOf(dataFormat());
}

bool JobSettingsPanelBase::byteOrder() const
{
    return HylJobSettings::byteOrder(dataFormat()) != 0;
}

unsigned int JobSettingsPanelBase::dutyCyclePeriod() const
{
    return unsigned(m_editors.period->value());
}

void JobSettingsPanelBase::setDutyCyclePeriod(unsigned int minutes)
{
    m_editors.period->setValue(int(minutes));
}

unsigned int JobSettingsPanelBase::dutyCycleActive() const
{
    return unsigned(m_editors.active->value());
}

void JobSettingsPanelBase::setDutyCycleActive(unsigned int minutes)
{
    m_editors.active->setValue(int(minutes));
}

unsigned int JobSettingsPanelBase::fftAccum() const
{
    // Reads the label instead of recomputing, so the result is the count on display, including one
    // put there by setFftAccum.
    return unsigned(JobPanelKit::accumulationsShown(m_editors.accum));
}

int32_t JobSettingsPanelBase::startTime() const
{
    // While the group is unchecked the date and time editors are not read at all. A panel without
    // the group goes straight to them.
    if (m_editors.startDelay && !m_editors.startDelay->isChecked())
        return -1;
    return int32_t(JobPanelKit::startTimeOf(m_editors.startDate, m_editors.startTime));
}

void JobSettingsPanelBase::showStartTime(int32_t secs)
{
    // Only -1 means no delay; a start time of 0 still checks the group.
    if (m_editors.startDelay)
        m_editors.startDelay->setChecked(secs != -1);
    JobPanelKit::showStartTime(secs, m_editors.startDate, m_editors.startTime);
}

// Log modes, file lengths, duty cycle and start time are not written here, so a panel that needs
// them in the record has to add them itself.
void JobSettingsPanelBase::writeRateTags(HylJobSettings &settings) const
{
    settings.setWavRate(wavSampleRate());
    settings.setFftRate(specSampleRate());
    settings.setFftProcType(procMode());
    settings.setFftAccum(fftAccum());
}

void JobSettingsPanelBase::writeFormatTags(HylJobSettings &settings) const
{
    settings.setWavDataFormat(dataFormat());
    settings.setWavGain(gain());
    // Taken from the spin box with its sign, not through referenceLvl(), which returns negative
    // levels as large unsigned numbers.
    settings.setFftRef(m_editors.referenceLevel->value());
}

void JobSettingsPanelBase::showRecordingTags(const HylJobSettings &settings)
{
    const HylJobTagMap &tags = settings.map();
    // An absent tag leaves its editor untouched, so showing a partial record keeps the earlier
    // values in the remaining editors.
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
    showFormatTags(settings);
    if (holds(DUTY_RUN_TIME))
        setDutyCycleActive(settings.dutyCycleActive());
    if (holds(DUTY_CYCLE_TIME))
        setDutyCyclePeriod(settings.dutyCyclePeriod());
    if (holds(FFT_LOG_LENGTH))
        setSpecFileLen(settings.fftLogLen());
    // By position: the positions 0, 1 and 2 hold the modes 0, 1 and 2.
    if (holds(FFT_LOG_MODE) && m_editors.specLogMode)
        m_editors.specLogMode->setCurrentIndex(int(settings.fftLogMode()));
    showProcessingTags(settings);
    if (holds(LOG_START_TIME))
        showStartTime(settings.wavLogStartTime());
}

void JobSettingsPanelBase::showFormatTags(const HylJobSettings &settings)
{
    const HylJobTagMap &tags = settings.map();
    // The format first: its change resets the gain.
    if (tags.count(WAVE_BIT_DEPTH) || tags.count(WAVE_ENDIAN))
        setDataFormat(settings.wavDataFormat());
    // A record with a gain but no format tag keeps the format on display.
    if (tags.count(WAVE_GAIN))
        setGain(settings.wavGain());
}

// Also works for a record without a spectrum rate: the count is then mapped with the rate the
// panel already shows.
void JobSettingsPanelBase::showProcessingTags(const HylJobSettings &settings)
{
    const HylJobTagMap &tags = settings.map();
    if (tags.count(FFT_REF_LEVEL))
        m_editors.referenceLevel->setValue(settings.fftRef());
    if (tags.count(FFT_TYPE))
        setProcMode(settings.fftProcType());
    // After the spectrum rate, which the count is mapped with.
    if (tags.count(FFT_ACCUM))
        setFftAccum(settings.fftAccum());
}

void JobSettingsPanelBase::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // Placing the switch on each paint as well as on each resize lets it follow changes that leave
    // the panel's size alone.
    JobPanelKit::placeAdvancedSwitch(this, m_advanced);
}

void JobSettingsPanelBase::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    JobPanelKit::placeAdvancedSwitch(this, m_advanced);
}
