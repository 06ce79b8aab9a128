// Display settings that apply to every plot of a kind: logarithmic frequency axes, automatic level
// scaling, the waveform time length, the dB reference and step, and the length of the time axes.

#include "app/chart/CModelChart.h"

#include <QAbstractButton>
#include <QAbstractItemModel>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

#include "app/chart/CModelChartPlotGridWidget.h"
#include "app/chart/ReplayHeaderNumbers.h"
#include "hyiface/device/HylDevice.h"
#include "hyiface/logfiles/KvlSpectrumEventData.h"
#include "hyiface/logfiles/KvlSpectrumFileHeader.h"
#include "hyiface/logfiles/KvlWavHeader.h"
#include "hyiface/logfiles/KvlWavInfoData.h"
#include "plots/KvlClickPlot.h"
#include "plots/KvlFFTPlot.h"
#include "plots/KvlImpPlotMPA.h"
#include "plots/KvlPlotSupport.h"
#include "plots/KvlSpectrumPlot.h"
#include "plots/KvlTimeScaleWidget.h"
#include "plots/KvlWavStatsPlot.h"
#include "plots/KvlWavePlot.h"
#include "qtcommon/logging/KvlFFTFile.h"
#include "qtcommon/logging/KvlWAVFile.h"
#include "qtgui/job/TarnJob.h"

namespace {

// Every live plot of a map that is of the map's class, in key order.
template<class Plot, class Fn>
void forEachLive(const CModelChart::PlotMap &map, Fn fn)
{
    // A QPointer turns null when its plot is deleted, and qobject_cast gives null both for that
    // and for a plot of another class, so fn is never handed a null pointer.
    for (const QPointer<CKvlComPlot> &entry : map) {
        if (auto *plot = qobject_cast<Plot *>(entry.data()))
            fn(plot);
    }
}

} // namespace

void CModelChart::setLogScaleFFT(const QAbstractButton *button)
{
    // A null button counts as off. The choice is kept in the member, from which applyLogScaleFFT()
    // reads it, so it can be applied again without the button.
    m_logScaleFFT = button && button->isChecked();
    applyLogScaleFFT();
}

void CModelChart::setLogScaleWAV(const QAbstractButton *button)
{
    m_logScaleWAV = button && button->isChecked();
    applyLogScaleWAV();
}

void CModelChart::applyLogScaleFFT()
{
    forEachLive<KvlFFTPlot>(m_fftPlots, [this](KvlFFTPlot *plot) {
        plot->setLogScaleH(m_logScaleFFT);
        plot->replot();
    });
}

void CModelChart::applyLogScaleWAV()
{
    // A spectrogram has its frequencies on the vertical axis, since time runs along the horizontal
    // one; hence setLogScaleV here and setLogScaleH for the FFT plots.
    forEachLive<KvlSpectrumPlot>(m_spectrumPlots, [this](KvlSpectrumPlot *plot) {
        plot->setLogScaleV(m_logScaleWAV);
        plot->replot();
    });
}

// Outside the spectrum modes the request is refused: m_autoScale becomes false whatever was asked,
// and the plots aren't touched. The overload that takes a button reads m_autoScale afterwards to
// notice the refusal.
void CModelChart::setAutoScale(bool on)
{
    // Only spectra have levels to follow: the FFT modes and the spectrogram.
    const bool spectra = m_regFFTMode == FFT_DISP_SPECTRUM || m_regFFTMode == FFT_DISP_MULTIPLE_FFT
                         || m_regWAVEMode == WAVE_DISP_SPECTROGRAM;
    if (!spectra) {
        m_autoScale = false;
        return;
    }
    m_autoScale = on;
    applyAutoScale();
}

void CModelChart::setAutoScale(QAbstractButton *button)
{
    if (!button)
        return;
    setAutoScale(button->isChecked());
    // A button still checked while m_autoScale is false means that the request was refused, so the
    // button is put back to match the real state.
    if (!m_autoScale && button->isChecked())
        button->setChecked(false);
}

void CModelChart::applyAutoScale()
{
    // Cleared on switching off as well as on, before the plots get the new flag, so nothing stored
    // under the earlier setting carries over.
    m_spectrMinMax.clear();
    forEachLive<KvlFFTPlot>(m_fftPlots, [this](KvlFFTPlot *plot) { plot->setAutoScaleV(m_autoScale); });
    forEachLive<KvlSpectrumPlot>(m_spectrumPlots,
                                 [this](KvlSpectrumPlot *plot) { plot->setAutoScaleV(m_autoScale); });
}

// The shown job stores the new length in any mode, while plots are updated only for the FFT mode
// now in use: the wave plots or the click plots, not both.
void CModelChart::setWaveTimeLength(int seconds)
{
    if (const std::shared_ptr<TarnJob> job = shownJob())
        job->refSettings().setWaveTimeLength(seconds);
    if (m_regFFTMode == FFT_DISP_WAVE)
        forEachLive<KvlWavePlot>(m_wavePlots, [seconds](KvlWavePlot *plot) { plot->setTimeLength(seconds); });
    else if (m_regFFTMode == FFT_DISP_CLICK)
        forEachLive<KvlClickPlot>(m_clickPlots,
                                  [seconds](KvlClickPlot *plot) { plot->setTimeLength(seconds); });
}

// The plots take the reference as given, while the job stores it cut towards zero: 99.6 reaches
// the plots as 99.6 but the job as 99, and -20.7 is stored as -20.
void CModelChart::setDBReference(float dBRef)
{
    for (const PlotMap *map : {&m_spectrumPlots, &m_wavStatsPlots, &m_fftPlots})
        forEachLive<CKvlComPlot>(*map, [dBRef](CKvlComPlot *plot) { plot->setLevelRef_dB(double(dBRef)); });
    if (const std::shared_ptr<TarnJob> job = shownJob())
        job->setDBReference(static_cast<int>(std::trunc(dBRef)));
}

// The step is cut, not rounded, so 2.9 becomes 2. A caller that wants the nearest whole step must
// round first, as autoReferenceFromFFTFile() does.
void CModelChart::setReferenceStep(float step)
{
    // The step is whole decibels everywhere; the reference keeps its fraction on the plots.
    const int whole = static_cast<int>(std::trunc(step));
    for (const PlotMap *map : {&m_spectrumPlots, &m_wavStatsPlots, &m_fftPlots})
        forEachLive<CKvlComPlot>(*map, [whole](CKvlComPlot *plot) { plot->setLevelStep_dB(whole); });
    if (const std::shared_ptr<TarnJob> job = shownJob())
        job->setReferenceStep(whole);
}

void CModelChart::applyJobReferences()
{
    const std::shared_ptr<TarnJob> job = shownJob();
    if (!job)
        return;
    // The setters also write to the shown job, so both values go back to the job they were read
    // from.
    setDBReference(float(job->refSettings().dBReference()));
    setReferenceStep(float(job->refSettings().referenceStep()));
}

void CModelChart::setTimeScaleSec(unsigned seconds, bool replot)
{
    m_timeScaleSec = seconds;
    applyTimeScaleSec(replot);
}

void CModelChart::applyTimeScaleSec(bool replot)
{
    // A span above INT_MAX would not fit the int that the axis widgets take: 3000000000 becomes
    // 2147483647 here. applyTimeScaleLength() takes a double and gets the span uncut.
    const int seconds = static_cast<int>(std::min<uint32_t>(m_timeScaleSec, INT_MAX));
    m_timeScale->setMaxSeconds(seconds);
    // In the horizontal layout the plots have time axes of their own, and syncTimeScales() hides
    // the common one.
    if (m_plotGrid->orientation() == Qt::Horizontal) {
        for (const QPointer<KvlTimeScaleWidget> &axis : std::as_const(m_plotTimeScales)) {
            if (axis)
                axis->setMaxSeconds(seconds);
        }
    }
    applyTimeScaleLength(m_timeScaleSec, false);
    if (replot)
        replotAll();
}

void CModelChart::applyTimeScaleLength(double seconds, bool startJob)
{
    forEachLive<KvlSpectrumPlot>(m_spectrumPlots, [seconds, startJob](KvlSpectrumPlot *plot) {
        // The time axis runs from the span at the left down to 0, the newest record, at the right.
        kvlPlotAxis(plot->canvas(), plot->timeAxis())->setRange(0.0, seconds);
        plot->handleTimeScaleChanged(seconds, startJob);
        // A queued replot waits for the event loop, so several requests made before then end in a
        // single drawing.
        plot->canvas()->replot(QCustomPlot::rpQueuedReplot);
    });
    // These plots are only told the new length. applyTimeScaleSec() has them redrawn through
    // replotAll() when its caller asks for it.
    for (const PlotMap *map : {&m_wavStatsPlots, &m_impDBPlots, &m_impMPAPlots})
        forEachLive<CKvlComPlot>(*map, [seconds](CKvlComPlot *plot) { plot->timeScaleChanged(seconds); });
}

void CModelChart::replotAll()
{
    for (const PlotMap *map : {&m_spectrumPlots, &m_octavePlots, &m_wavStatsPlots, &m_fftPlots, &m_wavePlots,
                               &m_impDBPlots, &m_impMPAPlots, &m_clickPlots})
        forEachLive<CKvlComPlot>(*map, [](CKvlComPlot *plot) { plot->replot(); });
    // Comes after the drawing because the axes take their length from the canvas widths of the
    // plots.
    syncTimeScales();
}

void CModelChart::syncTimeScales()
{
    // The widget's own width is the fallback when the maps below are all empty or the chosen plot
    // has been deleted.
    int width = this->width();
    for (const PlotMap *map : {&m_spectrumPlots, &m_wavStatsPlots, &m_fftPlots, &m_impDBPlots, &m_impMPAPlots,
                               &m_octavePlots, &m_clickPlots}) {
        if (map->isEmpty())
            continue;
        if (const CKvlComPlot *last = map->last())
            width = last->canvasWidth();
        // The first map with entries decides, through its last plot in key order, even if that
        // plot is gone; later maps aren't tried.
        break;
    }

    const bool timePlots = !m_spectrumPlots.isEmpty() || !m_wavStatsPlots.isEmpty() || !m_impDBPlots.isEmpty()
                           || !m_impMPAPlots.isEmpty();
    const bool horizontal = m_plotGrid->orientation() == Qt::Horizontal;
    // FFT, octave, click and wave plots don't call for a common time axis, so a page with only
    // those hides it.
    m_timeScale->setVisible(timePlots && !horizontal);
    // isVisibleTo() ignores whether this widget itself is on screen yet, so the axis can be fitted
    // before the first show. The comparison avoids setting an unchanged length again on each
    // resize.
    if (m_timeScale->isVisibleTo(this) && m_timeScale->timeScaleLength() != width)
        m_timeScale->setTimeScaleLength(width);

    if (horizontal)
        fitOwnTimeScales();
}

void CModelChart::fitOwnTimeScales()
{
    for (auto it = m_plotTimeScales.constBegin(); it != m_plotTimeScales.constEnd(); ++it) {
        KvlTimeScaleWidget *axis = it.value();
        if (!axis)
            continue;
        // With a canvas 800 wide and a deltX() of 50 the axis becomes 750 long. The key is used
        // directly, so an entry must leave the map before its plot is destroyed.
        const int length = it.key()->canvasWidth() - axis->deltX();
        if (axis->timeScaleLength() != length)
            axis->setTimeScaleLength(length);
    }
}

void CModelChart::setJobTableModel(QAbstractItemModel *model)
{
    if (!model)
        return;
    // Each call adds another connection, so a model handed over twice would have its changes
    // handled twice. Having this object as context ends the connection when the chart is
    // destroyed.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft) { handleJobTableChanged(topLeft); });
}

void CModelChart::handleJobTableChanged(const QModelIndex &topLeft)
{
    if (isChartLive(m_streamRegime)) {
        const QVariant value = topLeft.data(Qt::UserRole + 1);
        // The type is checked first because value() would otherwise yield a default-constructed
        // HylDevice for a cell that holds something else.
        if (value.metaType() == QMetaType::fromType<HylDevice>())
            updateDeviceScale(std::make_shared<HylDevice>(value.value<HylDevice>()));
    } else if (m_streamRegime == ChartRegimeReplayFft) {
        applyFileScales();
    }
}

void CModelChart::applyFileScales()
{
    using namespace ReplayHeaderNumbers;
    if (m_streamRegime == ChartRegimeReplayFft && m_fftFile && m_fftFile->fileHeader()) {
        const KvlSpectrumFileHeader &header = *m_fftFile->fileHeader();
        // The spectrum log's point count stands in for the rate, as for the logs written so far.
        applyDeviceScale(*m_fftFile->devId(),
                         fileDataScale(3.0f, header.sensitivity(), header.refLevelVolts(),
                                       double(header.numPts()), m_refType));
        return;
    }
    // Both the format and the INFO record are needed; without either, the device scales stay as
    // they were.
    if (m_streamRegime != ChartRegimeReplayWav || !m_wavFile || !m_wavFile->header()
        || !m_wavFile->header()->fmt() || !m_wavFile->header()->info())
        return;
    const KvlWavFmtData &fmt = *m_wavFile->header()->fmt();
    const KvlWavInfoData &info = *m_wavFile->header()->info();
    const double rate = wavCorrectionRate(fmt.bytesPerSec(), fmt.bitsPerSamp());
    const auto scaleOf = [&](unsigned char channel) {
        return fileDataScale(info.voltsPk(), float(info.sensitivity(channel)), -180.0f, rate, m_refType);
    };
    // A file with a single channel reads its sensitivity at index 0, whereas the channels of a
    // larger file are read from index 1 upwards.
    if (fmt.numChannels() <= 1) {
        applyDeviceScale(*m_wavFile->devId(0), scaleOf(0));
        return;
    }
    // The channels the INFO record and the samples both hold.
    const int channels = std::min<int>(info.numChannels(), int(m_wavFile->channelDevices().size()));
    // Devices count from 0 and sensitivities from 1, so device 0 takes sensitivity 1. With four
    // channels in INFO but three devices, the loop stops after device 2.
    for (int i = 0; i < channels; ++i)
        applyDeviceScale(*m_wavFile->devId(i), scaleOf(static_cast<unsigned char>(i + 1)));
}

bool CModelChart::autoReferenceFromFFTFile()
{
    const std::shared_ptr<KvlSpectrumFileData> record = m_fftFile ? m_fftFile->fileDate() : nullptr;
    const std::shared_ptr<KvlSpectrumFileHeader> header = m_fftFile ? m_fftFile->fileHeader() : nullptr;
    ReplayHeaderNumbers::AutoReference found;
    if (record && header && !record->isDSpectrum())
        found = ReplayHeaderNumbers::autoReference(record->spectrum(), record->numBins(),
                                                   header->refLeveluPa());
    // Without a usable spectrum the colour defaults are applied instead. The false result tells
    // the caller so, and signalSetUIRef isn't sent.
    if (!found.valid) {
        setDBReference(float(m_colorMin));
        setReferenceStep(float(m_colorStep));
        return false;
    }
    // Rounded here because setReferenceStep() cuts: a step of 4.6 becomes 5, where passing it on
    // directly would give 4. The plots, the job and the signal thus agree on the step.
    const double step = std::round(found.step);
    setDBReference(found.reference);
    setReferenceStep(float(step));
    emit signalSetUIRef(found.reference, static_cast<int>(step));
    return true;
}
