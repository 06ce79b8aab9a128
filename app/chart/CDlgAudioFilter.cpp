/*
 * Edits one impulse response filter record of a job through a form that serves two of them, the
 * audio filter and the sound-exposure filter. The record is loaded into the controls, then a chain
 * of visibility steps narrows the form to what the filter kind, the DC blocker and the IIR design
 * call for. The slots reread the controls and ignore their arguments, so they can be called
 * directly as well as by signals. Values return to the record only on acceptance, and in the
 * sound-exposure mode only some of the fields do. Loading and accepting both stop early without a
 * job.
 */
#include "app/chart/CDlgAudioFilter.h"

#include <QPushButton>

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>

#include "app/chart/ChartForms.h"
#include "app/common/GuiFunctions.h"
#include "hyiface/device/SSELSettings.h"
#include "qtgui/job/TarnJob.h"
#include "ui_cdlgaudiofilter.h"

namespace {

using Widgets = std::initializer_list<QWidget *>;

// Normalised frequencies are stored a hair above the box's two decimals, yet never past the band the
// filter designs accept (0 to 0.5 of the sample rate).
constexpr double kStoredOffset = 0.00001;

float storedFraction(double shown)
{
    return float(std::clamp(shown + kStoredOffset, 0.0, 0.5));
}

// A record value for an int box: the box clamps it to its range; this only keeps the conversion defined.
int boxValue(uint32_t value)
{
    // A plain cast of 4294967295 could become -1 and land at the box's minimum; here it becomes
    // 2147483647 and lands at the maximum.
    return int(std::min<uint32_t>(value, uint32_t(INT_MAX)));
}

// Whole decibels, truncated toward zero, as the IIR boxes show them.
int wholeDb(float dB)
{
    // NaN has no int value and would pass through the clamp, so it is caught first. The clamp
    // keeps huge and infinite values within int before the conversion: 2.9 gives 2, -2.9 gives -2
    // and infinity gives 1000000000, which the box then limits to its own range.
    if (std::isnan(dB))
        return 0;
    return int(std::trunc(std::clamp(double(dB), -1.0e9, 1.0e9)));
}

void showAll(Widgets widgets, bool visible)
{
    for (QWidget *w : widgets)
        w->setVisible(visible);
}

void enableAll(Widgets widgets, bool enabled)
{
    for (QWidget *w : widgets)
        w->setEnabled(enabled);
}

} // namespace

CDlgAudioFilter::CDlgAudioFilter(std::shared_ptr<TarnJob> job, bool audioFilter, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_CDlgAudioFilter)
    , m_job(std::move(job))
    , m_bAudioFilter(audioFilter)
{
    ui->setupUi(this);
    // The controls are loaded before any slot is connected, so these changes do not run the slots
    // one by one; showRecord calls the ones it needs itself.
    fillControls(true);
    connectAll();
}

CDlgAudioFilter::~CDlgAudioFilter()
{
    // Frees only the form's set of pointers; the widgets are children of the dialog and go with
    // it.
    delete ui;
}

// Hands out a reference, so a write through it changes the job's settings at once. m_job is used
// unchecked here: callers test it first, as fillControls and acceptPar do.
SIRFilterPar &CDlgAudioFilter::record() const
{
    if (m_bAudioFilter)
        return m_job->audioIrfilterPar();
    return m_job->SELSettings().IRFilterPar();
}

void CDlgAudioFilter::fillControls(bool fillCombos)
{
    // The design and band items are there also in a dialog without a job, which shows the form's values.
    if (fillCombos)
        fillAudioFilterCombos(*ui);
    if (!m_job)
        return;
    showRecord(record());
}

void CDlgAudioFilter::showRecord(const SIRFilterPar &par)
{
    if (!m_bAudioFilter) {
        setWindowTitle(QStringLiteral("Filter Settings"));
        hideSelControls();
    }

    // Any kind other than none and FIR shows as IIR, and accepting in the audio mode then stores
    // it as IR_FILTER_IIR.
    switch (par.irType) {
    case IR_FILTER_NONE:
        ui->rdbOff->setChecked(true);
        break;
    case IR_FILTER_FIR:
        ui->rdbFIR->setChecked(true);
        break;
    default:
        ui->rdbIIR->setChecked(true);
        break;
    }

    // Boxes that hideUnusedControls keeps out of sight are loaded too, because acceptPar reads the
    // order, the decimation rate and the centre frequency back from them.
    ui->spbOrder->setValue(boxValue(par.order));
    ui->spbDecRate->setValue(boxValue(par.decRate));
    ui->dsbCutOffFreq->setValue(par.normCutOffFreq);
    ui->dsbCenterFreq->setValue(par.centerFreq);
    ui->dsbPassBandRipple->setValue(par.passBandRipple);
    ui->dsbStopBandAtten->setValue(par.stopBandAtten);
    ui->spbFilterLength->setValue(boxValue(par.filterLength));
    ui->dsbFracSampleOffset->setValue(par.fracSampleOffset);
    ui->spbCutOffFreqHz->setValue(par.seCutOffFreq);
    // Ripple and attenuation each go into two boxes, one with decimals and one in whole decibels,
    // where 3.7 shows as 3. acceptPar reads the ripple from the whole-decibel box and picks the
    // attenuation box by filter kind.
    ui->spbPassBandRippleDB->setValue(wholeDb(par.passBandRipple));
    ui->spbStopBandRejectionDB->setValue(wholeDb(par.stopBandAtten));
    ui->chbDecRateCross->setChecked(par.decRateCros);
    // Kept off in the sound-exposure mode, where the box is hidden: if checked, it would grey the
    // FIR controls in filterChanged and the user could not undo it.
    ui->chbDCBlocker->setChecked(m_bAudioFilter && par.isCDBlocker);

    setComboIndexByData(ui->cmbFilterType, par.filterType);
    setComboIndexByData(ui->cmbBandType, par.bandType);
    enableDesignCombos();

    // Called by hand because signals do not cover this: in the constructor nothing is connected
    // yet, and later a control set to the value it already has emits nothing.
    filterChanged(true);
    filterTypeChanged(ui->cmbFilterType->currentIndex());
}

void CDlgAudioFilter::connectAll()
{
    connect(this, &QDialog::accepted, this, &CDlgAudioFilter::acceptPar);
    // Going from IIR to FIR toggles both buttons and runs filterChanged twice, with the same
    // result, as it works from the current state. The off button needs no connection, since
    // choosing it unchecks one of these two.
    connect(ui->rdbIIR, &QRadioButton::toggled, this, &CDlgAudioFilter::filterChanged);
    connect(ui->rdbFIR, &QRadioButton::toggled, this, &CDlgAudioFilter::filterChanged);
    connect(ui->chbDCBlocker, &QCheckBox::toggled, this, &CDlgAudioFilter::filterChanged);
    connect(ui->chbDecRateCross, &QCheckBox::toggled, this, &CDlgAudioFilter::enableDesignCombos);
    connect(ui->btnDefault, &QPushButton::clicked, this, &CDlgAudioFilter::setDefaults);
    connect(ui->cmbFilterType, &QComboBox::currentIndexChanged, this, &CDlgAudioFilter::filterTypeChanged);
}

void CDlgAudioFilter::setDefaults()
{
    // Only the controls take the defaults: the record changes with "Ok", so "Cancel" keeps it.
    if (m_job)
        showRecord(SIRFilterPar());
}

void CDlgAudioFilter::enableDesignCombos()
{
    // The design and band types apply only while the filter does not cross the decimation rate.
    const bool enabled = !ui->chbDecRateCross->isChecked();
    ui->cmbFilterType->setEnabled(enabled);
    ui->cmbBandType->setEnabled(enabled);
}

void CDlgAudioFilter::filterChanged(bool checked)
{
    Q_UNUSED(checked);
    const bool iir = ui->rdbIIR->isChecked();
    const bool fir = ui->rdbFIR->isChecked();
    const Widgets iirGroup{ui->spbOrder,
                           ui->spbDecRate,
                           ui->dsbCenterFreq,
                           ui->dsbPassBandRipple,
                           ui->lblOrder,
                           ui->lblDecRate,
                           ui->lblCenterFreq,
                           ui->lblPassBandRipple,
                           ui->chbDecRateCross,
                           ui->cmbFilterType,
                           ui->cmbBandType,
                           ui->lblFilterType,
                           ui->lblBandType,
                           ui->lblCutOffFreqHz,
                           ui->spbCutOffFreqHz,
                           ui->lblPassBandRippleDB,
                           ui->spbPassBandRippleDB,
                           ui->lblStopBandRejectionDB,
                           ui->spbStopBandRejectionDB};
    const Widgets firGroup{ui->spbFilterLength,     ui->dsbFracSampleOffset, ui->lblFilterLength,
                           ui->lblFracSampleOffset, ui->lblCutOffFreq,       ui->dsbCutOffFreq,
                           ui->lblStopBandAtten,    ui->dsbStopBandAtten};
    // Each group is first shown or hidden as a whole. The steps that hide single controls have to
    // come after this, or showing the group would bring those controls back.
    showAll(iirGroup, iir);
    showAll(firGroup, fir);
    ui->chbDCBlocker->setVisible(fir);

    // The DC blocker replaces the FIR design: its parameters are greyed while it is on.
    const bool enabled = iir || !ui->chbDCBlocker->isChecked();
    enableAll(iirGroup, enabled);
    enableAll(firGroup, enabled);
    // Enabling the IIR group has also enabled the two design combos, so the rule of the cross box
    // is applied again after it.
    enableDesignCombos();

    if (!m_bAudioFilter)
        hideSelControls();
    ui->chbDCBlocker->setEnabled(iir || fir);
    // The group has just shown both whole-decibel pairs; the chosen design now hides those it does
    // not use.
    if (iir)
        filterTypeChanged(ui->cmbFilterType->currentIndex());
    hideUnusedControls();
}

void CDlgAudioFilter::filterTypeChanged(int index)
{
    Q_UNUSED(index);
    const int design = ui->cmbFilterType->currentIndex() >= 0 ? ui->cmbFilterType->currentData().toInt() : 0;
    const Widgets ripple{ui->lblPassBandRippleDB, ui->spbPassBandRippleDB};
    const Widgets rejection{ui->lblStopBandRejectionDB, ui->spbStopBandRejectionDB};
    // Butterworth hides both pairs, Chebyshev 1 keeps the ripple and Chebyshev 2 the rejection.
    // Another design value leaves both pairs as they were.
    switch (design) {
    case IIR_BUTTERWORTH:
        showAll(ripple, false);
        showAll(rejection, false);
        break;
    case IIR_CHEBYSHEV_1:
        showAll(ripple, true);
        showAll(rejection, false);
        break;
    case IIR_CHEBYSHEV_2:
        showAll(ripple, false);
        showAll(rejection, true);
        break;
    default:
        break;
    }
}

void CDlgAudioFilter::hideSelControls()
{
    showAll({ui->grbIRFilterType, ui->lblFilterType, ui->cmbFilterType, ui->lblBandType, ui->cmbBandType,
             ui->lblCutOffFreq, ui->dsbCutOffFreq, ui->chbDecRateCross, ui->chbDCBlocker},
            false);
}

void CDlgAudioFilter::hideUnusedControls()
{
    showAll({ui->lblOrder, ui->spbOrder, ui->lblPassBandRipple, ui->dsbPassBandRipple, ui->lblDecRate,
             ui->spbDecRate, ui->lblCenterFreq, ui->dsbCenterFreq, ui->chbDecRateCross},
            false);
    // The sound-exposure filter has no DC blocker of its own.
    ui->chbDCBlocker->setVisible(ui->rdbFIR->isChecked() && m_bAudioFilter);
}

void CDlgAudioFilter::acceptPar()
{
    if (!m_job)
        return;
    SIRFilterPar &par = record();
    // In FIR mode the attenuation the user sees is the FIR box's, with its decimal; the whole-dB box
    // belongs to the IIR designs and is hidden then.
    const float stopBandAtten = ui->rdbFIR->isChecked() ? float(ui->dsbStopBandAtten->value())
                                                        : float(ui->spbStopBandRejectionDB->value());
    const float passBandRipple = float(ui->spbPassBandRippleDB->value());
    par.order = uint32_t(ui->spbOrder->value());
    par.decRate = uint32_t(ui->spbDecRate->value());
    par.seCutOffFreq = ui->spbCutOffFreqHz->value();
    par.passBandRipple = passBandRipple;
    par.stopBandAtten = stopBandAtten;
    // The sound-exposure record takes only the fields above and the centre frequency, here without
    // offset or clamp. Its kind, design, band, length and remaining fields stay as they were.
    if (!m_bAudioFilter) {
        par.centerFreq = float(ui->dsbCenterFreq->value());
        return;
    }
    if (ui->rdbIIR->isChecked())
        par.irType = IR_FILTER_IIR;
    else if (ui->rdbFIR->isChecked())
        par.irType = IR_FILTER_FIR;
    else if (ui->rdbOff->isChecked())
        par.irType = IR_FILTER_NONE;
    par.normCutOffFreq = storedFraction(ui->dsbCutOffFreq->value());
    par.centerFreq = storedFraction(ui->dsbCenterFreq->value());
    par.filterLength = uint32_t(ui->spbFilterLength->value());
    par.fracSampleOffset = float(ui->dsbFracSampleOffset->value() + kStoredOffset);
    // Without a current item there is no data to convert, so the record keeps the type it had.
    if (ui->cmbFilterType->currentIndex() >= 0)
        par.filterType = ui->cmbFilterType->currentData().toInt();
    if (ui->cmbBandType->currentIndex() >= 0)
        par.bandType = ui->cmbBandType->currentData().toInt();
    par.decRateCros = ui->chbDecRateCross->isChecked();
    par.isCDBlocker = ui->chbDCBlocker->isChecked();
}
