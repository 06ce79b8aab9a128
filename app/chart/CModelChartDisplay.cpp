// Display options of the charts: the dB reference type with the level range kept physically the same,
// the upper and lower display modes, and the rebuilds they ask for.

#include "app/chart/CModelChart.h"

#include <QDoubleSpinBox>

#include <cmath>

#include "app/chart/CSpectrScrollBar.h"
#include "app/chart/ChartJobState.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylDevice.h"
#include "plots/CKvlComPlot.h"
#include "plots/KvlSpectrumPlot.h"
#include "plots/KvlTimeScaleWidget.h"
#include "qtgui/job/TarnJob.h"

using namespace ChartJobState;

namespace {

// The sensitivity and level constant of a device that reports no sensitivity.
constexpr float kDefaultSensitivity = -170.0f;
constexpr float kDefaultRefLevel = -180.0f;
// The rate the bin-width term is computed with when no device is known.
constexpr double kDefaultRate = 32000.0;

float binWidthDb(double rate)
{
    const uint32_t points = FFT_Params_WAV.snapshot().ptsPerFft;
    return points ? static_cast<float>(10.0 * std::log10(rate / points)) : 0.0f;
}

} // namespace

float CModelChart::referenceOffset(eReferenceType type) const
{
    KvlDataScale scale;
    scale.sensitivity = kDefaultSensitivity;
    scale.refLevel = kDefaultRefLevel;
    scale.binWidthDb = binWidthDb(kDefaultRate);
    scale.refType = type;
    if (const std::shared_ptr<TarnJob> job = m_jobController->currentJob()) {
        for (const HylDeviceId &id : job->channelDevices()) {
            const std::shared_ptr<HylDevice> device = m_jobController->devByDevID(id);
            if (!device)
                continue;
            const bool spectra = streamSetting(job) == TarnDeviceSettings::StreamSpectra
                                 || m_streamRegime == ChartRegimeLiveFft;
            const HylJobSettings &settings = device->jobSettings();
            const double rate = static_cast<double>(spectra ? settings.fftRate() : settings.wavRate());
            const float fallbackBinWidth = scale.binWidthDb;
            scale = device->getDataScale(type, rate, spectra);
            // A device that has not reported its rate yet has no bin width: the default rate's stands in.
            if (!std::isfinite(scale.binWidthDb))
                scale.binWidthDb = fallbackBinWidth;
            break;
        }
    }
    return scale.levelOffsetDb();
}

void CModelChart::changeRefType(eReferenceType type)
{
    if (type == m_refType)
        return;
    m_colorMinBase = m_colorMin - double(referenceOffset(m_refType));
    setRefType(type);
    applyRefType();
}

void CModelChart::applyRefType()
{
    m_colorMin = m_colorMinBase + double(referenceOffset(m_refType));
    setDBReference(float(m_colorMin));
    // The colour scale keeps whole decibels, and so do the members it sets.
    setColorScale(static_cast<int>(std::trunc(m_colorMin)), static_cast<int>(std::trunc(m_colorStep)));
    emit signalSetUIRef(float(m_colorMin), static_cast<int>(m_colorStep));
    if (m_regFFTMode > FFT_DISP_MULTIPLE_FFT) {
        relayoutPlots();
        return;
    }
    removeUpperPlots();
    rebuildCharts(false, true);
}

void CModelChart::rebuildCharts(bool lower, bool upper)
{
    if (isChartReplay(m_streamRegime)) {
        buildFileJobPlots();
        return;
    }
    const std::shared_ptr<TarnJob> job = shownJob();
    if (!job) {
        status(QStringLiteral("You don't have any job for work. If you will replay files, program will build "
                              "appropriate chart. To work with devices, select them, please, in the Device "
                              "Setup  / Device Link form."),
               3);
        return;
    }
    prepareTimeScales(job);
    const QList<HylDeviceId> devices = job->channelDevices();
    // Plots of devices that left the job stay until the job has devices again.
    if (!m_devPlotParams.isEmpty() && devices.isEmpty())
        return;
    buildDevicePlots(devices, lower, upper);
    checkBuildChartPlots(false);
    relayoutPlots();
}

void CModelChart::refreshPlots()
{
    removeUpperPlots();
    rebuildCharts(false, true);
}

void CModelChart::changeRegFFTMode(FFTMode mode)
{
    if (mode == m_regFFTMode)
        return;
    m_spectrScrollBar->resetOrigin(m_jobController->jobState() == TarnJobStatePaused);
    setRegFFTMode(mode);
    removeUpperPlots();
    rebuildCharts(false, true);
}

void CModelChart::changeRegWAVEMode(WAVEMode mode)
{
    if (mode == m_regWAVEMode)
        return;
    setRegWAVEMode(mode);
    rebuildWaveModePlots();
}

void CModelChart::rebuildWaveModePlots()
{
    if (m_regWAVEMode != WAVE_DISP_SPECTROGRAM) {
        removePlots(m_spectrumPlots);
        m_spectrScrollBar->resetRange();
        for (auto it = m_plotTimeScales.begin(); it != m_plotTimeScales.end();) {
            if (!qobject_cast<const KvlSpectrumPlot *>(it.key())) {
                ++it;
                continue;
            }
            if (it.value())
                it.value()->deleteLater();
            it = m_plotTimeScales.erase(it);
        }
        if (m_regWAVEMode == WAVE_DISP_THIRD_OCTAVE) {
            rebuildCharts(true, false);
            return;
        }
    }
    removePlots(m_octavePlots);
    rebuildCharts(true, false);
}
