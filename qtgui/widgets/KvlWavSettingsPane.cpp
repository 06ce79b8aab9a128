/*
 * Maps the pane's lists and spin box to device settings and back. Entries are selected by the
 * value they carry, through JobPanelKit, while setWavSettings picks the log mode by position.
 * Every change of the data format, by the user or by code, runs the gain rule through one
 * connection, which is why a job is loaded with its gain last.
 */
#include "qtgui/widgets/KvlWavSettingsPane.h"

#include <algorithm>

#include "hyiface/device/HylJobSettings.h"
#include "qtgui/widgets/JobPanelKit.h"
#include "ui_kvlwavsettingspane.h"

namespace {

constexpr HylWavDataFormat kWorkingFormat = HYL_WAV_FORMAT_LE24;

} // namespace

KvlWavSettingsPane::KvlWavSettingsPane(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::KvlWavSettingsPane)
{
    m_ui->setupUi(this);
    JobPanelKit::fillLoggingModes(m_ui->cbLogMode);
    JobPanelKit::fillDataFormats(m_ui->cbDataFormat);
    // The format signal is connected only further down, so this selection does not run the gain
    // rule; the next line disables the gain list itself, as fits 24-bit data.
    JobPanelKit::selectByValue(m_ui->cbDataFormat, int(kWorkingFormat));
    m_ui->cbGain->setEnabled(false);
    JobPanelKit::fillGains(m_ui->cbGain);
    connect(m_ui->cbDataFormat, &QComboBox::currentIndexChanged, this,
            [this] { JobPanelKit::applyGainRule(dataFormat(), m_ui->cbGain); });
    setShowAdvanced(false);
}

KvlWavSettingsPane::~KvlWavSettingsPane()
{
    delete m_ui;
}

HylLogMode KvlWavSettingsPane::logMode() const
{
    return HylLogMode(JobPanelKit::currentValue(m_ui->cbLogMode));
}

void KvlWavSettingsPane::setLogMode(HylLogMode mode)
{
    JobPanelKit::selectByValue(m_ui->cbLogMode, int(mode));
}

int KvlWavSettingsPane::logFileLen() const
{
    return m_ui->sbFileLen->value();
}

void KvlWavSettingsPane::setLogFileLen(unsigned int minutes)
{
    // Capped while still unsigned: 4294967295 becomes 99, where casting first would give -1. A 0
    // is held to the spin box's own minimum.
    m_ui->sbFileLen->setValue(int(std::min(minutes, 99u)));
}

HylWavDataFormat KvlWavSettingsPane::dataFormat() const
{
    return HylWavDataFormat(JobPanelKit::currentValue(m_ui->cbDataFormat));
}

void KvlWavSettingsPane::setDataFormat(HylWavDataFormat format)
{
    JobPanelKit::selectByValue(m_ui->cbDataFormat, int(format));
}

uint8_t KvlWavSettingsPane::bitDepth() const
{
    return JobPanelKit::bitDepthOf(dataFormat());
}

bool KvlWavSettingsPane::byteOrder() const
{
    return HylJobSettings::byteOrder(dataFormat()) != 0;
}

uint8_t KvlWavSettingsPane::gain() const
{
    return uint8_t(JobPanelKit::currentValue(m_ui->cbGain));
}

void KvlWavSettingsPane::setGain(unsigned int gainDb)
{
    JobPanelKit::selectByValue(m_ui->cbGain, gainDb);
}

void KvlWavSettingsPane::setGainEnabled(bool enabled)
{
    m_ui->cbGain->setEnabled(enabled);
    m_ui->cbGain->setCurrentIndex(0);
}

void KvlWavSettingsPane::setShowAdvanced(bool show)
{
    m_showAdvanced = show;
    for (QWidget *w :
         {static_cast<QWidget *>(m_ui->lblDataFormat), static_cast<QWidget *>(m_ui->cbDataFormat),
          static_cast<QWidget *>(m_ui->lblGain), static_cast<QWidget *>(m_ui->cbGain)})
        w->setVisible(show);
}

void KvlWavSettingsPane::setWavSettings(const HylJobSettings &settings)
{
    // The mode's number serves as list index here, so the result depends on the order of the
    // entries; setLogMode searches for the value instead.
    m_ui->cbLogMode->setCurrentIndex(int(uint16_t(settings.wavLogMode())));
    setLogFileLen(settings.wavLogLen());
}

void KvlWavSettingsPane::setJobSettings(const HylJobSettings &settings)
{
    const HylJobTagMap &tags = settings.map();
    if (tags.count(WAVE_LOG_MODE))
        setLogMode(settings.wavLogMode());
    if (tags.count(WAVE_LOG_LENGTH))
        setLogFileLen(settings.wavLogLen());
    // The format first: its change resets the gain.
    if (tags.count(WAVE_BIT_DEPTH) || tags.count(WAVE_ENDIAN))
        setDataFormat(settings.wavDataFormat());
    // If the format stayed the same, no change signal came and the earlier gain still stands; a
    // job without a gain tag then keeps it.
    if (tags.count(WAVE_GAIN))
        setGain(settings.wavGain());
}
