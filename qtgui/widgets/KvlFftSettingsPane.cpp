/*
 * Passes log mode and file length between the form and its callers. Both signals hang on the
 * widgets' own change signals, so setFftSettings can emit each of them once, the length first.
 */
#include "qtgui/widgets/KvlFftSettingsPane.h"

#include <algorithm>

#include "hyiface/device/HylJobSettings.h"
#include "qtgui/widgets/JobPanelKit.h"
#include "ui_kvlfftsettingspane.h"

KvlFftSettingsPane::KvlFftSettingsPane(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::KvlFftSettingsPane)
{
    m_ui->setupUi(this);
    JobPanelKit::fillLoggingModes(m_ui->cbLogMode);
    connect(m_ui->cbLogMode, &QComboBox::currentIndexChanged, this,
            [this] { emit logModeChanged(logMode()); });
    connect(m_ui->sbFileLen, &QSpinBox::valueChanged, this, &KvlFftSettingsPane::logFileLenChanged);
}

KvlFftSettingsPane::~KvlFftSettingsPane()
{
    delete m_ui;
}

HylLogMode KvlFftSettingsPane::logMode() const
{
    return HylLogMode(JobPanelKit::currentValue(m_ui->cbLogMode));
}

void KvlFftSettingsPane::setLogMode(const HylLogMode &mode)
{
    // Selects by position while logMode() reads the entry's value, so the entries must stay in the
    // order of their values.
    m_ui->cbLogMode->setCurrentIndex(int(mode));
}

int KvlFftSettingsPane::logFileLen() const
{
    return m_ui->sbFileLen->value();
}

void KvlFftSettingsPane::setLogFileLen(const unsigned int &minutes)
{
    // Limited while still unsigned: 4000000000 cast straight to int would turn negative.
    m_ui->sbFileLen->setValue(int(std::min(minutes, 99u)));
}

void KvlFftSettingsPane::setFftSettings(const HylJobSettings &settings)
{
    setLogFileLen(settings.fftLogLen());
    setLogMode(HylLogMode(uint16_t(settings.fftLogMode())));
}
