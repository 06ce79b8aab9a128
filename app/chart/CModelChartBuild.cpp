// Building the plots of every displayed device, deciding when they no longer fit the job, laying them out
// with their time axes and removing them.

#include "app/chart/CModelChart.h"

#include <QScopeGuard>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

#include "app/chart/CModelChartPlotGridWidget.h"
#include "app/chart/CSpectrScrollBar.h"
#include "app/chart/ChartJobState.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylDevice.h"
#include "plots/CKvlComStatsPlot.h"
#include "plots/KvlClickPlot.h"
#include "plots/KvlFFTPlot.h"
#include "plots/KvlImpPlotDB.h"
#include "plots/KvlImpPlotMPA.h"
#include "plots/KvlOctavePlot.h"
#include "plots/KvlPlotSupport.h"
#include "plots/KvlSpectrumPlot.h"
#include "plots/KvlTimeScaleDraw.h"
#include "plots/KvlTimeScaleWidget.h"
#include "plots/KvlWavStatsPlot.h"
#include "plots/KvlWavePlot.h"
#include "qtcommon/logging/KvlLogCategories.h"
#include "qtgui/job/TarnJob.h"

using namespace ChartJobState;

namespace {

// Thresholds of the statistics plots without a job, dB.
constexpr int kDefaultThreshDb = 160;
// The common time axis is this much shorter than the grid: the level axis and the frame take the rest.
constexpr int kGridAxisAllowance = 75;

// Halves go up towards positive infinity, unlike std::round: 2.5 gives 3, but -2.5 gives
// floor(-2.0), that is -2.
int roundHalfUp(double value)
{
    return static_cast<int>(std::floor(value + 0.5));
}

// Fractions are cut off, so 31.9 gives 31. Zero, negative values and NaN all fail the comparison
// and give 0, which matters because casting a negative double to unsigned is undefined.
unsigned truncUnsigned(double value)
{
    return value > 0.0 ? static_cast<unsigned>(value) : 0u;
}

void boxFrame(CKvlComPlot *plot)
{
    plot->setFrameShape(QFrame::Box);
    plot->setLineWidth(1);
}

// The members of an array device: through the controller's device object when it knows it, else
// through the identity's member list.
QList<std::pair<HylDeviceId, std::shared_ptr<HylDevice>>> arrayMembers(const TarnJobController &ctrl,
                                                                       const HylDeviceId &id)
{
    QList<std::pair<HylDeviceId, std::shared_ptr<HylDevice>>> members;
    if (const auto array = std::dynamic_pointer_cast<QvrDevice>(ctrl.devByDevID(id))) {
        // Empty entries are dropped here, so each pair from this branch has a device. In the
        // fallback below the device half may be null, and the caller has to test it.
        for (const std::shared_ptr<HylDevice> &member : *array->devList()) {
            if (member)
                members.append({HylDeviceId(*member), member});
        }
        return members;
    }
    for (const HylDeviceId &member : id.cDevIdList())
        members.append({member, ctrl.devByDevID(member)});
    return members;
}

int waveTimeLengthOf(const std::shared_ptr<TarnJob> &job)
{
    // Without a job the plots get a wave length of 1.
    return job ? job->refSettings().waveTimeLength() : 1;
}

} // namespace

// ---- the timing record ----

void SChartStreamParams::calculate(double accumCount, double fftRate, double wavRate, int regStream,
                                   int streamRgm)
{
    const SFFT_PARAMS fft = FFT_Params_FFT.snapshot();
    const SFFT_PARAMS wav = FFT_Params_WAV.snapshot();
    // A rate that is zero or negative is replaced by 32000, so the divisions below stay finite
    // before a device has reported its rate.
    const auto rate = [](double r) {
        return r > 0.0 ? r : 32000.0;
    };
    // A device spectrum covers the points between two FFTs of each of its accumulations.
    fftPeriod = double(fft.ptsBtwFft) * accumCount / rate(fftRate);
    // The time between the spectra the program computes from the waveform, which the spectrogram steps by.
    wavPeriod = calcWavPeriod(
        double(calcLocalFftAccum(truncUnsigned(wavRate), streamRgm == ChartRegimeReplayWav)), wavRate);
    fftBandwidth = rate(fftRate) * fft.bandwidthToRate;
    wavBandwidth = rate(wavRate) * wav.bandwidthToRate;
    // The general period, bandwidth and step follow the data actually drawn: waveform values when
    // a wave file is replayed or waves are streamed, device spectrum values otherwise. The fft and
    // wav fields are filled in both cases, because other methods read them directly.
    if (streamRgm == ChartRegimeReplayWav || regStream == TarnDeviceSettings::StreamWaves) {
        period = wavPeriod;
        bandwidth = wavBandwidth;
        // The step is the width of one bin: a bandwidth of 16000 over 400 bins gives 40. Without
        // bins it is 0 rather than a division by zero.
        freqStep = wav.numBins ? wavBandwidth / wav.numBins : 0.0;
    } else {
        period = fftPeriod;
        bandwidth = fftBandwidth;
        freqStep = fft.numBins ? fftBandwidth / fft.numBins : 0.0;
    }
    // The small addition keeps a count that floating point left just under a whole number: 2.995
    // becomes 3.005 and is cut to 3, while 2.5 still gives 2.
    accums = truncUnsigned(accumCount + 0.01);
}

// Fills the record from the settings the device itself holds, where setFromJob uses the settings
// stored in the job. Without a job or a device the record keeps its former values.
void SChartStreamParams::setFromDevice(const std::shared_ptr<KvlDevice> &device,
                                       const std::shared_ptr<TarnJob> &job, int streamRgm)
{
    if (!job || !device)
        return;
    const auto hyl = std::dynamic_pointer_cast<HylDevice>(device);
    const HylDeviceId id = hyl ? HylDeviceId(*hyl) : HylDeviceId(device->devType(), device->serial());
    // The device's own entry in the job decides the stream type. A device without such an entry,
    // for instance an array member not listed by itself, falls back to the stream setting of the
    // whole job.
    const int regStream = job->jobDevSetContain(id) ? static_cast<int>(job->jobDevSettings(id)->regStream())
                                                    : streamSetting(job);
    const HylJobSettings &s = device->jobSettings();
    const auto wavRate = static_cast<int32_t>(s.wavRate());
    const auto fftRate = static_cast<int32_t>(s.fftRate());
    uint32_t accum = s.fftAccum();
    // An accumulation count of 0 would make the spectrum period 0, so a count is worked out from
    // the wave rate instead.
    if (accum == 0)
        accum = calcFftAccum(static_cast<uint32_t>(wavRate), 0);
    calculate(accum, fftRate, wavRate, regStream, streamRgm);
    // The logging modes are kept as 1.0 or 0.0 so that checkBuildChartPlots can compare them with
    // a later report and notice a switch.
    wavLogging = s.wavLogMode() == HYL_LOG_ON ? 1.0 : 0.0;
    fftLogging = s.fftLogMode() == HYL_LOG_ON ? 1.0 : 0.0;
}

// The first device's settings stand for the whole job. prepareTimeScales uses the result for the
// scroll bar and the time axes, and buildDevicePlots for devices that have no device object. The
// logging flags are not touched, and a job without device settings leaves the record as it was.
void SChartStreamParams::setFromJob(const std::shared_ptr<TarnJob> &job, int streamRgm)
{
    if (!job || job->jobSettings().isEmpty())
        return;
    const TarnDeviceSettings &first = job->jobSettings().first();
    calculate(first.fftAccum(), static_cast<int32_t>(first.fftRate()), static_cast<int32_t>(first.wavRate()),
              static_cast<int>(first.regStream()), streamRgm);
}

// The time one averaged spectrum covers, shortened by the overlap. With 1024 points, 10
// accumulations, a rate of 32000 and an overlap of 0.5 it is 1024 * 10 / 32000 * 0.5 = 0.16 s. A
// rate that is not positive counts as 32000, as in calculate.
double SChartStreamParams::calcWavPeriod(double accumCount, double wavRate)
{
    const SFFT_PARAMS wav = FFT_Params_WAV.snapshot();
    return double(wav.ptsPerFft) * accumCount / (wavRate > 0.0 ? wavRate : 32000.0) * (1.0 - wav.overlap);
}

// ---- the rebuild decision ----

void CModelChart::checkBuildChartPlots(bool settingsReady)
{
    // The guard fires on every way out of this method, so the arrow cursor comes back after the
    // early returns too.
    const auto arrow = qScopeGuard([this]() { emit signalSetCursor(QCursor(Qt::ArrowCursor)); });
    const TarnJobCtrlState state = m_jobController->jobState();
    // Outside the live states nothing is built, but a file replay still in progress is stopped.
    if (!isLiveState(state)) {
        if (isChartReplay(m_streamRegime))
            stopFileReplay();
        return;
    }
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (!job) {
        KVL_DEBUG("chart") << "nullptr == m_jobController->currentJob() - CModelChart::checkBuildChartPlots.";
        return;
    }
    if (job->numDevSetsToWork() == 0)
        return;
    // A running job with both displays switched off has nothing to draw, so the spectrogram is
    // requested and this pass ends without building.
    if (state == TarnJobStateRunning && m_regFFTMode == FFT_DISP_NONE && m_regWAVEMode == WAVE_DISP_NONE) {
        emit signalSetWaveChart(WAVE_DISP_SPECTROGRAM);
        return;
    }
    // The regime must be settled before any building, since the stream parameters, the time axis
    // start and the alarm settings all depend on it.
    if (state == TarnJobStateRunning && m_streamRegime == ChartRegimeIdle)
        setStreamRgm(streamSetting(job) == TarnDeviceSettings::StreamWaves ? ChartRegimeLiveWav
                                                                           : ChartRegimeLiveFft);
    // Audio is updated on each pass that gets this far, even when the plots turn out to fit and
    // the method returns on the next lines.
    updateAudio();
    if (!plotsNeedRebuild())
        return;

    // The plots are built once every device reported its settings; a later report calls again.
    for (const HylDeviceId &id : job->channelDevices()) {
        const std::shared_ptr<HylDevice> device = m_jobController->devByDevID(id);
        if (!device)
            return;
        // An array counts as ready once it has at least one member; its members' rates are not
        // examined here. For a single device, a real wave rate of 0 means that its settings have
        // not arrived.
        if (id.devType() == HYL_DEV_QVR) {
            const auto array = std::dynamic_pointer_cast<QvrDevice>(device);
            if (!array || array->devList()->empty())
                return;
        } else if (device->jobSettings().realWavRate() == 0) {
            return;
        }
    }

    bool changed = false;
    const double fftFactor = FFT_Params_FFT.snapshot().rateToBandwidth;
    const double wavFactor = FFT_Params_WAV.snapshot().rateToBandwidth;
    const double fftBandFactor = FFT_Params_FFT.snapshot().bandwidthToRate;
    const double wavBandFactor = FFT_Params_WAV.snapshot().bandwidthToRate;
    for (const HylDeviceId &id : job->channelDevices()) {
        const std::shared_ptr<HylDevice> device = m_jobController->devByDevID(id);
        // Only devices that already have a parameter record can count as changed. On a first build
        // there are no records, so the flag stays false and the plots are built directly.
        const auto entry = m_devPlotParams.find(id);
        if (!device || entry == m_devPlotParams.end())
            continue;
        SChartStreamParams &p = *entry;
        const HylJobSettings &s = device->jobSettings();
        const double realWav = s.realWavRate();
        const double realFft = s.realFftRate();
        // The factors work opposite to how their names read: bandwidth times rateToBandwidth gives
        // the rate, and rate times bandwidthToRate gives the bandwidth. With factors 2 and 0.5, a
        // stored 16000 matches a reported 32000, while a reported 64000 sets the bandwidth to
        // 32000. Rates of zero and bandwidths near zero are left out, as they mean that one side
        // is not known yet.
        if (realWav != 0.0 && realFft != 0.0 && std::abs(p.fftBandwidth) > 0.001
            && std::abs(p.wavBandwidth) > 0.001
            && !(p.fftBandwidth * fftFactor == realFft && p.wavBandwidth * wavFactor == realWav)) {
            p.fftBandwidth = fftBandFactor * realFft;
            p.wavBandwidth = wavBandFactor * realWav;
            changed = true;
        }
        const double wavLogging = s.wavLogMode() == HYL_LOG_ON ? 1.0 : 0.0;
        const double fftLogging = s.fftLogMode() == HYL_LOG_ON ? 1.0 : 0.0;
        // The flag only accumulates, so a change found on one device is not lost when the next one
        // matches. The records are updated on separate lines because the short-circuit would
        // otherwise skip them.
        changed = changed || p.wavLogging != wavLogging || p.fftLogging != fftLogging;
        p.wavLogging = wavLogging;
        p.fftLogging = fftLogging;
    }

    // A restart happens only when the caller says the settings are ready and something differs.
    // The records already hold the new values by then, so the same report is not taken for a
    // change a second time.
    if (!changed || !settingsReady) {
        buildChartPlots();
        emit signalChartsBuilt();
        emit signalStreamRgmChanged(static_cast<int>(m_streamRegime));
    } else {
        // The streams must restart with the rates the devices now report.
        reconnectJob();
    }
}

// The checks run from cheap to costly and stop at the first mismatch: number of devices, missing
// plots for the chosen modes, triggers, plots of devices no longer in the job, and last the
// parameters of each device.
bool CModelChart::plotsNeedRebuild() const
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (!job)
        return false;
    const unsigned shown = job->numDevSetsToWork();
    // The number of parameter records is compared with the number of working devices, so adding or
    // removing a device is noticed even when every existing plot is still valid.
    if (shown != static_cast<unsigned>(m_devPlotParams.size()))
        return true;
    if (shown > 0) {
        // The pointer stays null for modes without an upper plot, and then an empty map is no
        // reason to rebuild.
        const PlotMap *upper = nullptr;
        switch (m_regFFTMode) {
        case FFT_DISP_SPECTRUM:
        case FFT_DISP_MULTIPLE_FFT:
            upper = &m_fftPlots;
            break;
        case FFT_DISP_PKRMS:
            upper = &m_wavStatsPlots;
            break;
        case FFT_DISP_WAVE:
            upper = &m_wavePlots;
            break;
        case FFT_DISP_IMPULSES_DB:
            upper = &m_impDBPlots;
            break;
        case FFT_DISP_IMPULSES_UPA:
            upper = &m_impMPAPlots;
            break;
        case FFT_DISP_CLICK:
            upper = &m_clickPlots;
            break;
        default:
            break;
        }
        // An empty map for the chosen mode means the mode was switched after the last build.
        if (upper && upper->isEmpty())
            return true;
        const PlotMap *lower = m_regWAVEMode == WAVE_DISP_SPECTROGRAM    ? &m_spectrumPlots
                               : m_regWAVEMode == WAVE_DISP_THIRD_OCTAVE ? &m_octavePlots
                                                                         : nullptr;
        if (lower && lower->isEmpty())
            return true;
    }
    if (triggersNeedRebuild(job))
        return true;
    const QList<HylDeviceId> &channels = job->channelDevices();
    // The maps of modes not on display are tested as well, so the result does not depend on the
    // current mode.
    for (const PlotMap *map : {&m_spectrumPlots, &m_wavStatsPlots, &m_fftPlots, &m_wavePlots, &m_impDBPlots,
                               &m_impMPAPlots, &m_octavePlots, &m_clickPlots}) {
        if (mapHasStaleDevice(channels, *map))
            return true;
    }
    return devicePlotsStale(job);
}

// Compares the triggers drawn in the spectrum plots with those of the job and the devices. The
// rules must match the ones createFFTPlot uses when it adds triggers; if they differed, a freshly
// built plot would be judged outdated at once and rebuilt on every check.
bool CModelChart::triggersNeedRebuild(const std::shared_ptr<TarnJob> &job) const
{
    const int setting = streamSetting(job);
    const bool showDev = job->epochSettings().showDevTriggers();
    const bool multiSingle = m_regFFTMode == FFT_DISP_MULTIPLE_FFT && m_fftPlots.size() == 1;
    const auto channelCount = job->channelDevices().size();
    const HylTriggerList progTriggers = job->triggers();
    for (const HylDeviceId &id : job->channelDevices()) {
        const std::shared_ptr<HylDevice> device = m_jobController->devByDevID(id);
        if (!device)
            continue;
        const std::vector<std::shared_ptr<HylTrigger>> devTriggers = device->triggers();
        if (devTriggers.empty() && progTriggers.empty())
            continue;
        // In multiple mode the shared plot is filed under the first device only, so the lookup
        // yields null for the others and they are skipped.
        const auto *fft = qobject_cast<const KvlFFTPlot *>(m_fftPlots.value(id).data());
        if (!fft)
            continue;
        if (!fft->checkTriggers(progTriggers, TrigProgram, 0))
            return true;
        // Device triggers belong only to a stream of device spectra with their display switched
        // on. If a plot still shows them in another case, it has to be rebuilt.
        if (setting == TarnDeviceSettings::StreamWaves && fft->hasDevTriggers())
            return true;
        if (setting == TarnDeviceSettings::StreamSpectra && !showDev && fft->hasDevTriggers())
            return true;
        const bool devMismatch = setting == TarnDeviceSettings::StreamSpectra && showDev
                                 && !fft->checkTriggers(devTriggers, TrigDevice, device->serial());
        // A spectrum plot of its own must show exactly its device's triggers. A shared plot does
        // so only when the job has a single device; with two or more it must carry no device
        // triggers at all.
        if (!multiSingle) {
            if (devMismatch)
                return true;
        } else {
            if (channelCount == 1 && devMismatch)
                return true;
            if (channelCount > 1 && fft->hasDevTriggers())
                return true;
        }
    }
    return false;
}

bool CModelChart::devicePlotsStale(const std::shared_ptr<TarnJob> &job) const
{
    // A device without an object can only be judged by whether its plot is missing, as there are
    // no settings to compare.
    const auto stale = [this](const HylDeviceId &id, const std::shared_ptr<HylDevice> &device) {
        return isDevicePlotMissing(id) || (device && devicePlotParamsChanged(id, device));
    };
    for (const HylDeviceId &id : job->channelDevices()) {
        if (id.devType() == HYL_DEV_QVR) {
            // Plots and parameter records are filed under the members' ids, never under the id of
            // the array, so an array has to be expanded before the test.
            for (const auto &[member, device] : arrayMembers(*m_jobController, id)) {
                if (stale(member, device))
                    return true;
            }
        } else if (stale(id, m_jobController->devByDevID(id))) {
            return true;
        }
    }
    return false;
}

// ---- building ----

void CModelChart::buildChartPlots()
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    if (!job) {
        KVL_DEBUG("chart") << "nullptr == m_jobController->currentJob() - CModelChart::buildChartPlots.";
        return;
    }
    // The order matters. Old plots go first, then the time scales are prepared, because
    // createSpectrumPlot reads the common axis and createOwnTimeScale the default period. The
    // layout comes last, since it measures the finished plots.
    clearPlots();
    prepareTimeScales(job);
    buildDevicePlots(job->channelDevices(), true, true);
    relayoutPlots();
}

void CModelChart::setChartDisp(const HylDeviceId &devId, bool show)
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    // An unchanged flag returns early, which spares a rebuild of all plots.
    if (!job || job->chartDisp(devId) == show)
        return;
    // The flag has to be stored before the rebuild, because buildDevicePlots asks the job which
    // devices to show.
    job->setChartDisp(show, devId);
    buildChartPlots();
}

void CModelChart::prepareTimeScales(const std::shared_ptr<TarnJob> &job)
{
    m_defaultPlotParams.setFromJob(job, static_cast<int>(m_streamRegime));
    m_spectrScrollBar->setStep(m_defaultPlotParams.period);
    if (m_timeScale->maxSeconds() != static_cast<int>(m_timeScaleSec))
        m_timeScale->setMaxSeconds(static_cast<int>(m_timeScaleSec));

    // The axis starts at the present time and steps by the period of the data being shown: the
    // device's spectrum period for live spectra, the waveform period in all other regimes.
    showTimeFrom(QDateTime::currentDateTime(), m_streamRegime == ChartRegimeLiveFft
                                                   ? m_defaultPlotParams.fftPeriod
                                                   : m_defaultPlotParams.wavPeriod);

    // The grid gets one entry per real device, so each array is replaced by its members. Without a
    // job the list stays empty and clears the previous one.
    QList<HylDeviceId> shown;
    if (job) {
        for (const HylDeviceId &id : job->channelDevices()) {
            if (id.devType() != HYL_DEV_QVR) {
                shown.append(id);
                continue;
            }
            // An array the controller does not know yet shows nothing.
            if (const auto array = std::dynamic_pointer_cast<QvrDevice>(m_jobController->devByDevID(id))) {
                for (const std::shared_ptr<HylDevice> &member : *array->devList()) {
                    if (member)
                        shown.append(HylDeviceId(*member));
                }
            }
        }
    }
    m_plotGrid->setDevices(shown);
}

// The two flags choose which half is built, so one display can be replaced while the other stays.
// Nothing is built outside the live states.
void CModelChart::buildDevicePlots(const QList<HylDeviceId> &devices, bool lower, bool upper)
{
    if (!isLiveState(m_jobController->jobState()))
        return;
    m_jobController->resetWaveProc();
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    const int regime = static_cast<int>(m_streamRegime);
    const auto buildFor = [&](const HylDeviceId &id, const std::shared_ptr<HylDevice> &device) {
        // The record is filed before the plots are made. plotsNeedRebuild counts these records and
        // checkBuildChartPlots compares new reports against them.
        SChartStreamParams params;
        params.setFromDevice(device, job, regime);
        m_devPlotParams.insert(id, params);
        buildDeviceCharts(id, params, lower, upper);
    };
    for (const HylDeviceId &id : devices) {
        // A hidden device gets neither plots nor a parameter record.
        if (job && !job->chartDisp(id))
            continue;
        const std::shared_ptr<HylDevice> device = m_jobController->devByDevID(id);
        if (!device) {
            // Replayed files stand for devices the controller does not know.
            buildDeviceCharts(id, m_defaultPlotParams, lower, upper);
            continue;
        }
        if (id.devType() != HYL_DEV_QVR) {
            buildFor(id, device);
        } else {
            const auto array = std::dynamic_pointer_cast<QvrDevice>(device);
            if (!array || array->devList()->empty())
                continue;
            for (const std::shared_ptr<HylDevice> &member : *array->devList()) {
                if (!member)
                    continue;
                const HylDeviceId memberId(*member);
                // A member has a display flag of its own, so it is shown only if both the array
                // and the member are switched on.
                if (job && !job->chartDisp(memberId))
                    continue;
                buildFor(memberId, member);
            }
        }
        m_spectrScrollBar->setStep(m_defaultPlotParams.period);
    }
    // The pause state is applied after the loop so that plots built during a pause are covered
    // too.
    setPlotsPause(m_jobController->jobState() == TarnJobStatePaused);
}

void CModelChart::buildDeviceCharts(const HylDeviceId &devId, const SChartStreamParams &params, bool lower,
                                    bool upper)
{
    if (lower) {
        if (m_regWAVEMode == WAVE_DISP_SPECTROGRAM)
            createSpectrumPlot(devId, params);
        else if (m_regWAVEMode == WAVE_DISP_THIRD_OCTAVE)
            createOctavePlot(devId, params);
    }
    // The range test relies on the order of the enum: every mode with an upper plot lies at or
    // below FFT_DISP_IMPULSES_UPA, apart from the click mode, which is named separately. A new
    // mode outside that range would be ignored here even with a case in createFFTModePlot.
    if (upper && (m_regFFTMode <= FFT_DISP_IMPULSES_UPA || m_regFFTMode == FFT_DISP_CLICK))
        createFFTModePlot(devId, params);
}

void CModelChart::createFFTModePlot(const HylDeviceId &devId, const SChartStreamParams &params)
{
    switch (m_regFFTMode) {
    case FFT_DISP_SPECTRUM:
        createFFTPlot(devId, params);
        break;
    case FFT_DISP_MULTIPLE_FFT:
        addMultipleFFT(devId, params);
        break;
    case FFT_DISP_PKRMS:
        createWavStatsPlot(devId, params);
        break;
    case FFT_DISP_WAVE:
        createWavePlot(devId, params);
        break;
    case FFT_DISP_IMPULSES_DB:
        createImpDBPlot(devId, params);
        break;
    case FFT_DISP_IMPULSES_UPA:
        createImpMPAPlot(devId, params);
        break;
    case FFT_DISP_CLICK:
        createClickPlot(devId, params);
        break;
    default:
        break;
    }
}

// The type is read from the plot, so setPlotType must have been called before. A null axis means
// that the plot brings no time axis of its own.
void CModelChart::addToGrid(const HylDeviceId &devId, CKvlComPlot *plot, KvlTimeScaleWidget *ownAxis)
{
    m_plotGrid->addPlot(devId, plot->plotType(), plot, ownAxis);
}

KvlTimeScaleWidget *CModelChart::createOwnTimeScale(CKvlComPlot *plot)
{
    const std::shared_ptr<TarnJob> job = m_jobController->currentJob();
    auto *axis = new KvlTimeScaleWidget(this, job && job->channelDevices().size() > 1);
    // The cleanup is connected only on the first call for a plot, so a second call replaces the
    // axis without a second handler. The connection is bound to m_ownAxisContext: once that object
    // is gone, a dying plot no longer touches the map.
    if (!m_plotTimeScales.contains(plot)) {
        // Keyed by the plot's address: the entry goes with the plot, before another plot can reuse it.
        connect(plot, &QObject::destroyed, &m_ownAxisContext,
                [this, plot]() { m_plotTimeScales.remove(plot); });
    }
    m_plotTimeScales.insert(plot, axis);
    axis->timeScaleDraw()->setDelta(m_defaultPlotParams.period);
    // The axis is the receiver, so the connection ends with it. The handler looks the axis up
    // again instead of capturing it, and therefore acts on the one currently registered for the
    // plot.
    connect(plot, &CKvlComPlot::signalZoomChart, axis, [this, plot](const QRectF &rect, int zoomIndex) {
        KvlTimeScaleWidget *own = m_plotTimeScales.value(plot);
        if (!own)
            return;
        // Plot time runs to negative values for the past, while the axis takes a positive offset.
        // A rectangle with left -120 and width 60 moves the base back by 120 s and shows 60 s.
        own->timeScaleDraw()->prevBaseTime(zoomIndex, -roundHalfUp(rect.left()));
        own->setMaxSeconds(roundHalfUp(rect.width()));
    });
    return axis;
}

// For plots that share the common time axis. Releasing the mouse after a zoom passes the rectangle
// to syncZoom, which moves the common axis and the device's other time plots. A plot with an axis
// of its own follows signalZoomChart instead.
void CModelChart::addPlotToGrid(CKvlComPlot *plot, const HylDeviceId &devId, KvlPlotType type)
{
    m_plotGrid->addPlot(devId, type, plot, nullptr);
    connect(plot, &CKvlComPlot::mouseBtnRelease, this, [this, plot](QRectF rect, int zoomIndex) {
        syncZoom(plot->devId(), rect, plot->plotType(), zoomIndex);
    });
}

void CModelChart::addPlotWithTimeScale(CKvlComPlot *plot, const HylDeviceId &devId, KvlPlotType type)
{
    m_plotGrid->addPlot(devId, type, plot, createOwnTimeScale(plot));
}

void CModelChart::followPlotResize(int length)
{
    // The length is set only when it differs, but the axes are brought in line after each resize,
    // because the data area can shift while the length stays the same.
    if (length != m_timeScale->timeScaleLength())
        m_timeScale->setTimeScaleLength(length);
    syncTimeScalesAfterLayout();
}

void CModelChart::syncTimeScalesAfterLayout()
{
    // A plot's data area gets its size only once the plot itself is laid out: the axes follow it then,
    // else they would keep the width the plot had before the page laid it out.
    QMetaObject::invokeMethod(this, &CModelChart::syncTimeScales, Qt::QueuedConnection);
}

void CModelChart::createSpectrumPlot(const HylDeviceId &devId, const SChartStreamParams &params)
{
    if (m_regWAVEMode != WAVE_DISP_SPECTROGRAM)
        return;
    // The history span comes from the lower end of the common axis, which is why prepareTimeScales
    // has to run first. A negative end gives 0.
    const auto span = truncUnsigned(m_timeScale->scaleDiv().lower);
    auto *plot = new KvlSpectrumPlot(span, params.period, params.bandwidth, double(numBins()), this);
    plot->rasterData()->setHistoryBudget(kSpectrogramHistoryBytes);
    plot->setPlotType(KvlPlotSpectrogram);
    plot->setDevId(devId);
    // Streamed data are drawn on the frame clock: once a frame at most, and only while shown.
    plot->setFrameClocked(true);
    plot->setTimeScaleWidget(m_timeScale);
    plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    QCustomPlot *canvas = plot->canvas();
    // The time is shown by a separate axis widget, so the plot's own bottom axis stays hidden.
    kvlPlotAxis(canvas, xBottom)->setVisible(false);
    kvlPlotAxis(canvas, yRight)->setVisible(false);
    kvlPlotAxis(canvas, yLeft)->setVisible(true);
    kvlPlotAxis(canvas, yRight)->setLabel(QString::fromStdString(devId.friendlyName()));
    connect(plot, &KvlSpectrumPlot::cursorReadout, this, &CModelChart::signalCursorReadout);
    connect(plot, &KvlSpectrumPlot::signalResize, this, &CModelChart::followPlotResize);
    connect(plot, &KvlSpectrumPlot::signalSpectrMinMaxChng, this, &CModelChart::spectrMinMaxChanged);
    boxFrame(plot);
    // Side by side, each plot needs a time axis beneath it, which replaces the common one set
    // above. Stacked plots keep the common axis and have their zoom synchronised.
    if (m_plotGrid->orientation() == Qt::Horizontal) {
        KvlTimeScaleWidget *axis = createOwnTimeScale(plot);
        addToGrid(devId, plot, axis);
        plot->setTimeScaleWidget(axis);
    } else {
        addPlotToGrid(plot, devId, KvlPlotSpectrogram);
    }
    connect(plot, &KvlSpectrumPlot::scrollFFTDataReady, this, &CModelChart::scrollFFTDataReady);
    registerPlot(m_spectrumPlots, devId, plot);
}

void CModelChart::createOctavePlot(const HylDeviceId &devId, const SChartStreamParams &)
{
    if (m_regWAVEMode != WAVE_DISP_THIRD_OCTAVE)
        return;
    // The legend position comes from the shown job and defaults to the left. The threshold further
    // down is set only when the controller has a current job.
    const std::shared_ptr<TarnJob> shown = shownJob();
    const Qt::AlignmentFlag alignment = shown ? shown->chrtSettings().lgndAlignment() : Qt::AlignLeft;
    auto *plot = new KvlOctavePlot(alignment, this);
    plot->setPlotType(KvlPlotOctave);
    plot->setDevId(devId);
    if (const std::shared_ptr<TarnJob> job = m_jobController->currentJob())
        plot->setSPLThresh(job->impDetectSettings().impSPLBandThresh());
    boxFrame(plot);
    addToGrid(devId, plot, nullptr);
    registerPlot(m_octavePlots, devId, plot);
}

void CModelChart::createFFTPlot(const HylDeviceId &devId, const SChartStreamParams &params)
{
    if (m_regFFTMode != FFT_DISP_SPECTRUM && m_regFFTMode != FFT_DISP_MULTIPLE_FFT)
        return;
    // A negative bin count is raised to 0 before the cast, which would otherwise turn it into a
    // huge unsigned number.
    auto *plot = new KvlFFTPlot(params.bandwidth, params.freqStep, unsigned(std::max(numBins(), 0)), this);
    plot->setDevId(devId);
    // Streamed data are drawn on the frame clock: once a frame at most, and only while shown.
    plot->setFrameClocked(true);
    plot->setPlotType(KvlPlotFFT);
    plot->addDevId(devId, params.period, truncUnsigned(params.bandwidth), params.freqStep);
    boxFrame(plot);

    // The beep alarm is used only while the controller has no epoch processing, for a live job and
    // for a replayed file alike.
    const bool epochProc = m_jobController->hasEpochProc();
    if (const std::shared_ptr<TarnJob> job = m_jobController->currentJob()) {
        plot->setTriggers(job->triggers(), TrigProgram, 0);
        // Several devices sharing one plot show no device triggers. triggersNeedRebuild tests for
        // the same condition, so change both together.
        const bool oneDevice = m_regFFTMode == FFT_DISP_SPECTRUM || job->channelDevices().size() == 1;
        if (job->epochSettings().showDevTriggers() && streamSetting(job) == TarnDeviceSettings::StreamSpectra
            && oneDevice) {
            // Program triggers are set first with serial 0, then the device's are added under its
            // own serial, which is also how triggersNeedRebuild looks them up.
            if (const std::shared_ptr<HylDevice> device = m_jobController->devByDevID(devId))
                plot->addTriggers(device->triggers(), TrigDevice, device->serial());
        }
        plot->setTrigAlarm(job->epochSettings().trigBeepAlarm() && !epochProc);
    } else if (const std::shared_ptr<TarnJob> file = fileJob(); file && isChartReplay(m_streamRegime)) {
        plot->setTriggers(file->triggers(), TrigProgram, 0);
        plot->setTrigAlarm(file->epochSettings().trigBeepAlarm() && !epochProc);
    }
    addToGrid(devId, plot, nullptr);
    registerPlot(m_fftPlots, devId, plot);
    connect(plot, &KvlFFTPlot::signalSpectrMinMaxChng, this, &CModelChart::spectrMinMaxChanged);
}

void CModelChart::addMultipleFFT(const HylDeviceId &devId, const SChartStreamParams &params)
{
    // The first device creates the plot and later ones join it, so the map holds a single entry in
    // this mode. triggersNeedRebuild recognises the shared plot by that size.
    if (m_fftPlots.isEmpty()) {
        createFFTPlot(devId, params);
        return;
    }
    // One plot under the first key carries every device as a curve of its own.
    if (auto *multi = qobject_cast<KvlFFTPlot *>(m_fftPlots.first().data()))
        multi->addDevId(devId, params.period, truncUnsigned(params.bandwidth), params.freqStep);
}

void CModelChart::createWavePlot(const HylDeviceId &devId, const SChartStreamParams &params)
{
    // The plot wants the sample rate, which is recovered from the bandwidth: with a factor of 2,
    // 16000 gives 32000.
    const double rateFactor = FFT_Params_WAV.snapshot().rateToBandwidth;
    auto *plot = new KvlWavePlot(truncUnsigned(params.wavBandwidth * rateFactor),
                                 waveTimeLengthOf(shownJob()), this);
    plot->setDevId(devId);
    // Streamed data are drawn on the frame clock: once a frame at most, and only while shown.
    plot->setFrameClocked(true);
    plot->setPlotType(KvlPlotWave);
    boxFrame(plot);
    addToGrid(devId, plot, nullptr);
    registerPlot(m_wavePlots, devId, plot);
}

void CModelChart::createClickPlot(const HylDeviceId &devId, const SChartStreamParams &params)
{
    const double rateFactor = FFT_Params_WAV.snapshot().rateToBandwidth;
    auto *plot = new KvlClickPlot(truncUnsigned(params.wavBandwidth * rateFactor),
                                  waveTimeLengthOf(shownJob()), this);
    plot->setDevId(devId);
    // Streamed data are drawn on the frame clock: once a frame at most, and only while shown.
    plot->setFrameClocked(true);
    plot->setPlotType(KvlPlotClick);
    boxFrame(plot);
    addToGrid(devId, plot, nullptr);
    registerPlot(m_clickPlots, devId, plot);
}

void CModelChart::createWavStatsPlot(const HylDeviceId &devId, const SChartStreamParams &)
{
    const std::shared_ptr<TarnJob> job = shownJob();
    // Without a shown job the plot starts from default chart settings and the default thresholds.
    const CChartsSettings settings = job ? job->chrtSettings() : CChartsSettings();
    auto *plot = new KvlWavStatsPlot(m_statsCapacity, SELTimeInterval(), settings, this);
    // The statistics plot is made without a parent widget: the model holds it, as every plot, until the
    // grid places it.
    plot->setParent(this);
    plot->setSELThresh(job ? job->SELSettings().SELThreshold() : kDefaultThreshDb);
    if (job)
        plot->setMaxKeepInterv(job->SELSettings().maxKeepInterv(), job->SELSettings().isInfinitKeepInterv());
    else
        plot->setMaxKeepInterv(kDefaultThreshDb, true);
    plot->setPkThresh(job ? job->SELSettings().pkThresh() : kDefaultThreshDb);
    setupStatsPlot(plot, devId, KvlPlotWavStats);
    registerPlot(m_wavStatsPlots, devId, plot);
}

void CModelChart::createImpDBPlot(const HylDeviceId &devId, const SChartStreamParams &params)
{
    const std::shared_ptr<TarnJob> job = shownJob();
    const CChartsSettings settings = job ? job->chrtSettings() : CChartsSettings();
    auto *plot = new KvlImpPlotDB(m_statsCapacity, SELTimeInterval(), m_timeScaleSec,
                                  truncUnsigned(params.wavBandwidth), settings, this);
    if (job) {
        // The detection threshold is relative to the ambient level: an ambient level of 120 and a
        // threshold of 20 give 140. When the ambient level is not used, no detection threshold is
        // set here.
        const CImpDetectSettings &imp = job->impDetectSettings();
        if (imp.impUseAmbientLvl())
            plot->setDetectThresh(double(imp.impAmbientLvl() + imp.impDetectThresh()));
        plot->setSELThresh(imp.impSELThresh());
    } else {
        plot->setSELThresh(kDefaultThreshDb);
    }
    setupImpPlot(plot, devId, KvlPlotImpDB);
    registerPlot(m_impDBPlots, devId, plot);
}

void CModelChart::createImpMPAPlot(const HylDeviceId &devId, const SChartStreamParams &params)
{
    const std::shared_ptr<TarnJob> job = shownJob();
    const CChartsSettings settings = job ? job->chrtSettings() : CChartsSettings();
    auto *plot = new KvlImpPlotMPA(m_statsCapacity, SELTimeInterval(), m_timeScaleSec,
                                   truncUnsigned(params.wavBandwidth), false, settings, true, this);
    plot->resetPlotData();
    setupImpPlot(plot, devId, KvlPlotImpMPA);
    registerPlot(m_impMPAPlots, devId, plot);
}

void CModelChart::setupStatsPlot(CKvlComStatsPlot *plot, const HylDeviceId &devId, KvlPlotType type)
{
    plot->setDevId(devId);
    plot->setPlotType(type);
    plot->canvas()->setAccessibleName(QStringLiteral("blackBG"));
    plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    boxFrame(plot);
    // Side by side, the plot gets its own time axis and zooms by itself. Stacked, it shares the
    // common axis and takes part in syncZoom.
    if (m_plotGrid->orientation() == Qt::Horizontal)
        addPlotWithTimeScale(plot, devId, type);
    else
        addPlotToGrid(plot, devId, type);
    connect(plot, &CKvlComStatsPlot::signalResize, this, &CModelChart::followPlotResize);
}

// Serves both impulse plots, as KvlImpPlotDB derives from KvlImpPlotMPA. The type has to be passed
// in, since the class alone does not tell them apart.
void CModelChart::setupImpPlot(KvlImpPlotMPA *plot, const HylDeviceId &devId, KvlPlotType type)
{
    setupStatsPlot(plot, devId, type);
    connect(plot, &KvlImpPlotMPA::signalResetToFirstZoom, this, &CModelChart::handleImpResetZoom);
}

// ---- zoom ----

void CModelChart::syncZoom(const HylDeviceId &devId, const QRectF &rect, int plotType, int zoomIndex)
{
    // The common axis follows first: left -300 and width 120 set an offset of 300 s and a span of
    // 120 s. The device's other time plots are then adjusted below.
    m_timeScale->timeScaleDraw()->prevBaseTime(zoomIndex, -roundHalfUp(rect.left()));
    m_timeScale->setMaxSeconds(roundHalfUp(rect.width()));

    // Only plots with time along the bottom that share the common axis are listed. The plot the
    // zoom came from is skipped by its type, since it already shows the rectangle.
    const std::pair<const PlotMap *, int> timePlots[] = {{&m_spectrumPlots, KvlPlotSpectrogram},
                                                         {&m_wavStatsPlots, KvlPlotWavStats},
                                                         {&m_impDBPlots, KvlPlotImpDB},
                                                         {&m_impMPAPlots, KvlPlotImpMPA},
                                                         {&m_clickPlots, KvlPlotClick}};
    for (const auto &[map, type] : timePlots) {
        if (type == plotType)
            continue;
        const CKvlComPlot *plot = map->value(devId);
        CCommonPlot::Zoomer *zoomer = plot ? plot->zoomer() : nullptr;
        if (!zoomer)
            continue;
        // A plot at a lower zoom level than the source zooms in to the new time range. It keeps
        // its own vertical range, because the plots show different quantities.
        if (zoomer->zoomRectIndex() < zoomIndex) {
            const QRectF shown = zoomer->zoomRect();
            zoomer->zoom(QRectF(rect.left(), shown.y(), rect.width(), shown.height()));
            continue;
        }
        // A plot at the same level or deeper has only that level's time range rewritten, and its
        // current level is kept. At level 2 with a change to level 1, entry 1 gets the new left
        // and width while level 2 stays on show. An index outside the stack changes nothing.
        QList<QRectF> stack = zoomer->zoomStack();
        if (zoomIndex < 0 || zoomIndex >= stack.size())
            continue;
        const QRectF old = stack.at(zoomIndex);
        stack[zoomIndex] = QRectF(rect.left(), old.y(), rect.width(), old.height());
        zoomer->setZoomStack(stack, zoomer->zoomRectIndex());
    }
}

// ---- layout ----

void CModelChart::relayoutPlots()
{
    // Scales and references are settled before updateLayout, because alignPlotAxes measures the
    // left margins and these depend on the tick labels. The axes are synchronised once now and
    // again through the event loop, when the data areas have their final size.
    applyLogScaleFFT();
    applyAutoScale();
    applyLogScaleWAV();
    updateDeviceScales();
    applyJobReferences();
    updateLayout();
    syncTimeScales();
    updateTimeScaleLengths();
    syncTimeScalesAfterLayout();
}

void CModelChart::updateTimeScaleLengths()
{
    // A grid 1000 pixels wide gives an axis of 925.
    m_timeScale->setTimeScaleLength(m_plotGrid->width() - kGridAxisAllowance);
    if (m_plotGrid->orientation() == Qt::Horizontal)
        fitOwnTimeScales();
}

void CModelChart::updateLayout()
{
    // The grid is rebuilt before the margins are aligned, so alignment works on the plots in their
    // new places.
    m_plotGrid->rebuildLayout();
    applyTimeScaleLength(m_timeScale->scaleDiv().lower, true);
    alignPlotAxes();
}

void CModelChart::alignPlotAxes()
{
    // The plots are separate widgets: their level axes line up only through a common left margin.
    int extent = 0;
    for (const QPointer<CKvlComPlot> &plot : std::as_const(m_plots)) {
        if (!plot)
            continue;
        QCPAxisRect *rect = plot->canvas()->axisRect();
        if (!rect)
            continue;
        QMargins margins = rect->minimumMargins();
        // The margin forced by the previous call is removed before measuring. Otherwise it would
        // act as a lower bound, and the common margin could grow but never shrink.
        margins.setLeft(0);
        rect->setMinimumMargins(margins);
        QCPLayout *layout = plot->canvas()->plotLayout();
        // Preparation has to come before margins: it sets up the ticks and labels whose width the
        // automatic margin is computed from.
        layout->update(QCPLayoutElement::upPreparation);
        layout->update(QCPLayoutElement::upMargins);
        // The widest margin wins: measured margins of 42, 55 and 48 give every plot 55.
        extent = std::max(extent, rect->margins().left());
    }
    for (const QPointer<CKvlComPlot> &plot : std::as_const(m_plots)) {
        if (!plot)
            continue;
        QCPAxisRect *rect = plot->canvas()->axisRect();
        if (!rect)
            continue;
        QMargins margins = rect->minimumMargins();
        margins.setLeft(extent);
        rect->setMinimumMargins(margins);
        // Queued replots return at once, and repeated requests for the same plot are merged into
        // one drawing.
        plot->canvas()->replot(QCustomPlot::rpQueuedReplot);
    }
    // The time axis is inset by the same amount, so that its start lies under the left edge of the
    // data areas. Axes belonging to single plots get the same inset when the plots are side by
    // side.
    m_timeScale->setMinBorderDist(extent, 0);
    if (m_plotGrid->orientation() == Qt::Horizontal) {
        for (const QPointer<KvlTimeScaleWidget> &axis : std::as_const(m_plotTimeScales)) {
            if (axis)
                axis->setMinBorderDist(extent, 0);
        }
    }
}

// ---- removal ----

void CModelChart::removePlot(const HylDeviceId &devId, CKvlComPlot *plot)
{
    if (!plot)
        return;
    // The grid lets go of the plot while its type can still be read. The entry in the plot map is
    // not touched here, so the caller has to remove it, as removePlots does by clearing the map.
    m_plotGrid->removePlot(devId, plot->plotType(), plot);
    const auto it = std::find_if(m_plots.begin(), m_plots.end(),
                                 [plot](const QPointer<CKvlComPlot> &entry) { return entry.data() == plot; });
    if (it != m_plots.end())
        m_plots.erase(it);
    // Deletion waits for the event loop, so a plot can be removed from within a handler of its own
    // signal.
    plot->deleteLater();
}

void CModelChart::removePlots(PlotMap &map)
{
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // Plots that were already destroyed left a null pointer and are skipped. removePlot does
        // not change this map, so the loop's iterators stay valid until the clear.
        if (it.value())
            removePlot(it.key(), it.value());
    }
    map.clear();
}

void CModelChart::removeUpperPlots()
{
    for (PlotMap *map :
         {&m_fftPlots, &m_wavePlots, &m_wavStatsPlots, &m_impDBPlots, &m_impMPAPlots, &m_clickPlots})
        removePlots(*map);
    // The plots removed above are only scheduled for deletion, so the keys still point to live
    // objects and can be cast here. When a plot is destroyed later, its handler finds no entry
    // left to remove. Axes of the spectrograms stay, as those belong to the lower half.
    for (auto it = m_plotTimeScales.begin(); it != m_plotTimeScales.end();) {
        const CKvlComPlot *plot = it.key();
        // The plot type is tested along with the class because a cast to KvlImpPlotMPA succeeds
        // for a KvlImpPlotDB as well.
        const bool upper
            = qobject_cast<const KvlWavStatsPlot *>(plot)
              || (qobject_cast<const KvlImpPlotDB *>(plot) && plot->plotType() == KvlPlotImpDB)
              || (qobject_cast<const KvlImpPlotMPA *>(plot) && plot->plotType() == KvlPlotImpMPA);
        if (!upper) {
            ++it;
            continue;
        }
        if (it.value())
            it.value()->deleteLater();
        // Erasing returns the next position, which is why the loop header does not advance the
        // iterator itself.
        it = m_plotTimeScales.erase(it);
    }
}
