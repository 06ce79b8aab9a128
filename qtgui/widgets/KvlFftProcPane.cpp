/*
 * Keeps the form's widgets and the accumulation label in step; no copy of the chosen mode, rate or
 * count is held outside the widgets. A rate picked by the user or set by setUpdateRate, or a new
 * sample rate, recomputes the label, while setFftAccum works backwards from a count to a rate.
 * fftAccum reads the label itself, so whatever was written there last is the pane's count.
 */
#include "qtgui/widgets/KvlFftProcPane.h"

#include "hyiface/device/HylJobSettings.h"
#include "qtgui/widgets/JobPanelKit.h"
#include "ui_kvlfftprocpane.h"

KvlFftProcPane::KvlFftProcPane(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::KvlFftProcPane)
{
    m_ui->setupUi(this);
    JobPanelKit::fillProcModes(m_ui->cbProcMode);
    JobPanelKit::fillUpdateRates(m_ui->cbUpdateRate);
    // activated fires only for a user's pick. A selection made by setFftAccum therefore does not
    // recompute the label and overwrite the count it was given.
    connect(m_ui->cbUpdateRate, &QComboBox::activated, this, &KvlFftProcPane::recalcAccums);
    setShowAdvanced(false);
    recalcAccums();
}

KvlFftProcPane::~KvlFftProcPane()
{
    // Frees only the struct of pointers; the widgets are children of the pane and go with it.
    delete m_ui;
}

HylFftProc KvlFftProcPane::procMode() const
{
    return HylFftProc(JobPanelKit::currentValue(m_ui->cbProcMode));
}

void KvlFftProcPane::setProcMode(HylFftProc mode)
{
    JobPanelKit::selectByValue(m_ui->cbProcMode, int(mode));
}

float KvlFftProcPane::updateRate() const
{
    return m_ui->cbUpdateRate->currentData(Qt::UserRole).toFloat();
}

void KvlFftProcPane::setUpdateRate(float seconds)
{
    if (JobPanelKit::selectByValue(m_ui->cbUpdateRate, double(seconds)))
        recalcAccums();
}

void KvlFftProcPane::setSampleRate(SampRate rate)
{
    m_sampleRate = rate;
    recalcAccums();
}

int KvlFftProcPane::referenceLvl() const
{
    return m_ui->sbReferenceLev->value();
}

void KvlFftProcPane::setReferenceLvl(unsigned int level)
{
    m_ui->sbReferenceLev->setValue(int(level));
}

void KvlFftProcPane::setShowAdvanced(bool show)
{
    m_showAdvanced = show;
    m_ui->sbReferenceLev->setVisible(show);
    m_ui->lblRef->setVisible(show);
    m_ui->lblRefUnits->setVisible(show);
    adjustSize();
}

int KvlFftProcPane::fftAccum() const
{
    return JobPanelKit::accumulationsShown(m_ui->lblAccumVal);
}

void KvlFftProcPane::setFftAccum(unsigned int count)
{
    JobPanelKit::showAccumulations(m_ui->cbUpdateRate, m_ui->lblAccumVal, count, m_sampleRate);
}

void KvlFftProcPane::recalcAccums()
{
    m_ui->lblAccumVal->setText(QString::number(JobPanelKit::accumulations(m_sampleRate, updateRate())));
}

void KvlFftProcPane::setJobSettings(const HylJobSettings &settings)
{
    const HylJobTagMap &tags = settings.map();
    // A tag the job lacks leaves its widget as it was.
    if (tags.count(FFT_REF_LEVEL))
        m_ui->sbReferenceLev->setValue(settings.fftRef());
    if (tags.count(FFT_TYPE))
        setProcMode(settings.fftProcType());
    if (tags.count(FFT_ACCUM))
        setFftAccum(settings.fftAccum());
}
