/*
 * Presets the chart options widgets from the chart model, the shared FFT blocks and a job, keeps
 * them consistent while the user edits, and writes edits out on "Ok". The constructor fills the
 * controls before connecting their signals, so presetting does not count as editing. Two reaction
 * chains follow: refresh rate and FFT length meet in updateFftInfo, which may correct both
 * controls, and the band boxes and same-range switch meet in onPowerParEdited. Both chains set
 * widgets whose signals lead back into them, and end because an unchanged value emits nothing.
 * applyOptions reads the widgets, guided by the m_edited and m_fftLengthEdited flags.
 */
#include "app/chart/CDlgAddChartOpt.h"

#include <QLocale>
#include <QShortcut>

#include <algorithm>
#include <cmath>

#include "app/chart/CModelChart.h"
#include "app/chart/ChartForms.h"
#include "app/common/GuiFunctions.h"
#include "app/jobsetup/CModelTriggers.h"
#include "hyiface/device/FftParams.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "ui_cdlgaddchartopt.h"

// Static, so dialogs share it; makeConnections overwrites this start value from the length box
// before any stepping is handled.
int CDlgAddChartOpt::s_prevFftLength = 1024;

namespace {

// Refresh-rate items, by position: "1/8 sec", "1/4 sec", "1/2 sec", "1 sec".
constexpr int kEighthItem = 0;
// updateFftInfo compares the combo's current index with these positions, so they must match the
// order in which the combo is filled.
constexpr int kQuarterItem = 1;
constexpr int kHalfItem = 2;

// Fewer accumulations than this per spectrum leave the faster refresh rates without data (40/41).
constexpr double kMinAccumulations = 0.975609756097561;

// A combo with no selection has index -1, which must not reach itemData as if it were a choice.
bool validIndex(const QComboBox *combo, int index)
{
    return index >= 0 && index < combo->count();
}

// The WAV sample rate of the job's first device (per-device settings are ordered by device identity).
uint32_t firstWavRate(const TarnJob &job)
{
    // The settings must not be empty, since cbegin() would then have no value to read. Callers
    // test isEmpty() or take the job from jobWithDevices.
    return uint32_t(job.jobSettings().cbegin().value().wavRate());
}

uint32_t firstFftRate(const TarnJob &job)
{
    return uint32_t(job.jobSettings().cbegin().value().fftRate());
}

// The usable band of a sample range in whole Hz: what a band box can hold.
int usableBandHz(int sampleRange, const SFftParamsBlock &block)
{
    // Truncated, not rounded, so the limit does not pass the usable band: a range of 1001 with a
    // ratio of 0.5 gives 500, not 501.
    return int(std::trunc(double(sampleRange) * block.snapshot().bandwidthToRate));
}

// The frequency ranges are shown in English (United States) whatever the platform's locale.
QLocale rangeLocale()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

// A band box: maximum, single step, value, group separators, in that order. A rate so low that its
// resolution rounds to 0 Hz still steps by 1 Hz. The box was made before the default locale was set.
void presetBandBox(QSpinBox *box, int maximum, int step, int value)
{
    box->setLocale(rangeLocale());
    // The maximum precedes the value because setValue clamps to the range in force at that moment.
    box->setMaximum(maximum);
    box->setSingleStep(std::max(step, 1));
    box->setValue(value);
    box->setGroupSeparatorShown(true);
}

QString realRange(int minBin, int maxBin, double resolution)
{
    return QString::number(minBin * resolution, 'f', 2) + QStringLiteral(" - ")
           + QString::number(maxBin * resolution, 'f', 2) + QStringLiteral(" (Hz)");
}

} // namespace

CDlgAddChartOpt::CDlgAddChartOpt(std::shared_ptr<CModelChart> modelChart, QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui_CDlgAddChartOpt)
    , m_chartModel(std::move(modelChart))
{
    m_ui->setupUi(this);
    // Without a model the chosen reference type stays 0 and the three scale flags stay false, and
    // initControls presets from those.
    if (m_chartModel) {
        m_chosenRefType = int(m_chartModel->refType());
        m_modelAutoScale = m_chartModel->autoScale();
        m_modelLogScaleFFT = m_chartModel->logScaleFFT();
        m_modelLogScaleWAV = m_chartModel->logScaleWAV();
    }
    // This order matters: signals connected before the presets would run the edit reactions and
    // mark an untouched dialog as edited.
    initControls();
    makeConnections();
}

CDlgAddChartOpt::~CDlgAddChartOpt()
{
    // Frees just the struct of pointers made by the constructor; the widgets it points to are
    // children of the dialog and go with it.
    delete m_ui;
}

// Serves the settings that belong to the job as a whole. It can differ from jobWithDevices: a
// current job without per-device settings is returned here, while that method goes on to the file
// job.
std::shared_ptr<TarnJob> CDlgAddChartOpt::job() const
{
    if (!m_chartModel || !m_chartModel->jobController())
        return nullptr;
    const std::shared_ptr<TarnJobController> &controller = m_chartModel->jobController();
    if (std::shared_ptr<TarnJob> current = controller->currentJob())
        return current;
    return controller->fileJob();
}

// Source of the sample rate for the FFT information and band titles; a non-null result guarantees
// that firstWavRate has an entry to read.
std::shared_ptr<TarnJob> CDlgAddChartOpt::jobWithDevices() const
{
    if (!m_chartModel || !m_chartModel->jobController())
        return nullptr;
    const std::shared_ptr<TarnJobController> &controller = m_chartModel->jobController();
    for (std::shared_ptr<TarnJob> candidate : {controller->currentJob(), controller->fileJob()}) {
        if (candidate && !candidate->jobSettings().isEmpty())
            return candidate;
    }
    return nullptr;
}

bool CDlgAddChartOpt::upperSpectrumMode() const
{
    return m_chartModel
           && (m_chartModel->regFFTMode() == FFT_DISP_SPECTRUM
               || m_chartModel->regFFTMode() == FFT_DISP_MULTIPLE_FFT);
}

bool CDlgAddChartOpt::lowerSpectrogramMode() const
{
    return m_chartModel && m_chartModel->regWAVEMode() == WAVE_DISP_SPECTROGRAM;
}

void CDlgAddChartOpt::initControls()
{
    m_ui->lblFftBins->hide();
    m_ui->lblFftBinsVal->hide();

    fillAddChartOptCombos(*m_ui);
    setComboIndexByData(m_ui->cmbRefType, m_chosenRefType);

    m_ui->chbLogScaleFFT->setChecked(m_modelLogScaleFFT);
    m_ui->chbLogScaleWAV->setChecked(m_modelLogScaleWAV);
    m_ui->chbAutoScaleFFT->setChecked(m_modelAutoScale);
    if (m_chartModel) {
        m_ui->chbLogScaleFFT->setEnabled(upperSpectrumMode());
        m_ui->chbLogScaleWAV->setEnabled(lowerSpectrogramMode());
        m_ui->chbAutoScaleFFT->setEnabled(upperSpectrumMode() || lowerSpectrogramMode());
    }

    const std::shared_ptr<TarnJob> theJob = job();
    // Without a job the box turns 1024 into its maximum, 10 seconds.
    m_ui->spbWaveTimeLength->setValue(theJob ? theJob->refSettings().waveTimeLength() : 1024);

    const SFFT_PARAMS wav = FFT_Params_WAV.snapshot();
    // Selected before refreshFftInfo runs, because updateFftInfo takes the combo's selection in
    // preference to the shared block's rate.
    setComboIndexByData(m_ui->cmbRefreshRate, int(wav.updatesPerSec));

    int fftMaximum = 16384;
    if (theJob && !theJob->jobSettings().isEmpty()) {
        const uint32_t rate = firstWavRate(*theJob);
        if (rate <= 16383) {
            // Picks the largest listed length not above the rate, with 1024 as the floor: a rate
            // of 5000 gives 4096 and a rate of 500 gives 1024. Rates from 16384 up keep the full
            // 16384.
            const uint32_t limit = std::max<uint32_t>(rate, 1024);
            for (int length : {8192, 4096, 2048, 1024}) {
                if (uint32_t(length) <= limit) {
                    fftMaximum = length;
                    break;
                }
            }
        }
    }
    m_ui->spbFFTLength->setMaximum(fftMaximum);
    // The box shows the length in use also where no device's rate corrects it below.
    m_ui->spbFFTLength->setValue(int(wav.ptsPerFft));
    refreshFftInfo(int(wav.ptsPerFft));

    m_ui->chbBiquadF->setChecked(wav.biquadFFT);
    m_ui->chbBiquadF->setVisible(wav.biquadFFT);
    // Needed here as well as after the marker preset below, since a dialog without a job returns
    // before reaching that.
    m_ui->spbMarkerSize->setEnabled(m_ui->chbChartMarkers->isChecked());

    if (!theJob)
        return;

    CSignalPowerSettings &power = theJob->signPowerSet();
    // One band can stand for both spectra only when their sample ranges are equal, so unequal
    // ranges lock the switch in the off position.
    if (power.smplRangeWave() != power.smplRangeFFT()) {
        m_ui->chbFreqSameRange->setEnabled(false);
        if (power.isSameRanges())
            power.setSameRanges(false);
    }
    m_ui->chbFreqSameRange->setChecked(power.isSameRanges());

    const int wavBand = usableBandHz(power.smplRangeWave(), FFT_Params_WAV);
    const int fftBand = usableBandHz(power.smplRangeFFT(), FFT_Params_FFT);
    presetBandBox(m_ui->spbMaxPowerFreqWAV, wavBand, power.freqResWave(), power.maxFreqWave());
    presetBandBox(m_ui->spbMinPowerFreqWAV, wavBand, power.freqResWave(), power.minFreqWave());
    presetBandBox(m_ui->spbMaxPowerFreqFFT, fftBand, power.freqResFFT(), power.maxFreqFFT());
    presetBandBox(m_ui->spbMinPowerFreqFFT, fftBand, power.freqResFFT(), power.minFreqFFT());

    if (!theJob->jobSettings().isEmpty()) {
        setRateTitle(firstWavRate(*theJob), m_ui->lblPowerWAVTitle, QStringLiteral("WAVE: "));
        setRateTitle(firstFftRate(*theJob), m_ui->lblPowerFFTTitle, QStringLiteral("FFT: "));
    }
    updateRealRanges(power);
    // Runs after the switch and band boxes are preset, as it derives colours, enabled states and
    // the title from them. With both arguments false it returns before marking the dialog edited.
    onPowerParEdited(false, false);

    if (!power.isEnabled()) {
        m_ui->grbPowerRange->setTitle(m_ui->grbPowerRange->title()
                                      + QStringLiteral(". Not array mode - disabled."));
        m_ui->grbPowerRange->setEnabled(false);
    }

    const CChartsSettings &chart = theJob->chrtSettings();
    setComboIndexByData(m_ui->cmbChartLgndAlign, int(chart.lgndAlignment()));
    m_ui->chbChartMarkers->setChecked(chart.isChartMarkers());
    m_ui->spbMarkerSize->setValue(chart.markerSize());
    m_ui->spbMarkerSize->setEnabled(m_ui->chbChartMarkers->isChecked());
}

void CDlgAddChartOpt::makeConnections()
{
    Ui_CDlgAddChartOpt &ui = *m_ui;
    connect(ui.btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui.btnOk, &QPushButton::clicked, this, [this] {
        // Options are applied before accept(), so receivers of this dialog's change signals run
        // before the dialog reports acceptance.
        applyOptions();
        accept();
    });
    connect(ui.cmbRefType, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!validIndex(m_ui->cmbRefType, index))
            return;
        m_chosenRefType = m_ui->cmbRefType->itemData(index).toInt();
        markEdited();
    });
    // The link goes one way: toggling the FFT switch carries the WAV switch along, even when that
    // one is disabled, but the WAV switch does not move the FFT switch.
    connect(ui.chbLogScaleFFT, &QCheckBox::toggled, this, [this](bool checked) {
        markEdited();
        m_ui->chbLogScaleWAV->setChecked(checked);
    });
    connect(ui.chbLogScaleWAV, &QCheckBox::toggled, this, &CDlgAddChartOpt::markEdited);
    connect(ui.chbAutoScaleFFT, &QCheckBox::toggled, this, &CDlgAddChartOpt::markEdited);
    connect(ui.spbWaveTimeLength, &QSpinBox::valueChanged, this, &CDlgAddChartOpt::markEdited);
    connect(ui.cmbChartLgndAlign, &QComboBox::currentIndexChanged, this, &CDlgAddChartOpt::markEdited);
    connect(ui.chbChartMarkers, &QCheckBox::toggled, this, [this](bool checked) {
        markEdited();
        m_ui->spbMarkerSize->setEnabled(checked);
    });
    connect(ui.spbMarkerSize, &QSpinBox::valueChanged, this, &CDlgAddChartOpt::markEdited);
    connect(ui.chbBiquadF, &QCheckBox::toggled, this, &CDlgAddChartOpt::markEdited);
    connect(ui.cmbRefreshRate, &QComboBox::currentIndexChanged, this,
            &CDlgAddChartOpt::onRefreshRateSelected);

    // Read before the connection below and after the presets, so the first step is measured from
    // the length really shown, including any clamping by the box.
    s_prevFftLength = ui.spbFFTLength->value();
    connect(ui.spbFFTLength, &QSpinBox::valueChanged, this, &CDlgAddChartOpt::onFftLengthStepped);

    for (QSpinBox *box :
         {ui.spbMinPowerFreqWAV, ui.spbMaxPowerFreqWAV, ui.spbMinPowerFreqFFT, ui.spbMaxPowerFreqFFT}) {
        // The value passed as setEdited does not decide anything here: with fromSignal true, a box
        // set to 0 marks the dialog edited too.
        connect(box, &QSpinBox::valueChanged, this,
                [this](int value) { onPowerParEdited(value != 0, true); });
    }
    connect(ui.chbFreqSameRange, &QCheckBox::stateChanged, this,
            [this](int state) { onPowerParEdited(state != Qt::Unchecked, true); });
    connect(ui.btnDefaultRanges, &QPushButton::clicked, this, &CDlgAddChartOpt::setDefaultRanges);

    // The biquad option is for service use: hidden while it is off, until Ctrl+B shows it.
    auto *showBiquad = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_B), this);
    connect(showBiquad, &QShortcut::activated, ui.chbBiquadF, &QWidget::show, Qt::DirectConnection);
    // From here on updateFftInfo counts its own move of the refresh rate as an edit; during
    // construction it does not.
    m_connected = true;
}

// ---- FFT information ----

void CDlgAddChartOpt::refreshFftInfo(int length)
{
    if (const std::shared_ptr<TarnJob> theJob = jobWithDevices())
        updateFftInfo(theJob, length);
}

// Fits the requested length to the first device's WAV rate, derives the resolution and
// accumulation labels, restricts the refresh rates, and puts the fitted length in the box. If it
// has to move the selected rate, it starts again with the requested length, so a slower rate can
// keep more points than the faster one allowed.
void CDlgAddChartOpt::updateFftInfo(const std::shared_ptr<TarnJob> &theJob, int length)
{
    const SFFT_PARAMS wav = FFT_Params_WAV.snapshot();
    QComboBox *rates = m_ui->cmbRefreshRate;
    int updates = int(wav.updatesPerSec);
    // The combo's choice wins because the shared block does not receive a new rate until "Ok".
    if (validIndex(rates, rates->currentIndex())) {
        const int chosen = rates->currentData().toInt();
        if (chosen != updates)
            updates = chosen;
    }
    const uint32_t rate = firstWavRate(*theJob);

    int n = length;
    // A spectrum needs fewer points than the rate delivers between two updates.
    if (double(rate) < double(updates) * n) {
        // The factor 1000/1024 tolerates rates slightly under a power of two: rate 1000 with one
        // update keeps 1024 points, as 1024 * 0.9765625 is exactly 1000. At rate 4096 with 4
        // updates, 2048 points give 8000 and are halved; 1024 give 4000 and stay. Halving stops
        // once n is 8 or less.
        while (double(n) * updates * 1000.0 / 1024.0 > double(rate) && n > 8)
            n /= 2;
    }
    const double bins = n / wav.rateToBandwidth;
    setRateLabel(m_ui->lblSampleRateVal, QString(), rate);

    const double freqRes = bins > 0 ? double(rate) * wav.bandwidthToRate / bins : 0.0;
    const double accums = calcFftAccumD(int32_t(rate), int32_t(updates * n));
    const double timeRes = freqRes > 0 ? accums / freqRes : 0.0;
    m_ui->lblFftFreqResVal->setText(QString::number(freqRes, 'f', 2));
    m_ui->lblFftTimeResVal->setText(QString::number(timeRes, 'f', 3));
    // The label shows at least 1, while the test below uses the unraised value: 0.97 is shown as 1
    // yet still rules out the faster rates.
    m_ui->lblAccumPerFFTVal->setText(QString::number(std::max(accums, 1.0), 'f', 0));

    // Refresh rates the resolution cannot serve are not offered; a chosen one moves to the next that is.
    const int current = rates->currentIndex();
    int moveTo = -1;
    // Below 1 Hz, or with too few accumulations, both fast items are disabled; from 1 to under 2
    // Hz just the 1/8 item is; otherwise both are offered. At 1.5 Hz, a selected 1/8 therefore
    // moves to 1/4. The 1/2 and 1 second items stay available, so there is always somewhere to
    // move.
    if (freqRes < 1.0 || accums < kMinAccumulations) {
        if (current == kEighthItem || current == kQuarterItem)
            moveTo = kHalfItem;
        setComboItemDisabled(rates, rates->itemData(kEighthItem).toInt(), true);
        setComboItemDisabled(rates, rates->itemData(kQuarterItem).toInt(), true);
    } else {
        setComboItemDisabled(rates, rates->itemData(kEighthItem).toInt(), false);
        setComboItemDisabled(rates, rates->itemData(kQuarterItem).toInt(), false);
        if (freqRes < 2.0) {
            if (current == kEighthItem)
                moveTo = kQuarterItem;
            setComboItemDisabled(rates, rates->itemData(kEighthItem).toInt(), true);
        }
    }
    if (moveTo >= 0) {
        // The information is worked out again for the new rate here, in one pass, rather than by the
        // selection's own reaction, which would redo it with the box's previous length.
        {
            const QSignalBlocker block(rates);
            rates->setCurrentIndex(moveTo);
        }
        // The blocked signal cannot report this change, so it is recorded by hand.
        if (m_connected)
            markEdited();
        // The recursion ends because each move goes to a later item and none starts from the 1/2
        // second item: at most 1/8 to 1/4 to 1/2.
        updateFftInfo(theJob, length);
        return;
    }

    // Once connected, a changed value re-enters onFftLengthStepped, which returns at once if n is
    // the length it has just accepted.
    m_ui->spbFFTLength->setValue(n);
    m_ui->lblFftBinsVal->setText(QString::number(std::ceil(bins), 'g', 6));
}

void CDlgAddChartOpt::onRefreshRateSelected(int index)
{
    QComboBox *rates = m_ui->cmbRefreshRate;
    if (!validIndex(rates, index))
        return;
    markEdited();
    const int updates = rates->itemData(index).toInt();
    // This nominal interval, such as 0.250 for 4 updates, remains visible only without a device
    // job; otherwise updateFftInfo replaces it with the computed time resolution.
    if (updates > 0)
        m_ui->lblFftTimeResVal->setText(QString::number(1.0 / updates, 'f', 3));
    refreshFftInfo(m_ui->spbFFTLength->value());
}

// Turns any change of the box into one doubling or halving of the last accepted length. From 1024,
// a change to 1025 asks for 2048 and a change to 1023 asks for 512, within the box's limits; only
// the direction of the entered value counts.
void CDlgAddChartOpt::onFftLengthStepped(int value)
{
    if (value == s_prevFftLength)
        return;
    QSpinBox *box = m_ui->spbFFTLength;
    int length;
    if (value > s_prevFftLength)
        length = std::min(s_prevFftLength * 2, box->maximum());
    else
        length = std::max(s_prevFftLength / 2, box->minimum());

    // Lengths stay multiples or divisors of the block's base length.
    const int base = FFT_Params_WAV.snapshot().basePoints;
    // Both must be positive because each serves as a divisor below. In the second branch base /
    // length is at least 1, as length is smaller than base, so the outer division is defined too.
    if (base > 0 && length > 0) {
        if (length >= base && length % base != 0)
            length = (length / base) * base;
        else if (length < base && base % length != 0)
            length = base / (base / length);
    }
    // Stored before the refresh, which writes to the box and can re-enter this slot; the
    // comparison at the top must already see the new length.
    s_prevFftLength = length;
    m_fftLengthEdited = true;
    refreshFftInfo(length);
    // Without a device whose rate sets it, the box shows the stepped length itself, so that "Ok" never
    // takes a length the stepping did not give (its change back here is the same length: no step).
    if (!jobWithDevices())
        box->setValue(length);
}

// ---- signal power ----

void CDlgAddChartOpt::setRateTitle(uint32_t rate, QLabel *label, const QString &prefix)
{
    setRateLabel(label, prefix, rate);
}

// Takes the settings as an argument so that it can show either the job's stored bands or an edited
// copy not yet accepted.
void CDlgAddChartOpt::updateRealRanges(const CSignalPowerSettings &settings)
{
    // This changes the default for the whole process: QLocale objects and widgets created later
    // take it. The QString::number calls in realRange do not depend on it.
    QLocale::setDefault(rangeLocale());
    const SFFT_PARAMS wav = FFT_Params_WAV.snapshot();
    const SFFT_PARAMS fft = FFT_Params_FFT.snapshot();
    m_ui->lblRealFreqRangeWAV->setText(realRange(
        settings.getMinBinIndWave(), settings.getMaxBinIndWave(int(wav.numBins)), settings.dFreqResWave()));
    m_ui->lblRealFreqRangeFFT->setText(realRange(
        settings.getMinBinIndFFT(), settings.getMaxBinIndFFT(int(fft.numBins)), settings.dFreqResFFT()));
}

void CDlgAddChartOpt::powerParEdited(bool setEdited)
{
    // sender() is non-null while a signal is being delivered to this object, which tells a user's
    // change from a plain call.
    onPowerParEdited(setEdited, sender() != nullptr);
}

// Brings the band controls into agreement first, then records the edit. A plain call without
// setEdited stops after the display part, one with setEdited also marks the dialog, and a signal
// additionally recomputes the real ranges.
void CDlgAddChartOpt::onPowerParEdited(bool setEdited, bool fromSignal)
{
    Ui_CDlgAddChartOpt &ui = *m_ui;
    const bool same = ui.chbFreqSameRange->isChecked();
    for (QWidget *w :
         std::initializer_list<QWidget *>{ui.lblPowerFFTTitle, ui.spbMinPowerFreqFFT, ui.lblMinPowerFreqFFT,
                                          ui.spbMaxPowerFreqFFT, ui.lblMaxPowerFreqFFT})
        w->setEnabled(!same);
    if (same) {
        // These calls re-enter this method through the FFT boxes' signals. The nesting ends
        // because the inner calls find the values already equal, and setValue then emits nothing.
        ui.spbMinPowerFreqFFT->setValue(ui.spbMinPowerFreqWAV->value());
        ui.spbMaxPowerFreqFFT->setValue(ui.spbMaxPowerFreqWAV->value());
    }

    // Coloured after the FFT band followed the WAV band, so both colours show the values in the boxes.
    const auto colourBand = [](QSpinBox *minBox, QSpinBox *maxBox) {
        const QColor colour = minBox->value() < maxBox->value() ? CModelTriggers::normalFieldColour()
                                                                : CModelTriggers::warningFieldColour();
        setChildLineEditColor(minBox, colour);
        setChildLineEditColor(maxBox, colour);
    };
    colourBand(ui.spbMinPowerFreqWAV, ui.spbMaxPowerFreqWAV);
    colourBand(ui.spbMinPowerFreqFFT, ui.spbMaxPowerFreqFFT);

    if (const std::shared_ptr<TarnJob> theJob = jobWithDevices()) {
        setRateTitle(firstWavRate(*theJob), ui.lblPowerWAVTitle,
                     same ? QStringLiteral("WAVE and FFT: ") : QStringLiteral("WAVE: "));
    }

    if (!fromSignal && !setEdited)
        return;
    markEdited();
    if (!fromSignal)
        return;
    if (const std::shared_ptr<TarnJob> theJob = job()) {
        // Edited as a copy, so the labels show the bins the new limits would select while the job
        // keeps its stored limits until "Ok".
        CSignalPowerSettings edited = theJob->signPowerSet();
        edited.setMinFreqWave(ui.spbMinPowerFreqWAV->value());
        edited.setMaxFreqWave(ui.spbMaxPowerFreqWAV->value());
        edited.setMinFreqFFT(ui.spbMinPowerFreqFFT->value());
        edited.setMaxFreqFFT(ui.spbMaxPowerFreqFFT->value());
        updateRealRanges(edited);
    }
}

void CDlgAddChartOpt::setDefaultRanges()
{
    const std::shared_ptr<TarnJob> theJob = job();
    if (!theJob)
        return;
    // The defaults are computed on a copy, leaving the job's record as it is.
    CSignalPowerSettings defaults = theJob->signPowerSet();
    defaults.setDefWave();
    defaults.setDefFFT();
    m_ui->spbMinPowerFreqWAV->setValue(defaults.minFreqWave());
    m_ui->spbMaxPowerFreqWAV->setValue(defaults.maxFreqWave());
    // With the same-range switch on, the reactions copy the WAV limits back over these, so the FFT
    // band ends up equal to the WAV band.
    m_ui->spbMinPowerFreqFFT->setValue(defaults.minFreqFFT());
    m_ui->spbMaxPowerFreqFFT->setValue(defaults.maxFreqFFT());
    // Marks the dialog edited even when the boxes already held the defaults and therefore emitted
    // nothing.
    onPowerParEdited(true, false);
}

// ---- "Ok" ----

void CDlgAddChartOpt::applyOptions()
{
    // Two flags are tested because stepping the FFT length sets its own flag and not necessarily
    // m_edited.
    if (!m_edited && !m_fftLengthEdited)
        return;
    Ui_CDlgAddChartOpt &ui = *m_ui;

    if (m_chartModel) {
        m_chartModel->changeRefType(eReferenceType(m_chosenRefType));
        if (upperSpectrumMode())
            m_chartModel->setLogScaleFFT(ui.chbLogScaleFFT);
        // The mode test also keeps out a WAV switch that merely followed the FFT switch while no
        // spectrogram was displayed.
        if (lowerSpectrogramMode())
            m_chartModel->setLogScaleWAV(ui.chbLogScaleWAV);
        if (upperSpectrumMode() || lowerSpectrogramMode())
            m_chartModel->setAutoScale(ui.chbAutoScaleFFT);
        m_chartModel->setWaveTimeLength(ui.spbWaveTimeLength->value());
    }

    QComboBox *rates = ui.cmbRefreshRate;
    if (validIndex(rates, rates->currentIndex())) {
        const int updates = rates->currentData().toInt();
        // The rate is stored before the signal goes out, so receivers read the new value; an
        // unchanged rate emits nothing.
        if (updates > 0 && uint32_t(updates) != FFT_Params_WAV.snapshot().updatesPerSec) {
            FFT_Params_WAV.setUpdatesPerSec(uint32_t(updates));
            emit sgnlRefreshRateChngd();
        }
    }

    // Decided by the flag, not by comparing lengths: stepping away and back to the old length
    // still writes it and emits the signal.
    if (m_fftLengthEdited && job()) {
        FFT_Params_WAV.setPtsPerFft(uint32_t(ui.spbFFTLength->value()));
        emit signalFFTLenChanged();
    }

    const bool biquad = ui.chbBiquadF->isChecked();
    if (m_chartModel)
        m_chartModel->setBiquadFFT(biquad);
    FFT_Params_WAV.setBiquadFFT(biquad);

    if (applySignalPower())
        emit signalPwrSetChanged();
    applyChartSettings();
}

bool CDlgAddChartOpt::applySignalPower()
{
    // The callback's result tells the model's edit function whether a limit changed. Without a
    // model or job the chain stops early with false, and no power signal is emitted.
    return m_chartModel && job() && m_chartModel->editSignalPower([this](CSignalPowerSettings &power) {
        return applyPowerLimits(power);
    });
}

// Compares each box with the stored limit and writes where they differ. The result reports changed
// band limits only; the same-range flag is stored without affecting it.
bool CDlgAddChartOpt::applyPowerLimits(CSignalPowerSettings &power)
{
    bool changed = false;
    // A band whose minimum is not below its maximum is not written; the other band still is.
    const auto writeBand
        = [&changed](const QSpinBox *minBox, const QSpinBox *maxBox, int &minHz, int &maxHz) {
              // Equal limits count as an empty band: 500 to 500 is skipped, and the stored pair
              // stays whole because neither end is written.
              if (minBox->value() >= maxBox->value())
                  return;
              if (minHz != minBox->value()) {
                  minHz = minBox->value();
                  changed = true;
              }
              if (maxHz != maxBox->value()) {
                  maxHz = maxBox->value();
                  changed = true;
              }
          };
    writeBand(m_ui->spbMinPowerFreqWAV, m_ui->spbMaxPowerFreqWAV, power.minFreqWave(), power.maxFreqWave());
    writeBand(m_ui->spbMinPowerFreqFFT, m_ui->spbMaxPowerFreqFFT, power.minFreqFFT(), power.maxFreqFFT());
    power.setSameRanges(m_ui->chbFreqSameRange->isChecked());
    return changed;
}

void CDlgAddChartOpt::applyChartSettings()
{
    // A dialog in which nothing but the FFT length was stepped can get this far, and it has no
    // chart settings to write.
    if (!m_edited)
        return;
    if (!m_chartModel || !job())
        return;
    m_chartModel->editChartSettings([this](CChartsSettings &chart) {
        QComboBox *legend = m_ui->cmbChartLgndAlign;
        // With no legend item selected the stored alignment is kept, while the marker settings are
        // still written.
        if (validIndex(legend, legend->currentIndex()))
            chart.setLgndAlignment(Qt::AlignmentFlag(legend->currentData().toInt()));
        chart.setIsChartMarkers(m_ui->chbChartMarkers->isChecked());
        chart.setMarkerSize(m_ui->spbMarkerSize->value());
    });
    // Emitted after the edit so receivers see the new settings, and without comparing old and new
    // values.
    emit sgnlChartParamsChngd();
}
